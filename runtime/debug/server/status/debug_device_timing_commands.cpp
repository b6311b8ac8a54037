// Device timing and interrupt queries: the interrupt controller with the CPU's enable bits, the
// cycles until each source interrupts, the root counters, the VBlank rate and video standard, the
// GPU DMA holds and the CD-ROM controller. Read only, one piece each.
#include <cstdio>

#include "cdrom.h"
#include "cpu_state.h"
#include "debug_server_reply.h"
#include "debug_status_commands.h"
#include "dma.h"
#include "gpu.h"
#include "psx_clock.h"
#include "psx_irq.h"
#include "psx_machine.h"
#include "psx_trace_facts.h"
#include "psx_video_timing.h"
#include "sio.h"
#include "timers.h"

namespace {
using ull = unsigned long long;
}

// The reply shows both halves of interrupt delivery: what the controller has latched and enabled,
// and whether the CPU would take it. A nonzero pending value reaches the CPU only while IEc and
// IM2 are both 1, because the controller drives the single hardware line that IM2 enables.
void handle_irq_state(int id, const char *) {
    const CPUState *cpu = debug_cpu_ptr;
    // Without a CPU the status register reads as 0, so the query still succeeds and reports IEc,
    // IM2 and BEV as 0 beside the real controller values.
    const uint32_t sr = cpu ? cpu->cop0[PSX_COP0_SR] : 0;
    // The three flags are bits 0, 10 and 22 of SR. An SR of 0x00400401 gives IEc 1, IM2 1 and BEV
    // 1, and i_stat 0x5 with i_mask 0x4 gives pending 0x4.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pending\":\"0x%08X\","
                          "\"cop0_sr\":\"0x%08X\",\"IEc\":%d,\"IM2\":%d,\"BEV\":%d,\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\"}",
                          id, i_stat, i_mask, i_stat & i_mask, sr, (int)(sr & 1), (sr >> 10) & 1 ? 1 : 0,
                          (sr >> 22) & 1 ? 1 : 0, dma_get_dpcr(), dma_get_dicr());
}

void handle_cycles_to_next_event(int id, const char *) {
    // One copy of the mask serves the four device queries and the echoed i_mask, so the figures in
    // a reply belong to the mask printed with them.
    const uint32_t mask = i_mask;
    // The combined figure comes from its own call, which takes no mask. Nothing here derives it
    // from the four device figures or checks it against them.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"cycles_to_next_event\":%u,"
                          "\"timers\":%u,\"cdrom\":%u,\"dma\":%u,\"sio\":%u}",
                          id, i_stat, mask, cycles_to_next_event(), timers_cycles_to_irq(mask), cdrom_cycles_to_irq(mask),
                          g_dma_device.cycles_to_irq(mask), sio_cycles_to_irq(mask));
}

void handle_timers_state(int id, const char *) {
    uint16_t count[3], target[3];
    uint32_t mode[3], line[3], frac[3];
    // A single call fills all three channels. The order is count, mode, target, line, frac, which
    // differs from the order of the declarations above.
    timers_get_snapshot(count, mode, target, line, frac);
    // Even with every number at its longest an item is 96 characters, so 160 bytes leave room to
    // spare.
    char items[3][160];
    // The 0x%04X format sets only a minimum width, so the mode is masked to keep it at four
    // digits: 0x00010048 prints as 0x0048.
    for (int c = 0; c < 3; c++)
        std::snprintf(items[c], sizeof items[c],
                      "{\"ch\":%d,\"counter\":%u,\"mode\":\"0x%04X\",\"target\":%u,\"irq_line\":%d,\"frac\":%u}", c,
                      count[c], mode[c] & 0xFFFF, target[c], (int)line[c], frac[c]);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"timers\":[%s,%s,%s]}", id, items[0], items[1], items[2]);
}

void handle_vblank_rate(int id, const char *) {
    uint64_t pollhack = 0;
    int doff_min = 0, doff_max = 0;
    unsigned doff_count = 0;
    gpu_get_vblank_diag(&pollhack, &doff_min, &doff_max, &doff_count);
    // Raised and delivered counts come from g_irq_counts, while the pollhack count and the doff
    // figures come from the GPU call above. The video standard has two outcomes: whatever is not
    // PAL is reported as NTSC.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"cycle_paced_raise\":%llu,\"delivered\":%llu,\"pollhack_raise\":%llu,"
                          "\"doff_min\":%d,\"doff_max\":%d,\"doff_cnt\":%u,\"video_standard\":\"%s\",\"vblank_cycles\":%u,"
                          "\"hblank_cycles\":%u,\"lines_per_frame\":%u,\"video_standard_changes\":%u}",
                          id, (ull)g_irq_counts.vblank_raised, (ull)g_irq_counts.vblank_delivered, (ull)pollhack,
                          doff_min, doff_max, doff_count, psx_video_timing_is_pal() ? "PAL" : "NTSC",
                          g_psx_video.vblank_cycles, g_psx_video.hblank_cycles, g_psx_video.lines_per_frame,
                          (unsigned)psx_video_timing_generation());
}

