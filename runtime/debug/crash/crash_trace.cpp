// The run report. The report path allocates nothing: one
// static 8 MiB text buffer, paths formatted at install, open/write/rename.
#include "crash_trace.h"

#include <fcntl.h>
#include <link.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "cpu_state.h"
#include "crash_handlers.h"
#include "debug_crash_trace.h"
#include "debug_frame_history.h"
#include "debug_host_hooks.h"
#include "autocompile.h"
#include "debug_server.h"
#include "overlay_loader.h"
#include "interp_diag.h"
#include "psx_dirty_dispatch.h"
#include "psx_dispatch.h"
#include "psx_machine.h"
#include "psx_memory.h"
#include "psx_netplay_facts.h"
#include "psx_log.h"
#include "psx_segment_miss.h"

#ifndef PSX_BUILD_LABEL
// Printed into the report's build field without escaping, so a label supplied by the build must
// hold no quote or backslash.
#define PSX_BUILD_LABEL "unknown"
#endif

namespace {

// Holds the caller's pointer rather than a copy, so the text must stay valid as long as a report
// can still be written.
std::atomic<const char *> s_exit_origin{"unknown"};
// Null means that no fatal stop has been recorded; the heartbeat tests for that before it
// considers an automatic dump. Like the origin, this is a bare pointer to text that must outlive
// its readers.
std::atomic<const char *> s_fatal_reason{nullptr};

constexpr size_t kReportSize = 8388608;
char s_report[kReportSize];
// Length of the report so far. The byte at this position is the terminating null, and moving the
// position back discards everything after it.
size_t s_pos;
// Static storage keeps these large buffers off the stack of the reporting thread. It also means
// that they are shared, so one report at a time may fill them.
char s_ce_scratch[49152];
char s_stack_scratch[24576];
char s_site_scratch[8192];
char s_xprobe_scratch[1048576];

void put(const char *fmt, ...) PSX_PRINTF(1, 2);
// Appends a piece when it fits whole; otherwise the position stays.
void put(const char *fmt, ...) {
    // Keeps the subtraction below from reaching zero or wrapping, as both operands are unsigned.
    if (s_pos >= kReportSize) return;
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(s_report + s_pos, kReportSize - s_pos, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length it wanted, so a value at or above the room left means the piece
    // was cut. With 10 bytes left, 9 characters fit beside the null and 10 do not. Writing the
    // null back at the old position removes the partial text.
    if (n < 0 || (size_t)n >= kReportSize - s_pos) {
        s_report[s_pos] = 0;
        return;
    }
    s_pos += (size_t)n;
}

// Escapes src: quote and backslash get a backslash; characters below 0x20 are dropped, or
// become a blank when blank_ctrl; at most cap bytes of escaped text.
void escape(char *out, size_t cap, const char *src, bool blank_ctrl) {
    // The loop keeps one byte free for the final null, and a null source counts as an empty
    // string.
    size_t o = 0;
    for (const char *p = src ? src : ""; *p && o + 1 < cap; p++) {
        unsigned char c = (unsigned char)*p;
        if (c < 0x20) {
            if (blank_ctrl) out[o++] = ' ';
            continue;
        }
        if (c == '"' || c == '\\') {
            // An escape pair goes in whole or not at all, since a lone backslash at the end would
            // swallow the closing quote of the JSON string. With cap 4 and the source ab", the
            // result is ab.
            if (o + 2 >= cap) break;
            out[o++] = '\\';
        }
        out[o++] = (char)c;
    }
    out[o] = 0;
}

// The length asked for must not exceed the 1024 bytes of the static buffer, because
// crash_peek_guest knows nothing of its size. The printed length is what could be read, which is 0
// for an address outside RAM and scratchpad.
void put_hex_peek(const char *name, uint32_t addr, uint32_t len, bool comma) {
    static uint8_t bytes[1024];
    uint32_t got = crash_peek_guest(addr, bytes, len);
    put("%s\"%s\":{\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"", comma ? "," : "", name, addr, (int)got);
    for (uint32_t i = 0; i < got; i++) put("%02x", bytes[i]);
    put("\"}");
}

// Finds the function entered by the call that set ra. A MIPS call returns past its delay slot, so
// the jump sits at ra - 8. With ra 0x80010008 and the word 0x0C004000 at 0x80010000, the opcode is
// 3 and the target is 0x80010000. Returns 0 when the word is unreadable or not a direct jump.
uint32_t jal_target(uint32_t ra) {
    if (ra < 8) return 0;
    uint8_t w[4];
    if (crash_peek_guest(ra - 8, w, 4) != 4) return 0;
    // Guest memory is little-endian; building the word from bytes also avoids an unaligned read.
    uint32_t word = (uint32_t)w[0] | (uint32_t)w[1] << 8 | (uint32_t)w[2] << 16 | (uint32_t)w[3] << 24;
    uint32_t op = word >> 26;
    // Opcodes 2 and 3 are J and JAL. A call through a register carries no target in its word, so
    // it gives 0.
    if (op != 2 && op != 3) return 0;
    // The jump holds 26 bits of word address; the top four bits come from the address of the jump.
    return ((ra - 8) & 0xF0000000u) | ((word << 2) & 0x0FFFFFFCu);
}

// The overlay loader's state and counters.
void put_overlay_loader(void) {
    int active = 0, valid = 0, tried = 0, found = 0;
    uint32_t last_crc = 0;
    overlay_loader_get_status(&active, &valid, &tried, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, &last_crc, &found);
    int modules = 0;
    uint32_t invalidations = 0, revalidations = 0;
    uint64_t native = 0, interpreted = 0, stale = 0;
    overlay_loader_get_counters(&modules, &invalidations, nullptr, &native, &interpreted, &stale, nullptr, nullptr, nullptr,
                                nullptr, &revalidations);
    // Both flags are read once into locals, so the derived loads_allowed agrees with the two
    // values printed beside it.
    const int frozen = overlay_loader_load_frozen(), resim = psx_netplay_ask_resimulating();
    put("  \"overlay_loader\": {\"inprogress\":\"0x%08X\",\"load_freeze\":%d,\"resimulating\":%d,\"loads_allowed\":%d,"
        "\"active\":%d,\"valid_count\":%d,\"registered\":%d,\"regions_checked\":%d,\"last_crc\":\"0x%08X\","
        "\"last_file_found\":%d,\"loads\":%d,\"invalidations\":%u,\"revalidations\":%u,\"stale_blocked\":%llu,"
        "\"disp_native\":%llu,\"disp_interp\":%llu},\n",
        overlay_loader_native_inprogress(), frozen, resim, !frozen && !resim, active, valid,
        overlay_loader_registered_count(), tried, last_crc, found, modules, invalidations, revalidations,
        (unsigned long long)stale, (unsigned long long)native, (unsigned long long)interpreted);
}

void put_ram_peeks(void) {
    const CPUState *cpu = debug_cpu_ptr;
    // Rounded down to a word boundary, as jal_target reads a whole instruction at ra - 8.
    uint32_t ra = cpu ? cpu->gpr[31] & ~3u : 0;
    uint32_t s0 = cpu ? cpu->gpr[16] & ~3u : 0;
    put("  \"ram_peeks\": {");
    // The window starts 32 bytes early so that it shows the code on both sides of the return
    // address: ra 0x80010008 gives 0x8000FFE8 up to 0x80010028. The comparison keeps a small ra
    // from wrapping below zero.
    put_hex_peek("ra", cpu ? (ra >= 32 ? ra - 32 : ra) : 0, 64, false);
    put_hex_peek("s0", cpu ? (s0 >= 16 ? s0 - 16 : s0) : 0, 48, true);
    uint32_t t = cpu ? jal_target(ra) : 0;
    // Without a target the key is still written with an empty peek, so readers find the same keys
    // in each report.
    if (t) put_hex_peek("jal_target", t, 64, true);
    else put(",\"jal_target\":{\"addr\":\"0x00000000\",\"len\":0,\"hex\":\"\"}");
    put_hex_peek("overlay_80165000", 0x80165000u, 64, true);
    put_hex_peek("scratchpad", 0x1F800000u, 1024, true);
    put("},\n");
}

void put_cpu(void) {
    const CPUState *c = debug_cpu_ptr;
    if (!c) {
        put("  \"cpu\": null,\n");
        return;
    }
    // Coprocessor 0 registers 12, 13 and 14 are status, cause and exception PC. Bit 0 of status is
    // the current interrupt enable and bit 10 the mask bit for hardware interrupts, printed apart
    // as iec and im2.
    uint32_t sr = c->cop0[12];
    put("  \"cpu\": {\"pc\":\"0x%08X\",\"hi\":\"0x%08X\",\"lo\":\"0x%08X\",\"sr\":\"0x%08X\",\"cause\":\"0x%08X\","
        "\"epc\":\"0x%08X\",\"iec\":%u,\"im2\":%u,\"gpr\":[",
        c->pc, c->hi, c->lo, sr, c->cop0[13], c->cop0[14], sr & 1u, (sr >> 10) & 1u);
    for (int i = 0; i < 32; i++) put("%s\"0x%08X\"", i ? "," : "", c->gpr[i]);
    put("]},\n");
}

// Needs a non-null info, which the caller checks. The signal facts go out under exception-style
// keys, followed by the stack words that point into executable mappings.
void put_seh(const siginfo_t *info, const void *uc_raw) {
    const ucontext_t *uc = (const ucontext_t *)uc_raw;
    CrashSignalFacts f;
    crash_signal_facts(info, uc, &f);
    static char module[520];
    escape(module, sizeof module, f.module, false);
    put("  \"seh\": {\n    \"code\": \"0x%08lX\",\n    \"address\": \"%p\",\n    \"access\": \"%s\",\n"
        "    \"fault_addr\": \"0x%llX\",\n    \"rip\": \"0x%llX\",\n    \"rsp\": \"0x%llX\",\n    \"stack_base\": \"0x%llX\",\n"
        "    \"stack_limit\": \"0x%llX\",\n    \"thread_id\": %lu,\n",
        f.code, (void *)f.address, f.access, (unsigned long long)f.fault_addr, (unsigned long long)f.rip, (unsigned long long)f.rsp,
        (unsigned long long)f.stack_base, (unsigned long long)f.stack_limit, f.thread_id);
    put("    \"registers\": {\"rax\":\"0x%llX\",\"rcx\":\"0x%llX\",\"rdx\":\"0x%llX\",\"r8\":\"0x%llX\",\"r9\":\"0x%llX\"},\n",
        (unsigned long long)f.rax, (unsigned long long)f.rcx, (unsigned long long)f.rdx, (unsigned long long)f.r8,
        (unsigned long long)f.r9);
    // The offset is the address less the module's base, so it stays the same wherever the module
    // is loaded: base 0x555555554000 and address 0x555555556120 give 0x2120.
    put("    \"module\": \"%s\",\n    \"module_base\": \"%p\",\n    \"module_offset\": \"0x%llX\",\n    \"stack_scan\": [",
        module, (void *)f.module_base, (unsigned long long)(f.address - f.module_base));
    CrashStackHit hits[24];
    int n = crash_stack_scan(f.rsp, hits, 24);
    for (int i = 0; i < n; i++) {
        // The module buffer can be reused here, because put() has already copied the faulting
        // module's path into the report.
        escape(module, sizeof module, hits[i].module, false);
        put("%s\n      {\"module\":\"%s\",\"offset\":\"0x%llX\"}", i ? "," : "", module, (unsigned long long)hits[i].offset);
    }
    put("\n    ]\n  },\n");
}

void put_native_stack(uint64_t rsp) {
    CrashNativeStack ns;
    crash_native_stack(rsp, &ns);
    put("  \"native_stack\": {\"module_base\":\"0x%llX\",\"text_lo_rva\":\"0x%llX\",\"text_hi_rva\":\"0x%llX\",\"frames\":[",
        (unsigned long long)ns.module_base, (unsigned long long)ns.text_lo_rva, (unsigned long long)ns.text_hi_rva);
    for (int i = 0; i < ns.runs; i++) put("%s{\"rva\":\"0x%X\",\"n\":%d}", i ? "," : "", ns.run_rva[i], ns.run_n[i]);
    put("],\"total_frames\":%d,\"runs_emitted\":%d,\"histogram\":[", ns.total_frames, ns.runs);
    for (int i = 0; i < ns.hist_count; i++) put("%s{\"rva\":\"0x%X\",\"n\":%u}", i ? "," : "", ns.hist_rva[i], ns.hist_n[i]);
    put("]},\n");
}

// Writes the last members and then closes the root object, so nothing may be appended after it.
void put_tails(void) {
    put("  \"dispatch_tail\": {\"total\":%llu,\"count\":0,\"addrs\":[]},\n", (unsigned long long)crash_trace_dispatch_seq_get());
    const uint64_t total = crash_trace_unknown_seq_get();
    // Only the newest 50 events are listed, oldest first. With a total of 120 the loop asks for
    // numbers 70 to 119.
    const uint64_t count = total < 50 ? total : 50;
    put("  \"unknown_dispatch_tail\": {\"total\":%llu,\"count\":%llu,\"entries\":[", (unsigned long long)total,
        (unsigned long long)count);
    for (uint64_t i = 0; i < count; i++) {
        UnknownDispatchEvent e;
        crash_trace_unknown_get(&e, (uint32_t)(total - count + i));
        put("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"phys\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
            "\"frame\":%u}",
            i ? "," : "", (unsigned long long)e.seq, e.addr, e.phys, e.ra, e.a0, e.a1, e.frame);
    }
    put("]},\n");
    static uint32_t miss_pc[50], miss_home[50], miss_kind[50];
    static uint64_t miss_count[50];
    // The last argument is the capacity of the four arrays, and the return value bounds the loop
    // below.
    const uint32_t misses = psx_segment_miss_summary(miss_pc, miss_home, miss_count, miss_kind, 50);
    put("  \"segment_misses\": {\"total\":%llu,\"unique\":%u,\"top\":[", (unsigned long long)psx_segment_miss_total(),
        psx_segment_miss_unique());
    for (uint32_t i = 0; i < misses; i++)
        put("%s{\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"count\":%llu,\"kind\":\"%s\"}", i ? "," : "", miss_pc[i],
            miss_home[i], (unsigned long long)miss_count[i], psx_segment_miss_kind_name(miss_kind[i]));
    put("]},\n");
    DirtyRamBlockRecord b;
    // The return value serves as the total and also tells whether b was filled; at 0 the record is
    // not read.
    const uint64_t blocks = dirty_ram_block_log_latest(&b);
    put("  \"dirty_block_tail\": {\"total\":%llu,\"count\":%d,\"entries\":[", (unsigned long long)blocks, blocks ? 1 : 0);
    if (blocks)
        put("{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"frame\":%u}",
            (unsigned long long)b.seq, b.target, b.ra, b.a0, b.a1, b.frame);
    put("]}\n}\n");
}

// Succeeds only when each byte was written and the close succeeded too. A failure can leave a
// truncated file behind, which the caller has to deal with.
bool write_whole(const char *path, const char *data, size_t len) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < len) {
        // write() may accept only part of the data, so the loop goes on from what was taken.
        ssize_t n = write(fd, data + done, len - done);
        if (n <= 0) break;
        done += (size_t)n;
    }
    bool ok = done == len;
    // Some file systems report a failed write only at close.
    if (close(fd) != 0) ok = false;
    return ok;
}

}  // namespace

