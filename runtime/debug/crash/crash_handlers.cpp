// Signal handlers, exit handler and the facts of a crash. Everything the crash path needs is
// prepared at install: paths, the alternate stack, stack bounds, executable mappings and the
// executable's .text bounds.
#include "crash_handlers.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "autocompile.h"
#include "crash_trace.h"
#include "debug_crash_trace.h"
#include "freeze_heartbeat.h"
#include "interp_diag.h"
#include "psx_exit.h"
#include "psx_fatal.h"
#include "psx_host_stop.h"
#include "psx_traps.h"

namespace {

// Turns fatal signals, stop requests and normal exit into a report, and collects registers, stack
// hits and return-address counts for it. psx_crash_trace_install_handlers must run on the
// emulation thread; it fills the static tables first and hooks the signals afterwards. Fatal
// signals write the report and then die by the default action, while a first stop signal only
// leaves an origin that psx_crash_trace_poll turns into an exit. The two stack walkers read
// through safe_read, so an unmapped address ends the walk and not the process.
CrashPaths s_paths;
// Covers lo up to but not including hi. Subtracting base from an address inside gives its offset
// in the mapped file.
struct ExecMap {
    uint64_t lo, hi, base;
    char name[512];   // base name
};
ExecMap s_maps[128];
int s_map_count;
uint64_t s_stack_lo, s_stack_hi;   // the emulation thread's stack
// The text bounds are relative to s_exe_base; crash_native_stack adds it to get addresses.
uint64_t s_exe_base, s_text_lo, s_text_hi;
pthread_t s_emu_thread;
std::atomic<int> s_installed{0};
// Set by the first stop signal and never cleared.
std::atomic<const char *> s_soft_exit_origin{nullptr};
alignas(16) uint8_t s_alt_stack[256 * 1024];
char s_signal_reason[64];

// Reads memory of this process without faulting (EFAULT for an unmapped address).
bool safe_read(uint64_t addr, void *dst, size_t len) {
    iovec local{dst, len}, remote{(void *)addr, len};
    // The kernel does the copy and reports a bad address as an error; a partial copy counts as
    // failure too.
    return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == (ssize_t)len;
}

const ExecMap *exec_map_of(uint64_t v) {
    for (int i = 0; i < s_map_count; i++)
        if (v >= s_maps[i].lo && v < s_maps[i].hi) return &s_maps[i];
    return nullptr;
}

void read_exec_maps(void) {
    FILE *f = fopen("/proc/self/maps", "r");
    if (!f) return;
    char line[640];
    s_map_count = 0;
    while (fgets(line, sizeof line, f) && s_map_count < 128) {
        unsigned long lo, hi, off;
        char perms[8], path[512] = "";
        // Device and inode are skipped. Four fields are enough, because an anonymous mapping has
        // no path and is kept with an empty name.
        if (sscanf(line, "%lx-%lx %7s %lx %*s %*s %511s", &lo, &hi, perms, &off, path) < 4) continue;
        if (perms[2] != 'x') continue;
        ExecMap &m = s_maps[s_map_count++];
        m.lo = lo;
        m.hi = hi;
        // A mapping at 0x7f0000021000 with file offset 0x21000 gives base 0x7f0000000000.
        m.base = lo - off;
        const char *slash = strrchr(path, '/');
        snprintf(m.name, sizeof m.name, "%s", slash ? slash + 1 : path);
    }
    fclose(f);
}

int find_text(dl_phdr_info *info, size_t, void *) {
    // The first object listed is the executable itself.
    s_exe_base = info->dlpi_addr;
    for (int i = 0; i < info->dlpi_phnum; i++) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_LOAD && (ph.p_flags & PF_X)) {
            s_text_lo = ph.p_vaddr;
            s_text_hi = ph.p_vaddr + ph.p_memsz;
            break;
        }
    }
    // A nonzero result stops dl_iterate_phdr after this first object.
    return 1;
}

