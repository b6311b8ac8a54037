#include "host_exit_trace.h"

#include <cstdarg>
#include <cstdio>

#include "fntrace.h"
#include "psx_atomic_file.h"
#include "psx_cpu_context.h"
#include "psx_loadstore.h"

namespace {

void append(std::string &out, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void append(std::string &out, const char *fmt, ...) {
    char line[256];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    if (n > 0) out.append(line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
}

}  // namespace

std::string host_exit_trace_json(const CPUState &cpu) {
    const uint64_t seq = g_fntrace.seq;
    const uint32_t sp = cpu.gpr[29];
    std::string out;
    append(out, "{\n  \"final_pc\": \"0x%08X\",\n  \"final_ra\": \"0x%08X\",\n  \"final_sp\": \"0x%08X\",\n", cpu.pc,
           cpu.gpr[31], sp);
    append(out, "  \"fntrace_seq\": %llu,\n  \"tail\": [\n", (unsigned long long)seq);
    const uint64_t count = seq < 128 ? seq : 128;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t s = seq - count + i;
        const uint32_t *r = g_fntrace.ring[s % FNTRACE_RING];
        append(out,
               "    {\"seq\":%llu,\"frame\":%u,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"a0\":\"0x%08X\","
               "\"a1\":\"0x%08X\"}%s\n",
               (unsigned long long)s, r[FNTRACE_F_FRAME], r[FNTRACE_F_TARGET], r[FNTRACE_F_RA], r[FNTRACE_F_SP],
               r[FNTRACE_F_A0], r[FNTRACE_F_A1], i + 1 < count ? "," : "");
    }
    out += "  ],\n  \"stack\": [\n";
    const uint32_t base = (sp - 64u) & ~3u;
    for (uint32_t i = 0; i < 40; ++i) {
        const uint32_t addr = base + i * 4u;
        uint32_t val = 0;
        psx_peek_word(addr, &val);  // unmapped words read as 0; the bus is never touched
        append(out, "    {\"addr\":\"0x%08X\",\"val\":\"0x%08X\"}%s\n", addr, val, i + 1 < 40 ? "," : "");
    }
    out += "  ]\n}\n";
    return out;
}

int host_exit_trace_write(const CPUState &cpu, const std::string &dir) {
    if (dir.empty()) return 0;
    const std::string text = host_exit_trace_json(cpu);
    char err[256];
    return psx_atomic_write_file(dir + "/psx_cps_exit_trace.json", text, err, sizeof err);
}
