// Machine status commands: interrupt and exception totals, the 0x79D44 store ring, the freeze
// check, the BIOS image, the DMA channels, the dome probe, the netplay session and the no-reply
// command. Each reads its owners and formats one reply; only ws_dome_probe changes anything.
#include <emmintrin.h>

#include <algorithm>
#include <climits>
#include <cstdio>

#include "debug_frame_history.h"
#include "debug_reply_buffer.h"
#include "debug_server.h"
#include "debug_server_reply.h"
#include "debug_status_commands.h"
#include "debug_trace_rings.h"
#include "dirty_ram.h"
#include "dma.h"
#include "gte_projection.h"
#include "psx_bios_image.h"
#include "psx_clock.h"
#include "psx_dirty_dispatch.h"
#include "psx_exception.h"
#include "psx_interp.h"
#include "psx_interp_calls.h"
#include "psx_irq.h"
#include "psx_loadstore.h"
#include "psx_machine.h"
#include "psx_memory.h"
#include "psx_netplay.h"
#include "psx_traps.h"
#include "sio.h"

namespace {

using ull = unsigned long long;

// The interrupt bit of each source in the reply's order (the software interrupt is slot 11).
const int kExcSourceSlot[PSX_EXC_SOURCES] = {PSX_IRQ_VBLANK, PSX_IRQ_GPU,  PSX_IRQ_CDROM, PSX_IRQ_DMA,
                                             PSX_IRQ_TIMER0, PSX_IRQ_TIMER1, PSX_IRQ_TIMER2, PSX_IRQ_SIO0,
                                             PSX_IRQ_SIO1,   PSX_IRQ_SPU,  PSX_IRQ_PIO,   11};
const char *const kExcSourceNames[PSX_EXC_SOURCES] = {"vblank", "gpu",  "cdrom", "dma", "tmr0",     "tmr1",
                                                      "tmr2",   "sio0", "sio1",  "spu", "lightpen", "sw"};

// freeze_check's window over the newest function entries: the smallest and largest function,
// the entries read, and up to 16 functions by count (highest first, ties in first-seen order).
struct FreezeWindow {
    uint32_t func_min = 0, func_max = 0, total = 0, pairs = 0;
    struct Pair {
        uint32_t func, count;
    } hist[16] = {};
};

// The pairs of the window as it is read: functions in four lanes of four, held in registers for
// the lookup, and the pairs whose count is 1. Counts never fall, so a full table's smallest count
// is 1 exactly when that set is not empty, and its first member is the pair a new function
// replaces.
struct FreezeTally {
    __m128i lanes[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    uint32_t counts[16] = {};
    uint32_t used = 0, ones = 0;

    __attribute__((always_inline)) uint32_t find(__m128i key) const {
        const __m128i a = _mm_packs_epi32(_mm_cmpeq_epi32(lanes[0], key), _mm_cmpeq_epi32(lanes[1], key));
        const __m128i b = _mm_packs_epi32(_mm_cmpeq_epi32(lanes[2], key), _mm_cmpeq_epi32(lanes[3], key));
        return (uint32_t)_mm_movemask_epi8(_mm_packs_epi16(a, b)) & ((1u << used) - 1u);
    }
    __attribute__((always_inline)) void set(uint32_t i, __m128i key) {
        static const uint32_t kLane[4][4] = {{~0u, 0, 0, 0}, {0, ~0u, 0, 0}, {0, 0, ~0u, 0}, {0, 0, 0, ~0u}};
        const __m128i m = _mm_loadu_si128((const __m128i *)kLane[i & 3]);
        __m128i &v = lanes[i >> 2];
        v = _mm_or_si128(_mm_andnot_si128(m, v), _mm_and_si128(m, key));
    }
    __attribute__((always_inline)) void add(uint32_t func) {
        const __m128i key = _mm_set1_epi32((int)func);
        if (const uint32_t hit = find(key)) {
            const uint32_t i = (uint32_t)__builtin_ctz(hit);
            counts[i]++;
            ones &= ~(1u << i);
        } else if (used < 16) {
            set(used, key);
            counts[used] = 1;
            ones |= 1u << used++;
        } else if (ones) {
            set((uint32_t)__builtin_ctz(ones), key);
        }
    }
    uint32_t func(uint32_t i) const {
        alignas(16) uint32_t v[4];
        _mm_store_si128((__m128i *)v, lanes[i >> 2]);
        return v[i & 3];
    }
};

void freeze_window(uint32_t window, FreezeWindow *out) {
    *out = FreezeWindow{};
    const uint64_t end = debug_trace_ring_total(DTR_FN_ENTRY);
    const FnEntryRecord *ring = (const FnEntryRecord *)debug_trace_ring_data(DTR_FN_ENTRY);
    if (!end || !ring) return;
    const uint64_t cap = debug_trace_ring_capacity(DTR_FN_ENTRY);
    const uint64_t start = end > window ? end - window : 0;
    FreezeTally t;
    uint32_t lo = UINT32_MAX, hi = 0;
    // The window as at most two runs of slots: up to the ring's end, then from its start.
    uint64_t slot = start % cap, left = end - start;
    while (left) {
        const uint64_t run = std::min(left, cap - slot);
        for (const FnEntryRecord *e = ring + slot, *stop = e + run; e != stop; e++) {
            lo = std::min(lo, e->func);
            hi = std::max(hi, e->func);
            t.add(e->func);
        }
        left -= run;
        slot = 0;
    }
    out->func_min = lo;
    out->func_max = hi;
    out->total = (uint32_t)(end - start);
    out->pairs = t.used;
    for (uint32_t i = 0; i < t.used; i++) out->hist[i] = {t.func(i), t.counts[i]};
    std::stable_sort(out->hist, out->hist + out->pairs,
                     [](const FreezeWindow::Pair &a, const FreezeWindow::Pair &b) { return a.count > b.count; });
}

}  // namespace

void handle_irq_exc_stats(int id, const char *) {
    PsxExcTotals t;
    psx_exception_totals(&t);
    DebugReplyBuffer out(2048);
    if (!out.ok()) return debug_server_send_fail(id, "oom");
    out.put("{\"id\":%d,\"ok\":true,\"cycle\":%llu,\"frame\":%llu,\"deliveries\":%llu,\"exits\":%llu,\"exc_cycles\":%llu,"
            "\"src\":{",
            id, (ull)psx_get_cycle_count(), (ull)psx_frame_count(), (ull)g_exc.irqctx_seq, (ull)t.exits, (ull)t.cycles);
    for (int i = 0; i < (int)PSX_EXC_SOURCES; i++) {
        const int slot = kExcSourceSlot[i];
        out.put("%s\"%s\":{\"n\":%llu,\"cyc\":%llu}", i ? "," : "", kExcSourceNames[i], (ull)t.src_deliveries[slot],
                (ull)t.src_cycles[slot]);
    }
    out.close("}}");
    debug_server_send_line(out.text());
}

void handle_d44_ring(int id, const char *) {
    const uint64_t total = g_d44_seq;
    const D44StoreEntry *ring = psx_d44_ring();
    DebugReplyBuffer out(8192);
    if (!out.ok()) return debug_server_send_fail(id, "oom");
    out.put("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (ull)total);
    const uint64_t held = std::min<uint64_t>(total, 32);
    for (uint64_t i = 0; i < held && out.used() < 7936; i++) {
        const D44StoreEntry &e = ring[(total - held + i) & 31];
        out.put("%s{\"seq\":%llu,\"frame\":%u,\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"store_pc\":\"0x%08X\","
                "\"dma_depth\":%d,\"dma_ch\":%d,\"dma_madr\":\"0x%08X\",\"dma_bcr\":\"0x%08X\"}",
                i ? "," : "", (ull)e.seq, e.frame, e.before, e.value, e.store_pc, (int)e.dma_depth, (int)e.dma_channel,
                e.dma_madr, e.dma_bcr);
    }
    out.close("]}");
    debug_server_send_line(out.text());
}

void handle_freeze_check(int id, const char *line) {
    int window;
    if (!debug_arg_int_clamped(id, line, "window", 256, 1, 65536, &window)) return;
    uint64_t checks = 0, dispatches = 0, in_exc = 0, cooldown = 0, entries = 0, reentry = 0;
    psx_get_freeze_diag(&checks, &dispatches, &in_exc, &cooldown, &entries, &reentry);
    int sio_pending = 0, sio_countdown = 0, sio_card = 0;
    uint16_t sio_stat = 0, sio_ctrl = 0;
    sio_get_freeze_diag(&sio_pending, &sio_countdown, &sio_stat, &sio_ctrl, &sio_card);
    const SioIrqEntry *sio_ring = nullptr;
    uint32_t sio_index = 0;
    const uint32_t sio_irqs = sio_get_irq_ring(&sio_ring, &sio_index);
    PsxSliceLast slice;
    psx_slice_last(&slice);
    PsxPcZeroDiag pz;
    psx_dirty_dispatch_pczero_diag(&pz);
    FreezeWindow w;
    freeze_window((uint32_t)window, &w);
    PsxAsyncRfeDiag rfe;
    psx_async_rfe_diag(&rfe);
    PsxIrqNestGates gates;
    psx_interrupt_nestgate_diag(&gates);
    DebugReplyBuffer out(8192);
    if (!out.ok()) return debug_server_send_fail(id, "oom");
    out.put("{\"id\":%d,\"ok\":true,\"current_func\":\"0x%08X\",\"last_store_pc\":\"0x%08X\",\"total_checks\":%llu,"
            "\"dispatch_count\":%u,\"in_exception\":%d,\"post_exception_cooldown\":%d,\"exception_entries\":%llu,"
            "\"exception_reentry_blocks\":%llu,\"sio_irq_pending\":%d,\"sio_irq_countdown\":%d,\"sio_stat\":\"0x%04X\","
            "\"sio_ctrl\":\"0x%04X\",\"sio_card_active\":%d,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\","
            "\"async_rfe_resume_pc\":\"0x%08X\",\"dirty_safe_resume_pc\":\"0x%08X\",\"async_rfe_set\":%llu,"
            "\"async_rfe_fire\":%llu,\"reach_dirty\":%llu,\"reach_traps\":%llu,\"reach_async\":\"0x%08X\","
            "\"dirty_ram_blocks\":%llu,\"dirty_ram_insns\":%llu,\"dirty_ram_aborts\":%llu,\"dirty_ram_guard_yields\":%llu,",
            id, g_debug_current_func_addr, g_debug_last_store_pc, (ull)checks, (unsigned)dispatches, (int)in_exc,
            (int)cooldown, (ull)entries, (ull)reentry, sio_pending, sio_countdown, sio_stat, sio_ctrl, sio_card, i_stat,
            i_mask, rfe.resume_pc, g_dirty_safe_resume_pc, (ull)rfe.set_count, (ull)g_async_rfe_fire_count,
            (ull)pz.sentinel_reach_dirty, (ull)g_trap_records.sentinel_reaches, rfe.sentinel_reach, (ull)g_dirty_records.blocks_run, (ull)g_dirty_ram_insns_run,
            (ull)g_dirty_ram_aborts, (ull)g_dirty_records.guard_yields);
    out.put("\"slice_fired\":%llu,\"slice_irq_taken\":%llu,\"slice_block\":\"0x%08X\",\"slice_first_pc\":\"0x%08X\","
            "\"slice_first_insn\":\"0x%08X\",\"slice_committed\":\"0x%08X\",\"slice_istat\":\"0x%08X\","
            "\"slice_imask\":\"0x%08X\",\"slice_sr\":\"0x%08X\",\"slice_entry_deliverable\":%u,\"fn_entry_total\":%llu,"
            "\"sio_irq_total\":%u,\"sio_byte_seq\":%u,\"mc_max_state\":%d,\"mc_aborts\":%d,\"mc_read_done\":%d,"
            "\"tx_writes\":%d,\"psx_cycle_count\":%llu,\"frame_count\":%llu,\"paused\":%d,\"step_count\":%d,\"run_to\":%u,"
            "\"client_connected\":%d,\"window\":%d,\"recent_func_min\":\"0x%08X\",\"recent_func_max\":\"0x%08X\","
            "\"recent_total\":%u,",
            (ull)g_slice.fired, (ull)g_slice.irq_taken, slice.block, slice.first_pc, slice.first_insn, slice.committed,
            slice.istat, slice.imask, slice.sr, slice.entry_deliverable, (ull)debug_trace_ring_total(DTR_FN_ENTRY),
            sio_irqs, sio_get_seq(), (int)sio_get_mc_max_state(), (int)sio_get_mc_abort_count(),
            (int)sio_get_mc_read_done(), (int)sio_get_tx_writes(), (ull)psx_get_cycle_count(), (ull)psx_frame_count(),
            0, 0, 0u, debug_server_is_connected(), window, w.total ? w.func_min : 0u, w.func_max, w.total);
    out.put("\"pczero_count\":%llu,\"pczero_addr\":\"0x%08X\",\"pczero_ra\":\"0x%08X\",\"pczero_in_exc\":%u,"
            "\"pczero_async_rfe\":\"0x%08X\",\"pczero_dirty_safe\":\"0x%08X\",\"nestgate_depth\":%llu,"
            "\"nestgate_rfepend\":%llu,\"nestgate_escreason\":%llu,\"nestgate_iec\":%llu,\"hist\":[",
            (ull)pz.count, pz.addr, pz.ra, pz.in_exc, pz.async_rfe, pz.dirty_safe, (ull)gates.depth, (ull)gates.rfepend,
            (ull)gates.escreason, (ull)gates.iec);
    for (uint32_t i = 0; i < w.pairs && out.used() < 8128; i++)
        out.put("%s{\"func\":\"0x%08X\",\"count\":%u}", i ? "," : "", w.hist[i].func, w.hist[i].count);
    out.close("]}");
    debug_server_send_line(out.text());
}

void handle_bios_info(int id, const char *) {
    const PsxBiosImage &b = psx_bios_image;
    char image_id[128], sha[160];
    json_escape_string(image_id, sizeof image_id, b.image_id);
    json_escape_string(sha, sizeof sha, b.sha256);
    const uint32_t loaded = memory_get_bios_checksum();
    char text[1024];
    std::snprintf(text, sizeof text,
                  "{\"id\":%d,\"ok\":true,\"image_id\":\"%s\",\"sha256\":\"%s\",\"crc32\":\"%08X\",\"size\":%u,"
                  "\"bundled\":%d,\"kbless_ram_lo\":\"0x%X\",\"kbless_ram_hi\":\"0x%X\",\"kbless_rom_off\":\"0x%X\","
                  "\"shell_entry_phys\":\"0x%X\",\"deliver_event_ret\":\"0x%X\",\"image_wordsum\":\"%08X\","
                  "\"loaded_wordsum\":\"%08X\",\"match\":%d}\n",
                  id, image_id, sha, b.crc32, b.size, (int)b.bundled, b.kbless_ram_lo, b.kbless_ram_hi, b.kbless_rom_off,
                  b.shell_entry_phys, b.deliver_event_ret, b.image_wordsum, loaded, loaded == b.image_wordsum ? 1 : 0);
    debug_server_send_line(text);
}

void handle_dma_state(int id, const char *) {
    DmaDebugState st;
    dma_debug_get_state(&st);
    DmaGpuOtStats ot;
    dma_debug_get_gpu_ot_stats(&ot);
    DebugReplyBuffer out(4096);
    if (!out.ok()) return debug_server_send_fail(id, "oom");
    out.put("{\"id\":%d,\"ok\":true,\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\",\"channels\":[", id, st.dpcr, st.dicr);
    for (int c = 0; c < (int)DMA_CHANNELS && out.used() < 3904; c++) {
        const DmaDebugChannel &ch = st.ch[c];
        out.put("%s{\"ch\":%d,\"madr\":\"0x%08X\",\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"active\":%u,"
                "\"remaining_words\":%u,\"cycles_accum\":%u}",
                c ? "," : "", c, ch.madr, ch.bcr, ch.chcr, ch.active, ch.remaining_words, ch.cycles_accum);
    }
    out.put("],\"gpu_ot\":{\"starts\":%llu,\"starts_dropped\":%llu,\"completes\":%llu,\"cancels\":%llu,\"nodes_last\":%u,"
            "\"nodes_max\":%u,\"words_last\":%u,\"words_max\":%u,\"cycles_last\":%llu,\"cycles_max\":%llu,\"active\":%u}",
            (ull)ot.starts, (ull)ot.starts_dropped, (ull)ot.completes, (ull)ot.cancels, ot.nodes_last, ot.nodes_max,
            ot.words_last, ot.words_max, (ull)ot.cycles_last, (ull)ot.cycles_max, ot.active);
    out.put(",\"gpu_ot_chcr\":{\"reads_total\":%llu,\"reads_in_walk\":%llu,\"cancel_ring_count\":%u,"
            "\"initiator_pc\":\"0x%08X\"},\"gpu_ot_cancels\":[",
            (ull)ot.reads_total, (ull)ot.reads_in_walk, ot.cancel_ring_count, ot.initiator_pc);
    const uint32_t held = std::min<uint32_t>(ot.cancel_ring_count, 8);
    for (uint32_t i = 0; i < held; i++) {
        const DmaGpuOtCancel &c = ot.cancel_ring[(ot.cancel_ring_count - held + i) % 8];
        out.put("%s{\"pc\":\"0x%08X\",\"chcr\":\"0x%08X\",\"nodes\":%u,\"words\":%u,\"cycles\":%u,\"polls\":%u}",
                i ? "," : "", c.pc, c.chcr, c.nodes, c.words, c.cycles, c.polls);
    }
    out.close("]}");
    debug_server_send_line(out.text());
}

void handle_ws_dome_probe(int id, const char *line) {
    int on, thr;
    if (!debug_arg_int(id, line, "on", -1, INT_MIN, INT_MAX, &on) ||
        !debug_arg_int(id, line, "thr", -1, INT_MIN, INT_MAX, &thr))
        return;
    if (on >= 0) gte_dome_probe(on, thr);
    int32_t sites[48], counts[48], sizes[48];
    const int n = gte_dome_probe_dump(sites, counts, sizes, 48);
    int order[48];
    for (int i = 0; i < n; i++) order[i] = i;
    std::stable_sort(order, order + n, [&](int a, int b) { return counts[a] > counts[b]; });
    DebugReplyBuffer out(4096);
    if (!out.ok()) return debug_server_send_fail(id, "oom");
    out.put("{\"id\":%d,\"ok\":true,\"n\":%d,\"funcs\":[", id, n);
    for (int i = 0; i < n && out.used() < 4016; i++)
        out.put("%s{\"ra\":\"0x%08X\",\"n\":%u,\"max_sz\":%d}", i ? "," : "", (uint32_t)sites[order[i]],
                (uint32_t)counts[order[i]], sizes[order[i]]);
    out.close("]}");
    debug_server_send_line(out.text());
}

void handle_netplay_status(int id, const char *) {
    const int active = psx_netplay_active();
    char arch[32], stall[64];
    int max_players = 0, players = 0, remote_lead = 0;
    uint32_t tick = 0, desync_tick = 0, local_hash = 0, remote_hash = 0;
    psx_netplay_diag_snapshot(arch, sizeof arch, &max_players, &players);
    psx_netplay_admit_wait_info(stall, sizeof stall, &tick, &remote_lead);
    const int desync = psx_netplay_input_desync(&desync_tick, &local_hash, &remote_hash);
    char arch_text[200], stall_text[400];
    json_escape_string(arch_text, sizeof arch_text, arch);
    json_escape_string(stall_text, sizeof stall_text, stall);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":%d,\"host\":%d,\"rollback\":%d,\"architecture\":\"%s\","
                          "\"max_players\":%d,\"players\":%d,\"tick\":%u,\"resolved_through\":%u,\"stall\":\"%s\","
                          "\"remote_lead\":%d,\"desync\":%d,\"desync_tick\":%u,\"local_hash\":%u,\"remote_hash\":%u}",
                          id, active, active ? psx_netplay_local_is_host() : 0, psx_netplay_rollback_mode(), arch_text,
                          max_players, players, tick, psx_netplay_resolved_through(), stall_text, remote_lead, desync,
                          desync_tick, local_hash, remote_hash);
}

// Writes no reply: the client receives an empty one.
void handle_synth_recurse(int, const char *) {}