// Measures the calling thread, hence the need to install from the emulation thread. On failure
// both bounds stay 0 and no stack pointer counts as inside.
void read_stack_bounds(void) {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
    void *addr = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
        s_stack_lo = (uint64_t)addr;
        s_stack_hi = (uint64_t)addr + size;
    }
    pthread_attr_destroy(&attr);
}

void write_fatal_dump(const char *reason) { freeze_heartbeat_fatal_dump(reason); }

void crash_handler(int sig, siginfo_t *info, void *uc) {
    autocompile_kill_child_group();
    // The reason is recorded so that atexit_handler does not write a second report over this one.
    psx_fatal_reason_set_once("seh");
    psx_crash_report_write("seh", info, uc);
    write_fatal_dump("seh");
    // With the default action back in place, the raised signal ends the process with its real
    // signal status. It is blocked while this handler runs and arrives on return.
    signal(sig, SIG_DFL);
    raise(sig);
}

void abort_handler(int sig, siginfo_t *, void *uc) {
    autocompile_kill_child_group();
    // SIGABRT gives "signal_6". The report gets no siginfo here, only the register context.
    snprintf(s_signal_reason, sizeof s_signal_reason, "signal_%d", sig);
    psx_crash_report_write(s_signal_reason, nullptr, uc);
    psx_fatal_reason_set_once(s_signal_reason);
    write_fatal_dump(s_signal_reason);
    signal(sig, SIG_DFL);
    raise(sig);
}

const char *soft_origin(int sig) {
    switch (sig) {
    case SIGINT: return "signal_sigint";
    case SIGTERM: return "signal_sigterm";
    default: return "signal_soft";
    }
}

// exit() is not async-signal-safe: the emulation thread exits at its next poll. A repeated
// signal before that writes the report here and ends at once.
void soft_exit_handler(int sig, siginfo_t *, void *) {
    const char *origin = soft_origin(sig);
    const char *none = nullptr;
    // Succeeds once per process. Any later stop signal, even of the other kind, falls through to
    // the immediate end below.
    if (s_soft_exit_origin.compare_exchange_strong(none, origin)) {
        psx_crash_trace_set_exit_origin(origin);
        psx_host_stop_request();   // the machine core's next poll ends the process
        return;
    }
    psx_crash_trace_set_exit_origin(origin);
    if (!psx_fatal_reason_get()) psx_crash_report_write("atexit", nullptr, nullptr);
    // Skips the atexit handlers, which is why the report is written by hand just above.
    _exit(0);
}

void atexit_handler(void) {
    if (!psx_fatal_reason_get()) psx_crash_report_write("atexit", nullptr, nullptr);
}

void install(int sig, void (*fn)(int, siginfo_t *, void *)) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = fn;
    // SA_ONSTACK lets a handler run when the normal stack is exhausted; SA_SIGINFO selects the
    // three-argument form.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

}  // namespace

const CrashPaths *crash_paths(void) { return &s_paths; }

// Formats the paths under dir (the state folder); tests point them elsewhere.
static void crash_paths_set_dir(const char *dir) {
    // Order matters: the report path is built from dir, and the temporary path from the report
    // path.
    snprintf(s_paths.dir, sizeof s_paths.dir, "%s", dir ? dir : ".");
    snprintf(s_paths.report, sizeof s_paths.report, "%s/psx_last_run_report.json", s_paths.dir);
    snprintf(s_paths.report_tmp, sizeof s_paths.report_tmp, "%s.tmp", s_paths.report);
}

// Before installation no emulation thread is known, so every thread gets a true answer.
int psx_crash_on_emulation_thread(void) { return !s_installed.load() || pthread_equal(pthread_self(), s_emu_thread); }

