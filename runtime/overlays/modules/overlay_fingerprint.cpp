// The fingerprint log of overlay calls (PSX_OVERLAY_FP_LOG): for every known entry the
// dispatcher or the interpreter ran, the registers before and after with a CRC of each, whether
// it ran natively, in a ring of the last 65536; written out as JSON, oldest first, to a
// temporary name moved into place so that a reader never sees half a file.
#include <cstdio>
#include <cstring>
#include <string>

#include "cpu_state.h"
#include "crc32.h"
#include "overlay_loader.h"
#include "psx_atomic_file.h"
#include "psx_clock.h"
#include "psx_demand_zero.h"
#include "psx_env.h"

namespace {

constexpr uint32_t kRing = 65536;

struct OverlayFingerprint {
    uint64_t seq, cycle;
    uint32_t address, in_crc, out_crc, native;
    uint32_t in[34], out[34];
};
OverlayFingerprint (&s_ring)[kRing] = psx_zero_table<OverlayFingerprint[kRing]>();
uint64_t s_next = 0;
int s_enabled = -1;   // read at first use

uint32_t crc_of(const uint32_t regs[34]) { return ~crc32_update(0xFFFFFFFFu, regs + 1, 33 * sizeof(uint32_t)); }

// The ring as JSON text, oldest first; its entry count in *count.
std::string fp_text(uint64_t *count_out) {
    const uint64_t count = s_next < kRing ? s_next : kRing;
    std::string text = "[";
    char line[160];
    for (uint64_t i = 0; i < count; i++) {
        const OverlayFingerprint &f = s_ring[(s_next - count + i) % kRing];
        std::snprintf(line, sizeof line,
                      "%s{\"seq\":%llu,\"cycle\":%llu,\"addr\":\"0x%08X\",\"in\":\"0x%08X\",\"out\":\"0x%08X\",\"native\":%d,"
                      "\"in_regs\":[",
                      i ? ",\n" : "", (unsigned long long)f.seq, (unsigned long long)f.cycle, f.address, f.in_crc, f.out_crc,
                      (int)f.native);
        text += line;
        for (int side = 0; side < 2; side++) {
            const uint32_t *regs = side ? f.out : f.in;
            for (int r = 0; r < 34; r++) {
                std::snprintf(line, sizeof line, "%s\"0x%08X\"", r ? "," : "", regs[r]);
                text += line;
            }
            text += side ? "]}" : "],\"out_regs\":[";
        }
    }
    text += "]\n";
    *count_out = count;
    return text;
}

}  // namespace

extern "C" {

int overlay_fp_enabled(void) {
    if (s_enabled < 0) {
        const std::string v = psx_env_text("PSX_OVERLAY_FP_LOG", "");
        s_enabled = !v.empty() && v[0] != '0';
    }
    return s_enabled;
}

void overlay_regs_snap(uint32_t out[34], const CPUState *cpu) {
    std::memcpy(out, cpu->gpr, 32 * sizeof(uint32_t));
    out[32] = cpu->hi;
    out[33] = cpu->lo;
}

uint32_t overlay_fp_log(uint32_t address, const uint32_t in[34], const CPUState *cpu, int native) {
    OverlayFingerprint &f = s_ring[s_next % kRing];
    f.seq = s_next++;
    f.cycle = psx_get_cycle_count();
    f.address = address & 0x1FFFFFFFu;
    f.native = native ? 1 : 0;
    std::memcpy(f.in, in, sizeof f.in);
    overlay_regs_snap(f.out, cpu);
    f.in_crc = crc_of(f.in);
    f.out_crc = crc_of(f.out);
    return f.out_crc;
}

uint32_t overlay_loader_write_fp_file(const char *path) {
    uint64_t count = 0;
    const std::string text = fp_text(&count);
    char err[256];
    if (!path || !psx_atomic_write_file(path, text.data(), text.size(), err, sizeof err)) return 0xFFFFFFFFu;
    return (uint32_t)count;
}

long overlay_loader_write_fp_stream(FILE *f) {
    uint64_t count = 0;
    const std::string text = fp_text(&count);
    return std::fwrite(text.data(), 1, text.size(), f) == text.size() ? (long)count : -1;
}

}  // extern "C"