// The dispatcher keeps no recent-dispatch ring in this build: its tail is empty.
extern "C" uint64_t crash_trace_dispatch_seq_get(void) { return 0; }

extern "C" void psx_crash_trace_set_exit_origin(const char *origin) {
    // A null origin leaves the earlier one in place, so the stored pointer can be printed without
    // a check.
    if (origin) s_exit_origin.store(origin);
}
extern "C" const char *psx_crash_trace_exit_origin(void) { return s_exit_origin.load(); }

extern "C" const char *psx_fatal_reason_get(void) { return s_fatal_reason.load(); }
// The first caller wins: the exchange succeeds only while the reason is still null, and later
// callers get 0 and change nothing. psx_fatal_reason_set replaces the reason unconditionally.
int psx_fatal_reason_set_once(const char *reason) {
    const char *none = nullptr;
    return s_fatal_reason.compare_exchange_strong(none, reason) ? 1 : 0;
}
void psx_fatal_reason_set(const char *reason) { s_fatal_reason.store(reason); }

// Copies up to len guest bytes and returns how many it copied, which is fewer at the end of a
// region and 0 for an unreadable address. The caller's buffer must hold len bytes.
uint32_t crash_peek_guest(uint32_t addr, void *dst, uint32_t len) {
    // Drops the segment bits, so 0x80165000 and 0xA0165000 both read physical 0x00165000.
    uint32_t phys = addr & 0x1FFFFFFFu;
    // The unsigned subtraction tests both ends at once, since an address below the scratchpad
    // wraps to a huge value.
    if (phys - 0x1F800000u < 1024u) {
        const uint8_t *sp = memory_get_scratchpad_ptr();
        if (!sp) return 0;
        uint32_t off = phys - 0x1F800000u;
        uint32_t n = len < 1024 - off ? len : 1024 - off;
        memcpy(dst, sp + off, n);
        return n;
    }
    // Refuses physical addresses with any of bits 23 to 28 set, such as the I/O register at
    // 0x1F801070. What remains lies below 8 MiB and is folded into RAM by the mask.
    if (phys & 0x1F800000u) return 0;
    if (!g_psx_ram || !g_psx_ram_size) return 0;
    uint32_t off = phys & g_psx_ram_mask;
    // Summed in 64 bits so that a large len cannot wrap past the check.
    if ((uint64_t)off + len > g_psx_ram_size) {
        if (off >= g_psx_ram_size) return 0;
        len = g_psx_ram_size - off;
    }
    memcpy(dst, g_psx_ram + off, len);
    return len;
}