int psx_crash_trace_install_handlers(void) {
    // The exchange lets one call through; a repeated call returns 0 and changes nothing.
    if (s_installed.exchange(1)) return 0;
    s_emu_thread = pthread_self();
    psx_fatal_set_handler(psx_fatal_report_and_halt);
    // Paths set earlier are kept.
    if (!s_paths.report[0]) crash_paths_set_dir(psx_state_dir().c_str());
    read_stack_bounds();
    read_exec_maps();
    dl_iterate_phdr(find_text, nullptr);
    void *warm[4];
    backtrace(warm, 4);   // loads libgcc now, not on the crash path
    dirty_ram_xprobe_watch_count();   // reads its switch now: the report's xprobe text allocates nothing later
    stack_t ss;
    ss.ss_sp = s_alt_stack;
    ss.ss_size = sizeof s_alt_stack;
    ss.ss_flags = 0;
    // Applies to the calling thread alone; other threads keep taking signals on their own stacks.
    sigaltstack(&ss, nullptr);
    psx_host_stop_set_hook(psx_crash_trace_poll);
    install(SIGINT, soft_exit_handler);
    install(SIGTERM, soft_exit_handler);
    install(SIGHUP, soft_exit_handler);
    install(SIGABRT, abort_handler);
    install(SIGSEGV, crash_handler);
    install(SIGBUS, crash_handler);
    install(SIGILL, crash_handler);
    install(SIGFPE, crash_handler);
    // A nonzero result means only that the exit handler was not registered; the signal handlers
    // are in place by then.
    return atexit(atexit_handler);
}

void psx_crash_trace_poll(void) {
    // Relaxed order is enough, since the pointer refers to a string constant and no other data is
    // handed over with it.
    if (const char *origin = s_soft_exit_origin.load(std::memory_order_relaxed)) {
        psx_crash_trace_set_exit_origin(origin);
        psx_exit(0);
    }
    psx_fatal_poll();
}

void crash_signal_facts(const siginfo_t *info, const void *ucontext, CrashSignalFacts *out) {
    memset(out, 0, sizeof *out);
    const ucontext_t *uc = (const ucontext_t *)ucontext;
    // Without info the signal is 0 and so is the code, which keeps the uses of info below from
    // being reached with a null pointer.
    int sig = info ? info->si_signo : 0;
    switch (sig) {
    case SIGSEGV:
    // The results use the numbering of Windows exception codes; both memory signals share one.
    case SIGBUS: out->code = 0xC0000005ul; break;
    case SIGILL: out->code = 0xC000001Dul; break;
    case SIGFPE: out->code = info->si_code == FPE_INTDIV ? 0xC0000094ul : 0xC0000090ul; break;
    default: out->code = 0; break;
    }
    if (uc) {
        const greg_t *g = uc->uc_mcontext.gregs;
        out->rip = (uint64_t)g[REG_RIP];
        out->rsp = (uint64_t)g[REG_RSP];
        out->rax = (uint64_t)g[REG_RAX];
        out->rcx = (uint64_t)g[REG_RCX];
        out->rdx = (uint64_t)g[REG_RDX];
        out->r8 = (uint64_t)g[REG_R8];
        out->r9 = (uint64_t)g[REG_R9];
    }
    out->address = out->rip;
    out->access = "?";
    if (out->code == 0xC0000005ul) {
        uint64_t err = uc ? (uint64_t)uc->uc_mcontext.gregs[REG_ERR] : 0;
        // Execute is tested first: error code 0x14 gives execute, 6 gives write and 4 gives read.
        out->access = (err & 16) ? "execute" : (err & 2) ? "write" : "read";   // page-fault error code
        out->fault_addr = (uint64_t)info->si_addr;
    }
    // Filled in only for a stack pointer on the emulation thread's stack; otherwise both stay 0.
    if (out->rsp >= s_stack_lo && out->rsp < s_stack_hi) {
        out->stack_base = s_stack_hi;
        out->stack_limit = s_stack_lo;
    }
    out->thread_id = (unsigned long)syscall(SYS_gettid);
    Dl_info dl;
    out->module = "?";
    if (out->address && dladdr((void *)out->address, &dl) && dl.dli_fname) {
        out->module = dl.dli_fname;
        out->module_base = (uint64_t)dl.dli_fbase;
    }
}

