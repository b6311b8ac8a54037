// The plug-ins' debug commands and named counters, which the debug server lists and runs: 16
// commands under one lock (never held while a handler runs) and 128 counters with the overflow
// of names that found no room. Both live for the process. Counter names are copied, so that a
// plug-in may name a counter with a temporary text.
#include <cstring>
#include <mutex>

#include "psx_mod_plugin_api.h"
#include "psx_mod_runtime.h"

namespace {

constexpr int kMaxCommands = 16;
constexpr uint32_t kMaxCounters = 128;
constexpr size_t kNameBytes = 64;   // the text and its NUL

struct ModCommand {
    char name[kNameBytes];
    PsxModCommandHandler handler;
};
ModCommand g_mod_commands[kMaxCommands];
int32_t g_mod_command_count;
std::mutex g_mod_commands_lock;

struct ModCounter {
    char name[kNameBytes];   // the caller's text, cut to 63 bytes
    uint64_t value;
    uint64_t last_vblank;
};
ModCounter g_mod_counters[kMaxCounters];
uint32_t g_mod_counter_hashes[kMaxCounters];   // FNV-1a of each name, tested before its text
uint64_t g_mod_counter_count;
uint64_t g_mod_counter_overflow;

}  // namespace

extern "C" {

int psx_mod_register_command(const char *name, PsxModCommandHandler handler) {
    if (!name || !*name || !handler || std::strlen(name) >= kNameBytes) return 0;
    std::lock_guard<std::mutex> lock(g_mod_commands_lock);
    for (int i = 0; i < g_mod_command_count; i++)
        if (std::strcmp(g_mod_commands[i].name, name) == 0) {
            g_mod_commands[i].handler = handler;
            return 1;
        }
    if (g_mod_command_count == kMaxCommands) return 0;
    ModCommand &c = g_mod_commands[g_mod_command_count++];
    std::strcpy(c.name, name);
    c.handler = handler;
    return 1;
}

int psx_mod_run_command(const char *name, const char *argument, char *reply, int reply_size) {
    if (!reply || reply_size <= 0) return -1;
    PsxModCommandHandler handler = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mod_commands_lock);
        for (int i = 0; name && i < g_mod_command_count && !handler; i++)
            if (std::strcmp(g_mod_commands[i].name, name) == 0) handler = g_mod_commands[i].handler;
    }
    reply[0] = 0;
    if (!handler) return -1;
    const int answer = handler(argument ? argument : "", reply, reply_size);
    reply[reply_size - 1] = 0;
    return answer;
}

}  // extern "C"

void psx_mod_counter_add(const char *name, int64_t n) {
    if (!name || !*name) return;
    char key[kNameBytes];
    uint32_t hash = 0x811C9DC5u;
    size_t length = 0;
    for (; length < kNameBytes - 1 && name[length]; length++) {
        key[length] = name[length];
        hash = (hash ^ (uint8_t)name[length]) * 16777619u;
    }
    key[length] = 0;
    const uint64_t vblank = psx_mod_vblank_count();
    for (uint64_t i = 0; i < g_mod_counter_count; i++) {
        ModCounter &c = g_mod_counters[i];
        if (g_mod_counter_hashes[i] != hash || std::strcmp(c.name, key) != 0) continue;
        c.value += (uint64_t)n;
        c.last_vblank = vblank;
        return;
    }
    if (g_mod_counter_count == kMaxCounters) {
        g_mod_counter_overflow += (uint64_t)n;
        return;
    }
    g_mod_counter_hashes[g_mod_counter_count] = hash;
    ModCounter &c = g_mod_counters[g_mod_counter_count++];
    std::memcpy(c.name, key, length + 1);
    c.value = (uint64_t)n;
    c.last_vblank = vblank;
}

uint32_t psx_mod_counters_snapshot(const char **names, uint64_t *counts, uint64_t *last_frames, uint32_t max,
                                   uint64_t *overflow) {
    const uint64_t n = g_mod_counter_count < max ? g_mod_counter_count : max;
    for (uint64_t i = 0; i < n; i++) {
        if (names) names[i] = g_mod_counters[i].name;
        if (counts) counts[i] = g_mod_counters[i].value;
        if (last_frames) last_frames[i] = g_mod_counters[i].last_vblank;
    }
    if (overflow) *overflow = g_mod_counter_overflow;
    return (uint32_t)g_mod_counter_count;
}