int ce_profile_json(char *buf, int size) {
    if (!buf || size <= 0) return 0;
    int n = snprintf(buf, (size_t)size,
                     "{\"cur_frame\":%u,\"cur_entries\":0,\"cur_max_kb\":0,\"trip\":{\"frame\":0,\"kb\":0,\"base\":\"0x0\","
                     "\"dealloc\":\"0x0\",\"sp\":\"0x0\"},\"frames\":[]}",
                     4294967295u);
    // snprintf returns the full length even when it cut the text; size - 1 is then what the buffer
    // really holds.
    return n < 0 ? 0 : n >= size ? size - 1 : n;
}

// Without signal data the report has no seh section, and the stack scan starts from the caller's
// frame.
extern "C" void psx_crash_trace_dump(const char *reason, const char *) { psx_crash_report_write(reason, nullptr, nullptr); }

// Builds the report in two passes and returns 1 only when the second has replaced the first. A
// return of 0 can therefore still leave a usable first report on disk.
int psx_crash_report_write(const char *reason, const siginfo_t *info, const void *uc) {
    const CrashPaths *paths = crash_paths();
    // An empty path means there is nowhere to write the report.
    if (!paths->report[0]) return 0;
    static char reason_esc[384];
    escape(reason_esc, sizeof reason_esc, reason, false);
    // The buffer is shared by successive reports, so each one must start by rewinding it.
    s_pos = 0;
    s_report[0] = 0;
    put("{\n  \"reason\": \"%s\",\n", reason_esc[0] ? reason_esc : "(unknown)");
    put("  \"exit_origin\": \"%s\",\n", s_exit_origin.load());
    static char degraded_esc[1200];
    const char *degraded = autocompile_degraded_reason();
    escape(degraded_esc, sizeof degraded_esc, degraded, true);
    put("  \"autocompile_degraded\": %d,\n  \"autocompile_degraded_reason\": \"%s\",\n", degraded ? 1 : 0, degraded_esc);
    put("  \"build\": \"%s\",\n", PSX_BUILD_LABEL);
    char stamp[32] = "";
    time_t now = time(nullptr);
    struct tm tm;
    // If the conversion fails, the stamp stays an empty string and the report goes on.
    if (gmtime_r(&now, &tm)) strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
    put("  \"timestamp\": \"%s\",\n  \"frame\": %llu,\n  \"dispatch_depth\": %d,\n", stamp,
        (unsigned long long)psx_frame_count(), (int)g_psx_dispatch_depth);
    put("  \"last_func_addr\": \"0x%08X\",\n  \"last_store_pc\": \"0x%08X\",\n", g_debug_current_func_addr,
        g_debug_last_store_pc);
    const char *why = g_dirty_records.last_unsupported_reason;
    put("  \"interp_unsupported\": {\"midblock_count\":%llu,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"reason\":\"%s\","
        "\"block_entry\":\"0x%08X\",\"entry_ra\":\"0x%08X\",\"entry_sp\":\"0x%08X\",\"insns_into_block\":%u},\n",
        (unsigned long long)g_dirty_records.unsupported_midblock, g_dirty_records.last_unsupported_pc,
        g_dirty_records.last_unsupported_insn, why && *why ? why : "(none)", g_dirty_records.last_unsupported_entry,
        g_dirty_records.last_unsupported_entry_ra, g_dirty_records.last_unsupported_entry_sp,
        (unsigned)g_dirty_records.last_unsupported_insns);
    if (info) put_seh(info, uc);
    put_cpu();
    put_ram_peeks();
    put_overlay_loader();
    // The dispatcher keeps no recent-function ring in this build: its list is empty.
    put("  \"recursion_func\": \"0x%08X\",\n  \"recent_fn\": {\"total\":0,\"count\":0,\"addrs\":[]},\n",
        g_dirty_records.recursion_func);
    // The site counters carry their own keys, each line ending in a comma.
    if (dirty_ram_re954_json(s_site_scratch, sizeof s_site_scratch) > 0) put("%s", s_site_scratch);
    // The host may leave this hook unset. As with the other optional sections, a formatter that
    // returns 0 drops its key.
    const DebugHostHooks &host = debug_host_hooks();
    if (host.stack_profile_json && host.stack_profile_json(s_stack_scratch, (int)sizeof s_stack_scratch) > 0)
        put("  \"stack_profile\": %s,\n", s_stack_scratch);
    if (dirty_ram_xprobe_json(s_xprobe_scratch, sizeof s_xprobe_scratch) > 0) put("  \"xprobe\": %s,\n", s_xprobe_scratch);
    if (ce_profile_json(s_ce_scratch, (int)sizeof s_ce_scratch) > 0) put("  \"ce_profile\": %s,\n", s_ce_scratch);

    // First pass: the document closed behind a placeholder, written whole.
    const size_t mark = s_pos;
    // Supplies the closing brace too, so the first pass is a complete JSON document.
    static const char placeholder[] = "  \"native_stack\": null\n}\n";
    if (mark + sizeof placeholder <= kReportSize) {
        // The copy includes the terminating null, while the write leaves it out.
        memcpy(s_report + mark, placeholder, sizeof placeholder);
        write_whole(paths->report, s_report, mark + sizeof placeholder - 1);
    }
    // Second pass: the stack scan and the tails, written beside and renamed over the first, so a
    // crash here leaves the first report whole.
    s_pos = mark;
    uint64_t rsp = 0;
    // The scan starts at the interrupted code's stack pointer, not at that of the handler.
    if (uc) rsp = (uint64_t)((const ucontext_t *)uc)->uc_mcontext.gregs[REG_RSP];
    put_native_stack(rsp);
    put_tails();
    if (!write_whole(paths->report_tmp, s_report, s_pos)) {
        // Only the temporary file is removed; the report from the first pass stays.
        unlink(paths->report_tmp);
        return 0;
    }
    return rename(paths->report_tmp, paths->report) == 0;
}
