// Linux crash handling behind the run report: signal facts, stack scans over executable
// mappings read at install, and the report paths formatted at install.
#pragma once
#include <csignal>
#include <cstdint>

struct CrashPaths {
    char dir[512];
    char report[600];       // <state dir>/psx_last_run_report.json
    char report_tmp[608];   // the same with ".tmp"
};
const CrashPaths *crash_paths(void);

struct CrashSignalFacts {
    unsigned long code;      // the equivalent exception code (0xC0000005 for SIGSEGV and SIGBUS)
    uint64_t address;        // rip at the fault
    const char *access;      // "read", "write", "execute" or "?"
    uint64_t fault_addr;
    uint64_t rip, rsp, rax, rcx, rdx, r8, r9;
    uint64_t stack_base, stack_limit;
    unsigned long thread_id;
    const char *module;      // path of the module holding the address, or "?"
    uint64_t module_base;
};
void crash_signal_facts(const siginfo_t *info, const void *ucontext, CrashSignalFacts *out);

struct CrashStackHit {
    const char *module;   // base name
    uint64_t offset;      // from the mapping's module base
};
// Words at rsp, rsp+8, ... (at most 512, stopping at an unreadable one) that point into an
// executable mapping; at most max hits.
int crash_stack_scan(uint64_t rsp, CrashStackHit *hits, int max);

struct CrashNativeStack {
    uint64_t module_base, text_lo_rva, text_hi_rva;
    int total_frames, runs, hist_count;
    uint32_t run_rva[256];
    int run_n[256];
    uint32_t hist_rva[24];
    uint32_t hist_n[24];
};
// Return addresses into the executable's .text on the stack from rsp (0: the caller's frame) up
// to the stack's top, as runs and a histogram.
void crash_native_stack(uint64_t rsp, CrashNativeStack *out);
