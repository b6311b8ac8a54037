// The shadow comparison's state, records and first divergence as JSON for the debug server;
// valid JSON at any buffer size. Reading changes nothing.
#include "overlay_json_out.h"
#include "overlay_loader.h"
#include "overlay_shadow.h"

namespace {

const char *const kRegNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                   "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                   "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

}  // namespace

extern "C" {

// Kept for the debug server's shadow commands.
int overlay_loader_dump_shadow(char *buffer, size_t size) {
    const OverlayShadowState &s = overlay_shadow_state();
    OverlayJsonOut o(buffer, size, 2);
    o.add("{\"diff_mode\":%d,\"shadow_calls\":%llu,\"divergences\":%llu,\"skipped_device\":%llu,\"interior_gated\":%llu,"
          "\"in_shadow\":%d,\"native_exec\":%d,\"escapes\":%u,\"escapes_native\":%u,\"records\":[",
          s.diff_mode, (unsigned long long)s.calls, (unsigned long long)s.divergences, (unsigned long long)s.skipped,
          (unsigned long long)s.gated, s.in_shadow, overlay_loader_get_native_exec(), s.escapes, s.escapes_native);
    for (int i = 0; i < s.record_count && o.room() >= 200; i++) {
        const OverlayShadowDivergence &v = s.records[i];
        if (!o.add("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"kind\":%d,\"index\":%d,\"reg\":%d,\"reg_native\":\"0x%08X\","
                   "\"reg_interp\":\"0x%08X\",\"hi\":%d,\"lo\":%d,\"ram_off\":%lld,\"ram_native\":\"0x%08X\","
                   "\"ram_interp\":\"0x%08X\",\"cycle_native\":%llu,\"cycle_interp\":%llu,\"trace_ops\":%u,"
                   "\"replay_ops\":%u,\"trace_kind\":%d,\"trace_pc\":\"0x%08X\",\"trace_addr\":\"0x%08X\","
                   "\"trace_expected\":\"0x%08X\",\"trace_actual\":\"0x%08X\"}",
                   i ? "," : "", (unsigned long long)v.seq, v.entry, v.kind, v.index, v.reg, v.reg_native, v.reg_interp,
                   v.hi, v.lo, (long long)v.ram_off, v.ram_native, v.ram_interp, (unsigned long long)v.cycles_native,
                   (unsigned long long)v.cycles_interp, v.trace_ops, v.replay_ops, v.trace_kind, v.trace_pc, v.trace_addr,
                   v.trace_expected, v.trace_actual))
            break;
    }
    return o.close("]}");
}

// Kept for the debug server's shadow commands.
int overlay_loader_dump_shadow_detail(char *buffer, size_t size) {
    const OverlayShadowDetail &d = overlay_shadow_state().detail;
    OverlayJsonOut o(buffer, size, 2);
    o.add("{\"captured\":%d,\"addr\":\"0x%08X\",\"regs\":[", d.captured, d.entry);
    const char *sep = "";
    for (int r = 0; r < 32; r++)
        if (d.native[r] != d.interp[r] &&
            o.add("%s{\"r\":%d,\"name\":\"%s\",\"native\":\"0x%08X\",\"interp\":\"0x%08X\"}", sep, r, kRegNames[r],
                  d.native[r], d.interp[r]))
            sep = ",";
    if (!o.add("],\"hi\":{\"native\":\"0x%08X\",\"interp\":\"0x%08X\"},\"lo\":{\"native\":\"0x%08X\",\"interp\":\"0x%08X\"",
               d.hi[0], d.hi[1], d.lo[0], d.lo[1]))
        return o.close("]}");
    return o.close("}}");
}

}  // extern "C"
