// Dumps of guest accesses to I/O registers and of the device events around them: the server's
// I/O write, read and GP1 traces, the MDEC's events, the dispatcher's recent dispatches and
// stack-domain changes, the GPU-DMA holds and the interrupt contexts. Emulation thread only.
#include <algorithm>
#include <cstdlib>

#include "debug_dump.h"
#include "debug_server_reply.h"
#include "debug_trace_commands.h"
#include "debug_trace_rings.h"
#include "dma.h"
#include "fntrace.h"
#include "mdec.h"
#include "psx_exception.h"

namespace {

// The I/O write and read traces: newest or oldest first, one exact address or any.
void dump_mmio(int id, const char *line, int ring, const char *missing) {
    // An absent ring is answered before any key is parsed, because the loop below dereferences its
    // slots without a null test.
    if (!debug_trace_ring_data(ring)) return debug_server_send_fail(id, missing);
    uint32_t addr = 0;
    const bool by_addr = dump_hex(line, "addr", &addr);
    const DumpFrames frames = dump_frames(line, -1, -1);
    const int count = dump_int(line, "count", 65536, 1, 262144);
    const bool newest = json_get_int(line, "newest", 0) != 0;
    const uint64_t total = debug_trace_ring_total(ring), capacity = debug_trace_ring_capacity(ring);
    const uint64_t available = std::min(total, capacity), head = debug_trace_ring_head(ring);
    // The walk may fill count * 512 bytes of text, up to 128 MiB less the 256 that the loop takes
    // off again: count 1000 gives 512000, the largest count 134217472. The buffer in d can be
    // smaller, since it is sized from what the ring holds; its refusal of an entry then ends the
    // walk.
    const uint64_t buffer = std::min<uint64_t>((uint64_t)count * 512 + 256, 128u << 20);
    DebugDump d(std::min<uint64_t>(count, available), 512);
    if (!d.ok()) return debug_server_send_fail(id, "oom");
    d.head("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id, (unsigned long long)total,
           (unsigned)available);
    // A filtered entry costs a step but no place in count, so the walk goes on through everything
    // held until count matches are printed. Oldest first, a count of 10 gives the ten oldest
    // matches held; newest starts from the other end and reverses the listing too.
    for (uint64_t i = 0; i < available && d.emitted() < (uint32_t)count && d.below(buffer - 256); i++) {
        const MmioTraceEntry &e = *debug_trace_ring_slot<MmioTraceEntry>(ring, dump_walk_slot(total, capacity, head, newest, i));
        // Presence of addr is kept apart from its value, so that 0 can be asked for like any other
        // address.
        if ((by_addr && e.addr != addr) || !frames.pass(e.frame)) continue;
        d.entry("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"cpu_pc\":\"0x%08X\","
                "\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
                "\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"frame\":%u,\"w\":%u}",
                d.sep(), (unsigned long long)e.seq, e.addr, e.val, e.func, e.pc, e.cpu_pc, e.ra, e.sp, e.a0, e.a1, e.a2, e.a3,
                e.sr, e.epc, e.i_stat, e.i_mask, e.frame, e.w);
    }
    d.send("],\"emitted\":%u}", d.emitted());
}

}  // namespace

// Both commands share one walk and one reply shape, so a change to a key, a limit or a field in
// dump_mmio reaches both.
void handle_mmio_dump(int id, const char *line) { dump_mmio(id, line, DTR_MMIO, "mmio trace not initialized"); }
void handle_rtrace_dump(int id, const char *line) { dump_mmio(id, line, DTR_MMIO_READ, "rtrace not initialized"); }

