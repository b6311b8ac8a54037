// The plan's guarded writes into the game executable: checked and made once when the boot first
// reaches the executable's entry point, and checked and made again after a state load, before
// the plug-ins' savestate callbacks. Every write must lie wholly in main RAM: a plan with one
// outside is refused as a whole, so that no package can poke a device register. Main thread.
#include <cstdio>
#include <map>

#include "mod_plugin_registry.h"
#include "mod_runtime_internal.h"
#include "psx_loadstore.h"
#include "psx_memory.h"
#include "psx_mod_runtime.h"
#include "psx_native_guard.h"

namespace PSXZorvekV4 {
namespace {

using Write = ModResolution::Write;

bool main_exe(const Write &w) { return w.target == ModPatchTarget::main_exe; }

// A guest byte address of main RAM (its KUSEG, KSEG0 or KSEG1 form).
bool in_ram(uint64_t address) {
    return address <= 0xBFFFFFFFull && (address & 0x1FFFFFFFu) < g_psx_ram_size;
}

// The guest byte read without side effects; the caller has checked that it lies in RAM.
uint8_t guest_byte(uint64_t address) {
    uint32_t word = 0;
    psx_peek_word((uint32_t)address & ~3u, &word);
    return (uint8_t)(word >> ((address & 3) * 8));
}

// Each byte a write spans: its guard, its dense bytes and its fields.
template <class Fn>
void for_each_written_byte(const Write &w, Fn fn) {
    if (w.fields.empty()) {
        for (size_t i = 0; i < w.replace.size(); i++) fn(w.address + i, w.replace[i]);
        return;
    }
    for (const Write::Field &f : w.fields)
        for (size_t i = 0; i < f.bytes.size(); i++) fn(w.address + f.offset + i, f.bytes[i]);
}

// The first byte of a main_exe write outside main RAM, guard or written byte; false when none.
bool outside_ram(const ModResolution &plan, uint64_t *address) {
    for (const Write &w : plan.writes) {
        if (!main_exe(w)) continue;
        bool found = false;
        for (size_t i = 0; i < w.expected.size() && !found; i++)
            if (!in_ram(w.address + i)) *address = w.address + i, found = true;
        for_each_written_byte(w, [&](uint64_t a, uint8_t) {
            if (!found && !in_ram(a)) *address = a, found = true;
        });
        if (found) return true;
    }
    return false;
}

// The first guard byte that is neither the guard nor the image's byte (image may be null).
bool guard_mismatch(const ModResolution &plan, const std::map<uint64_t, uint8_t> *image, uint64_t *address) {
    for (const Write &w : plan.writes) {
        if (!main_exe(w)) continue;
        for (size_t i = 0; i < w.expected.size(); i++) {
            const uint64_t a = w.address + i;
            const uint8_t b = guest_byte(a);
            if (b == w.expected[i]) continue;
            if (image) {
                const auto it = image->find(a);
                if (it != image->end() && it->second == b) continue;
            }
            *address = a;
            return true;
        }
    }
    return false;
}

void apply_main_write(const Write &w) {
    if (w.fields.empty()) {
        for (size_t i = 0; i < w.replace.size(); i++) psx_host_write_byte((uint32_t)(w.address + i), w.replace[i]);
        dirty_ram_mark_executable_range((uint32_t)w.address & 0x1FFFFFFFu, (uint32_t)w.replace.size());
        return;
    }
    for (const Write::Field &f : w.fields) {
        const uint64_t at = w.address + f.offset;
        for (size_t i = 0; i < f.bytes.size(); i++) psx_host_write_byte((uint32_t)(at + i), f.bytes[i]);
        dirty_ram_mark_executable_range((uint32_t)at & 0x1FFFFFFFu, (uint32_t)f.bytes.size());
    }
}

// Every main_exe write in plan order; the number made.
int apply_main_writes(const ModResolution &plan) {
    int n = 0;
    for (const Write &w : plan.writes)
        if (main_exe(w)) apply_main_write(w), n++;
    return n;
}

}  // namespace
}  // namespace PSXZorvekV4

using namespace PSXZorvekV4;

void mod_runtime_on_dispatch(uint32_t target) {
    if (!mod_runtime_initialized() || mod_runtime_main_writes().done) return;
    if ((target & 0x1FFFFFFFu) != mod_runtime_boot_entry()) return;
    const ModResolution &plan = mod_runtime_plan();
    mod_runtime_set_main_writes({true, false});
    uint64_t at = 0;
    if (outside_ram(plan, &at)) {
        std::fprintf(stderr, "psxzorvek: mod plan %s rejected at 0x%08X (write outside guest RAM; booting unmodified)\n",
                     plan.fingerprint.c_str(), (unsigned)at);
        return;
    }
    if (guard_mismatch(plan, nullptr, &at)) {
        std::fprintf(stderr, "psxzorvek: mod plan %s rejected at 0x%08X (expected-byte guard failed; booting unmodified)\n",
                     plan.fingerprint.c_str(), (unsigned)at);
        return;
    }
    apply_main_writes(plan);
    mod_runtime_set_main_writes({true, true});
    if (!plan.writes.empty()) std::printf("psxzorvek: applied mod plan %s\n", plan.fingerprint.c_str());
}

void mod_runtime_on_savestate_loaded(void) {
    if (!mod_runtime_plan_active() || mod_runtime_netplay_view()) return;
    const ModResolution &plan = mod_runtime_plan();
    const ModMainWrites before = mod_runtime_main_writes();
    if (!(before.done && before.applied)) {
        uint64_t at = 0;
        if (outside_ram(plan, &at)) {
            std::fprintf(stderr, "psxzorvek: mod plan %s rejected after savestate restore at 0x%08X (write outside guest RAM)\n",
                         plan.fingerprint.c_str(), (unsigned)at);
            return;
        }
        // The state may have been saved with the plan applied: its bytes then pass too.
        std::map<uint64_t, uint8_t> image;
        for (const Write &w : plan.writes)
            if (main_exe(w)) for_each_written_byte(w, [&](uint64_t a, uint8_t b) { image[a] = b; });
        if (guard_mismatch(plan, &image, &at)) {
            std::fprintf(stderr,
                         "psxzorvek: mod plan %s rejected after savestate restore at 0x%08X (expected-byte guard failed)\n",
                         plan.fingerprint.c_str(), (unsigned)at);
            return;
        }
    }
    const int applied = apply_main_writes(plan);
    mod_runtime_set_main_writes({true, true});
    for (const ModResolution::Plugin &plugin : plan.plugins) {
        ModPluginCall call(&plugin, nullptr);
        mod_invoke_savestate_plugin(plugin.id);
    }
    if (applied) std::printf("psxzorvek: reapplied mod plan %s after savestate restore\n", plan.fingerprint.c_str());
}