void handle_dma_hold_stats(int id, const char *) {
    // Value-initialised, so a field the call leaves alone is reported as 0.
    DmaHoldStats h{};
    dma_debug_get_gpu_hold(&h);
    uint64_t nodes = 0, words = 0;
    dma_debug_host_draw(&nodes, &words);
    // The frame number is read while the reply is built and so dates the figures. The host_draw
    // members come from the second call and are not part of the hold record.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"count\":%llu,\"held_cycles\":%llu,\"host_us\":%llu,"
                          "\"words\":%llu,\"steps\":%llu,\"exc_count\":%llu,\"exc_held_cycles\":%llu,\"exc_host_us\":%llu,"
                          "\"host_draw_nodes\":%llu,\"host_draw_words\":%llu}",
                          id, (ull)psx_frame_count(), (ull)h.count, (ull)h.held_cycles, (ull)h.host_us, (ull)h.words,
                          (ull)h.steps, (ull)h.exc_count, (ull)h.exc_held_cycles, (ull)h.exc_host_us, (ull)nodes,
                          (ull)words);
}

void handle_cdrom_state(int id, const char *) {
    CdromDebugSnapshot s{};
    cdrom_debug_snapshot(&s);
    uint64_t hold_cycles = 0, hold_events = 0;
    // The hold totals are not in the snapshot, so they are fetched separately just after it.
    cdrom_get_read_hold(&hold_cycles, &hold_events);
    // Format and arguments match by position only, so a new member must go in at the same place in
    // both, with a cast to ull for each %llu. Several members are named differently from their
    // fields: sector_available is fifo_has_unread, ring_starved is starvations, int1_pending_now
    // is pending_dataready, and the pending delay and phase are pending_due_in and pending_flag.
    // The i_stat printed here is the snapshot's copy, not the live register that handle_irq_state
    // reads.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"seq\":%llu,\"has_disc\":%d,\"index\":%u,\"stat\":\"0x%02X\",\"request\":\"0x%02X\","
        "\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\",\"param_count\":%d,\"response_read\":%d,"
        "\"response_count\":%d,\"sector_available\":%d,\"sector_read_pos\":%d,\"sector_size\":%d,\"reading\":%d,"
        "\"read_msf\":[%d,%d,%d],\"read_cmd\":\"0x%02X\",\"read_delay\":%d,\"read_hold_cycles\":%llu,"
        "\"read_hold_events\":%llu,\"int1_pended\":%llu,\"int1_lost\":%llu,\"int1_pending_now\":%u,"
        "\"accel_consumer_waits\":%llu,\"accel_consumer_wait_cycles\":%llu,\"ring_starved\":%llu,\"ring_dropped\":%llu,"
        "\"filter_file\":%u,\"filter_channel\":%u,\"muted\":%u,\"seek_msf\":[%u,%u,%u],\"pending\":{\"cmd\":\"0x%02X\","
        "\"active\":%d,\"delay\":%d,\"phase\":%d},\"last_sector\":{\"lba\":%d,\"size\":%d,\"frame\":%u,"
        "\"mode\":\"0x%02X\",\"have_raw\":%u},\"i_stat\":\"0x%08X\"}",
        id, (ull)s.trace_seq, s.disc_ready, s.index_reg, s.stat_reg, s.request_reg, s.irq_enable, s.irq_flag, s.mode_reg,
        s.param_count, s.response_read, s.response_count, s.fifo_has_unread, s.fifo_pos, s.fifo_size, s.reading,
        s.read_min, s.read_sec, s.read_sect, s.read_cmd, s.read_delay, (ull)hold_cycles, (ull)hold_events, (ull)s.int1_pended, (ull)s.int1_lost,
        s.pending_dataready, (ull)s.accel_waits, (ull)s.accel_wait_cycles, (ull)s.starvations, (ull)s.dropped,
        s.filter_file, s.filter_channel, s.muted, s.seek_min, s.seek_sec, s.seek_sect, s.pending_cmd, s.pending_active,
        s.pending_due_in, s.pending_flag, s.last_lba, s.last_size, s.last_frame, s.last_mode, s.last_have_raw, s.i_stat);
}