// Looks at up to 512 words (4 KiB) from rsp upwards and keeps each value that points into
// executable memory, so old leftovers can appear among real return addresses. The names in hits
// point into s_maps.
int crash_stack_scan(uint64_t rsp, CrashStackHit *hits, int max) {
    int n = 0;
    for (int i = 0; i < 512 && n < max && rsp; i++) {
        uint64_t v;
        if (!safe_read(rsp + 8ull * i, &v, sizeof v)) break;
        if (v <= 0xFFFF) continue;
        if (const ExecMap *m = exec_map_of(v)) hits[n++] = {m->name, v - m->base};
    }
    return n;
}

namespace {

// Accepts a value if the bytes just before it look like a call instruction. This is a guess: other
// bytes with the same pattern pass as well.
bool is_return_address(uint64_t v, uint64_t text_start, uint64_t text_end) {
    // The first 7 bytes of text are left out so that the read of v - 7 stays inside it.
    if (v < text_start + 7 || v >= text_end) return false;
    uint8_t b[7];
    if (!safe_read(v - 7, b, 7)) return false;
    // b[7 - k] is the byte at v - k.
    if (b[2] == 0xE8) return true;
    // Two-byte calls: FF D0 to D7 through a register, FF 10 to 17 through memory.
    if (b[4] == 0xFF && ((b[5] >= 0xD0 && b[5] <= 0xD7) || (b[5] >= 0x10 && b[5] <= 0x17))) return true;
    // Six bytes: FF 15 and a 32-bit displacement, so the opcode sits at v - 6.
    if (b[1] == 0xFF && b[2] == 0x15) return true;
    // Three bytes: FF 50 to 57 and an 8-bit displacement.
    if (b[3] == 0xFF && b[4] >= 0x50 && b[4] <= 0x57) return true;
    return false;
}

}  // namespace

void crash_native_stack(uint64_t rsp, CrashNativeStack *out) {
    memset(out, 0, sizeof *out);
    out->module_base = s_exe_base;
    out->text_lo_rva = s_text_lo;
    out->text_hi_rva = s_text_hi;
    uint64_t here = (uint64_t)__builtin_frame_address(0);
    // With no stack pointer given, the walk starts at this function's own frame. Rounding down
    // keeps it on 8-byte slots.
    uint64_t p = (rsp ? rsp : here) & ~7ull;
    // On the emulation thread's stack the walk goes to the top; elsewhere the end is unknown and
    // it stops after 4096 bytes.
    uint64_t top = (p >= s_stack_lo && p < s_stack_hi) ? s_stack_hi : p + 512 * 8;
    const uint64_t text_start = s_exe_base + s_text_lo, text_end = s_exe_base + s_text_hi;
    uint32_t last = 0;
    // The cap bounds the walk on runaway recursion.
    for (; p + 8 <= top && out->total_frames < 300000; p += 8) {
        uint64_t v;
        if (!safe_read(p, &v, sizeof v)) break;
        if (!is_return_address(v, text_start, text_end)) continue;
        uint32_t rva = (uint32_t)(v - s_exe_base);
        out->total_frames++;
        // Direct recursion collapses into one run: A A A B is stored as A with 3 and B with 1.
        if (out->runs > 0 && last == rva) {
            out->run_n[out->runs - 1]++;
        } else if (out->runs < 256) {
            out->run_rva[out->runs] = rva;
            out->run_n[out->runs++] = 1;
        }
        last = rva;
        // Recursion through several functions, A B A B, makes only runs of 1, but here A and B
        // each count 2. The table holds the first 24 distinct addresses; later ones show only in
        // total_frames.
        int h = 0;
        while (h < out->hist_count && out->hist_rva[h] != rva) h++;
        if (h < out->hist_count) out->hist_n[h]++;
        else if (out->hist_count < 24) {
            out->hist_rva[out->hist_count] = rva;
            out->hist_n[out->hist_count++] = 1;
        }
    }
}
