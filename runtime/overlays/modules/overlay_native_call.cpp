// The native call of one candidate: recorded in the native call ring, pushed on the active
// stack, the outer module's pending cycles flushed and the candidate owner's flush installed,
// the function run with the execution phase showing overlay code, then the post-dispatch
// interrupt pump. A bad entry reported during the call is taken back: the interpreter runs the
// address. Also the switch of native execution, the native blocklist and the hot table of
// native calls (PSX_RUNTIME_PERF_DIAG), which the runtime report takes.
#include <cstdlib>
#include <cstring>

#include "cpu_state.h"
#include "interp_diag.h"
#include "overlay_candidates.h"
#include "overlay_dispatch_internal.h"
#include "overlay_json_out.h"
#include "overlay_loader.h"
#include "overlay_loader_state.h"
#include "overlay_modules.h"
#include "psx_env.h"
#include "psx_interp.h"
#include "psx_machine.h"
#include "psx_store_slow.h"

namespace {

constexpr int kRing = 16384;
constexpr int kBlockCap = 64;
constexpr int kHotSlots = 256;

struct NativeCall {
    uint32_t address, checksum, frame;
    uint64_t seq;
    uint32_t returned;
};
NativeCall s_ring[kRing];
uint64_t s_seq = 0;
int s_native_exec = 1;
uint32_t s_block[kBlockCap];
int s_block_count = 0;
uint64_t s_block_hits = 0;

struct HotSlot {
    uint32_t address;
    uint64_t count;
};
HotSlot s_hot[kHotSlots];
bool s_hot_on = false;

// A native call of entry in its slot; another address there takes the slot over.
void count_hot(uint32_t entry) {
    HotSlot &h = s_hot[((entry >> 2) * 0x9E3779B1u) & (kHotSlots - 1)];
    if (h.address == entry) {
        h.count++;
    } else {
        h.address = entry;
        h.count = 1;
    }
}

}  // namespace

void overlay_native_init(void) {
    std::memset(s_ring, 0, sizeof s_ring);
    s_seq = 0;
    s_native_exec = 1;
    std::memset(s_hot, 0, sizeof s_hot);
    const std::string perf = psx_env_text("PSX_RUNTIME_PERF_DIAG", "");
    s_hot_on = !perf.empty() && perf[0] != '0';
    const std::string off = psx_env_text("PSX_OVERLAY_NATIVE_OFF", "");
    if (!off.empty() && off[0] != '0') {
        s_native_exec = 0;
        overlay_loader_note("PSX_OVERLAY_NATIVE_OFF set: native overlay exec OFF from boot");
    }
    s_block_count = 0;
    s_block_hits = 0;
    const std::string list = psx_env_text("PSX_NATIVE_BLOCK", "");
    if (list.empty()) return;
    for (const char *p = list.c_str(); *p;) {
        if (*p == ' ' || *p == '\t' || *p == ',') {
            p++;
            continue;
        }
        char *end = nullptr;
        const unsigned long v = std::strtoul(p, &end, 0);
        if (end == p) break;
        p = end;
        if (v != 0 && s_block_count < kBlockCap) overlay_loader_native_block_add((uint32_t)v);
    }
    overlay_loader_note("PSX_NATIVE_BLOCK seeded %d native-block entr%s from '%s'", s_block_count,
                        s_block_count == 1 ? "y" : "ies", list.c_str());
}

int overlay_native_exec_on(void) { return s_native_exec; }

int overlay_native_blocked(uint32_t phys) {
    for (int i = 0; i < s_block_count; i++)
        if (s_block[i] == phys) {
            s_block_hits++;
            return 1;
        }
    return 0;
}

int overlay_native_call(CPUState *cpu, int index, uint32_t address, bool range) {
    const OverlayCandidate *c = overlay_candidate_at(index);
    overlay_counters().calls++;
    NativeCall &slot = s_ring[s_seq % kRing];
    slot = NativeCall{range ? address & 0x1FFFFFFFu : c->entry, c->checksum, (uint32_t)psx_frame_count(), ++s_seq, 0};
    const uint32_t previous = overlay_active_push(index);
    if (s_hot_on) count_hot(c->entry);
    overlay_counters().native_dispatches++;
    cpu->pc = range ? address : 0;
    const uint32_t phase = g_exec_phase;
    void (*const outer)(void) = g_overlay_flush_pending_cycles;
    if (outer) outer();
    psx_set_overlay_flush_pending_cycles(overlay_owner_flush(c->owner));
    g_exec_phase = PSX_PHASE_OVERLAY;
    c->function(cpu);
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    g_exec_phase = phase;
    psx_set_overlay_flush_pending_cycles(outer);
    overlay_post_dispatch_irq_pump(cpu);
    overlay_active_pop(previous);
    slot.returned = 1;
    if (!overlay_bad_entry_take()) return 1;
    overlay_counters().native_dispatches--;
    overlay_counters().interpreted++;
    return 0;
}

extern "C" {

int overlay_loader_set_native_exec(int on) { return s_native_exec = on ? 1 : 0; }
int overlay_loader_get_native_exec(void) { return s_native_exec; }

// Kept for the overlay start-up, which adds the configured blocklist.
uint32_t overlay_loader_native_block_add(uint32_t address) {
    const uint32_t p = address & 0x1FFFFFFFu;
    for (int i = 0; i < s_block_count; i++)
        if (s_block[i] == p) return (uint32_t)s_block_count;
    if (s_block_count == kBlockCap) return 0xFFFFFFFFu;
    s_block[s_block_count++] = p;
    return (uint32_t)s_block_count;
}

void overlay_loader_native_block_clear(void) {
    s_block_count = 0;
    s_block_hits = 0;
}

// Kept for the debug server's native block command.
int overlay_loader_native_block_list(uint32_t *out, int capacity) {
    for (int i = 0; out && i < s_block_count && i < capacity; i++) out[i] = s_block[i];
    return s_block_count;
}

uint64_t overlay_loader_native_block_hits(void) { return s_block_hits; }

// Kept for the runtime report.
void overlay_loader_take_hot_native(uint32_t *address, uint64_t *count) {
    const HotSlot *best = nullptr;
    for (const HotSlot &h : s_hot)
        if (h.count && (!best || h.count > best->count)) best = &h;
    if (address) *address = best ? best->address : 0;
    if (count) *count = best ? best->count : 0;
    for (HotSlot &h : s_hot) h.count = 0;
}

// Kept for the debug server's native ring command.
int overlay_loader_dump_native_ring(char *buffer, size_t size) {
    OverlayJsonOut o(buffer, size, 2);
    o.add("{\"native_exec\":%d,\"calls_total\":%llu,\"would_run\":%llu,\"in_progress\":\"0x%08X\",\"recent\":[", s_native_exec,
          (unsigned long long)overlay_counters().calls, (unsigned long long)overlay_counters().would_run,
          overlay_loader_native_inprogress());
    for (uint64_t i = 0; i < kRing && i < s_seq && o.room() >= 140; i++) {
        const NativeCall &c = s_ring[(s_seq - 1 - i) % kRing];
        if (c.seq == 0 || !o.add("%s{\"addr\":\"0x%08X\",\"crc\":\"0x%08X\",\"frame\":%u,\"seq\":%llu,\"returned\":%d}",
                                 i ? "," : "", c.address, c.checksum, c.frame, (unsigned long long)c.seq, (int)c.returned))
            break;
    }
    return o.close("]}");
}

}  // extern "C"