// Walks the GP1 ring as dump_mmio walks its own, with no address filter, fewer registers per entry
// and a smaller default count.
void handle_gp1_dump(int id, const char *line) {
    if (!debug_trace_ring_data(DTR_GP1)) return debug_server_send_fail(id, "gp1 trace not initialized");
    const DumpFrames frames = dump_frames(line, 0, 0x7FFFFFFF);
    const int count = dump_int(line, "count", 4096, 1, 524288);
    const bool newest = json_get_int(line, "newest", 0) != 0;
    const uint64_t total = debug_trace_ring_total(DTR_GP1), capacity = debug_trace_ring_capacity(DTR_GP1);
    const uint64_t available = std::min(total, capacity), head = debug_trace_ring_head(DTR_GP1);
    // The largest budget is the one dump_mmio reaches, 128 MiB less 256 bytes. Count 262143 still
    // gets count * 512; from 262144 up the product would pass that figure, so the constant takes
    // over.
    const uint64_t budget = count < 262144 ? (uint64_t)count * 512 : 134217472u;
    DebugDump d(std::min<uint64_t>(count, available), 512);
    if (!d.ok()) return debug_server_send_fail(id, "oom");
    d.head("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id, (unsigned long long)total,
           (unsigned)available);
    for (uint64_t i = 0; i < available && d.emitted() < (uint32_t)count && d.below(budget); i++) {
        const MmioTraceEntry &e = *debug_trace_ring_slot<MmioTraceEntry>(DTR_GP1, dump_walk_slot(total, capacity, head, newest, i));
        // The bounds are compared as signed numbers instead of through pass(), so a negative
        // frame_hi does not leave the side open here: with frame_lo at its default of 0 it matches
        // nothing.
        if ((int32_t)e.frame < frames.lo || (int32_t)e.frame > frames.hi) continue;
        d.entry("%s{\"seq\":%llu,\"val\":\"0x%08X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"cpu_pc\":\"0x%08X\",\"ra\":\"0x%08X\","
                "\"sp\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"frame\":%u}",
                d.sep(), (unsigned long long)e.seq, e.val, e.func, e.pc, e.cpu_pc, e.ra, e.sp, e.a0, e.a1, e.sr, e.epc, e.frame);
    }
    d.send("],\"emitted\":%u}", d.emitted());
}

// Lists MDEC events by sequence number over the half-open window [lo, hi). The events are first
// copied into a heap array, which every way out after the allocation has to free.
void handle_mdec_trace(int id, const char *line) {
    // The oldest sequence number still held is worked out from this constant alone, so it has to
    // agree with the size of the MDEC's event ring.
    constexpr uint64_t kRing = 4096;
    const uint64_t total = mdec_debug_get_event_total(), oldest = total > kRing ? total - kRing : 0;
    // Without keys the window is the last 256 events. With total 5000, oldest is 904 and the
    // window [4744, 5000); a seq_lo of 100 is raised to 904 and a seq_hi of 9000 lowered to 5000.
    uint64_t lo = total > 256 ? total - 256 : 0, hi = total;
    dump_number(line, "seq_lo", &lo);
    lo = std::max(lo, oldest);
    if (dump_number(line, "seq_hi", &hi)) hi = std::min(hi, total);
    const int count = dump_int(line, "count", 256, 1, 4096);
    // A window whose ends are reversed or equal has room for nothing and leads to an empty list,
    // not an error.
    const uint32_t room = (uint32_t)std::min<uint64_t>(count, hi > lo ? hi - lo : 0);
    // At least one element is asked for, because malloc(0) may return null and an empty window
    // would then be answered as "oom".
    MdecDebugEvent *events = (MdecDebugEvent *)malloc(std::max<size_t>(room, 1) * sizeof(MdecDebugEvent));
    if (!events) return debug_server_send_fail(id, "oom");
    const uint32_t n = mdec_debug_copy_events(lo, hi, events, room);
    DebugDump d(n, 384);
    if (!d.ok()) {
        free(events);
        return debug_server_send_fail(id, "oom");
    }
    d.head("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,\"entries\":[", id,
           (unsigned long long)total, (unsigned long long)oldest, (unsigned long long)lo, (unsigned long long)hi);
    // The limit is computed in signed numbers so that n = 0 gives -128 instead of wrapping to a
    // huge value.
    for (uint32_t i = 0; i < n && (int64_t)d.used() < (int64_t)n * 384 - 128; i++) {
        const MdecDebugEvent &e = events[i];
        d.entry("%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"value\":\"0x%08X\",\"command\":\"0x%08X\",\"input_count\":%u,"
                "\"expected_halfwords\":%u,\"output_size\":%u,\"output_pos\":%u,\"macroblocks\":%u,\"blocks\":%u,"
                "\"stop_reason\":%u,\"underruns\":%u}",
                d.sep(), (unsigned long long)e.seq, e.frame, mdec_debug_event_name(e.kind), e.value, e.command, e.input_count,
                e.expected_halfwords, e.output_size, e.output_pos, e.macroblocks, e.blocks, e.stop_reason, e.underruns);
    }
    // The copied events are read up to the last formatted entry, so they can be released only
    // here.
    free(events);
    d.send("],\"emitted\":%u}", n);
}

void handle_disp_ring(int id, const char *line) {
    const uint64_t total = g_fntrace.disp_tail_seq;
    // The sequence counter doubles as the number of dispatches recorded. Taking the smallest of
    // it, the ring's size and count keeps total - n from going below 0 and from naming a slot
    // already overwritten.
    const uint64_t n = std::min<uint64_t>({total, FNTRACE_DISP_TAIL, (uint64_t)dump_int(line, "count", 64, 1, 128)});
    DebugDump d(n, 130);
    if (!d.ok()) return debug_server_send_fail(id, "oom");
    d.head("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
    for (uint64_t s = total - n; s < total && d.below(n * 130 + 56); s++) {
        // The mask stands in for a modulo and needs the ring's size to be a power of two. The
        // sequence number printed is the loop's own, as this entry's is not read from the ring.
        const FntraceDispEntry &e = g_fntrace.disp_tail[s & (FNTRACE_DISP_TAIL - 1)];
        d.entry("%s{\"seq\":%llu,\"cycle\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\"}", d.sep(),
                (unsigned long long)s, (unsigned long long)e.cycle, e.target, e.ra, e.sp);
    }
    d.send("]}");
}

void handle_sp_ring(int id, const char *line) {
    const uint64_t total = g_fntrace.stack_domain_seq;
    // The same window rule as for the dispatches: the newest n changes, listed oldest first, with
    // n = 0 giving an empty list.
    const uint64_t n =
        std::min<uint64_t>({total, FNTRACE_STACK_DOMAIN_RING, (uint64_t)dump_int(line, "count", 64, 1, 512)});
    DebugDump d(n, 200);
    if (!d.ok()) return debug_server_send_fail(id, "oom");
    d.head("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
    for (uint64_t s = total - n; s < total && d.below(n * 200); s++) {
        const FntraceStackDomainEntry &e = g_fntrace.stack_domain_ring[s & (FNTRACE_STACK_DOMAIN_RING - 1)];
        d.entry("%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"prev_sp\":\"0x%08X\",\"new_sp\":\"0x%08X\",\"target\":\"0x%08X\","
                "\"ra\":\"0x%08X\",\"tcb\":\"0x%08X\"}",
                d.sep(), (unsigned long long)e.seq, (unsigned long long)e.cycle, e.frame, e.prev_sp, e.new_sp, e.target, e.ra,
                e.tcb);
    }
    d.send("]}");
}

void handle_dma_hold_ring(int id, const char *line) {
    DmaHoldStats stats;
    // The call fills stats as well as returning the ring, so it has to come before stats.count is
    // used.
    const DmaHoldEntry *ring = dma_debug_get_gpu_hold(&stats);
    const int count = dump_int(line, "count", 256, 1, 4096);
    const DumpFrames frames = dump_frames(line, -1, -1);
    // The window is cut to the newest count entries before the frame filter runs. A frame range
    // that lies further back therefore lists nothing, even if the ring still holds it; a larger
    // count is needed to reach it.
    const uint64_t total = stats.count, n = std::min<uint64_t>({total, DMA_HOLD_RING_SIZE, (uint64_t)count});
    DebugDump d(n, 260);
    if (!d.ok()) return debug_server_send_fail(id, "oom");
    d.head("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
    for (uint64_t s = total - n; s < total && (int64_t)d.used() < (int64_t)n * 260 - 4; s++) {
        const DmaHoldEntry &e = ring[s & (DMA_HOLD_RING_SIZE - 1)];
        if (!frames.pass(e.frame)) continue;
        d.entry("%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"held_cycles\":%u,\"words\":%u,\"steps\":%u,\"host_us\":%u,"
                "\"kick_pc\":\"0x%08X\",\"madr\":\"0x%08X\",\"in_exc\":%u,\"still_active\":%u}",
                d.sep(), (unsigned long long)e.seq, (unsigned long long)e.cycle, e.frame, e.held_cycles, e.words, e.steps,
                e.host_us, e.kick_pc, e.madr, e.in_exc, e.still_active);
    }
    d.send("],\"emitted\":%d}", (int)d.emitted());
}

void handle_irqctx_ring(int id, const char *line) {
    const DumpFrames frames = dump_frames(line, -1, -1);
    const int count = dump_int(line, "count", 128, 1, 4096);
    // As with the DMA holds, count picks the window first and the frame range then thins it, so
    // emitted can be below count.
    const uint64_t total = g_exc.irqctx_seq, n = std::min<uint64_t>({total, PSX_IRQCTX_RING, (uint64_t)count});
    DebugDump d(n, 640);
    if (!d.ok()) return debug_server_send_fail(id, "oom");
    d.head("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
    // The buffer has 640 bytes for each entry of the window, but no new entry is begun once the
    // text reaches 480 for each: with n = 10 the walk stops at 4800 bytes.
    for (uint64_t s = total - n; s < total && d.below(n * 480); s++) {
        const PsxIrqCtxRecord &e = g_exc.irqctx_ring[s & (PSX_IRQCTX_RING - 1)];
        if (!frames.pass(e.frame)) continue;
        // Several reply keys differ from the fields they print: d44 is diag_word, cdrom_active is
        // cdrom_dma, take_pc is resume_candidate, real_epc is epc, same_thread is matched,
        // redirects is restores, and the _saved values are the _entry ones. The arguments have to
        // stay in the format's order.
        d.entry("%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"vblank\":%u,\"d44\":\"0x%08X\",\"cdrom_active\":%u,\"dma_depth\":%d,"
                "\"sr\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"take_pc\":\"0x%08X\",\"real_epc\":\"0x%08X\","
                "\"exit_pc\":\"0x%08X\",\"exit_reason\":%u,\"same_thread\":%u,\"restored\":%u,\"v0_exit\":\"0x%08X\","
                "\"v0_saved\":\"0x%08X\",\"v1_exit\":\"0x%08X\",\"v1_saved\":\"0x%08X\",\"ra_exit\":\"0x%08X\","
                "\"ra_saved\":\"0x%08X\",\"redirects\":%u,\"entry_sp\":\"0x%08X\",\"pump_site\":%u,\"exit_cycle\":%llu}",
                d.sep(), (unsigned long long)e.seq, (unsigned long long)e.cycle_entry, e.frame, e.vblank_pending,
                e.diag_word, e.cdrom_dma, (int32_t)e.dma_depth, e.sr, e.istat, e.imask, e.resume_candidate, e.epc,
                e.exit_pc, e.reason, e.matched, e.restored, e.v0_exit, e.v0_entry, e.v1_exit, e.v1_entry, e.ra_exit,
                e.ra_entry, e.restores, e.sp_entry, e.pump_site, (unsigned long long)e.cycle_exit);
    }
    d.send("],\"emitted\":%d}", (int)d.emitted());
}
