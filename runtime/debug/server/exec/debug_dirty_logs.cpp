// The interpreter's instruction and flow logs, the files of the instruction and block logs, and
// the shots-folder helpers of the execution rows. Each log keeps its newest entry only: a reply
// shows at most that one, and its buffer is sized for it.
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "debug_exec_files.h"
#include "debug_exec_rows.h"
#include "debug_png.h"
#include "debug_server_reply.h"
#include "interp_watches.h"
#include "psx_dirty_dispatch.h"

namespace {

// Reads a half-open range: both callers accept a value v when lo <= v < hi. The defaults are
// stored first because debug_exec_addr leaves its output alone when a key is absent, so a request
// with neither key accepts any address below 0xFFFFFFFF.
void read_bounds(const char *line, const char *lo_key, const char *hi_key, uint32_t *lo, uint32_t *hi) {
    *lo = 0;
    *hi = 0xFFFFFFFFu;
    debug_exec_addr(line, lo_key, lo);
    debug_exec_addr(line, hi_key, hi);
}

// Builds the object in up to three parts, each appended at the running length n, and returns the
// total length. The first part leaves the object open so that the optional registers can go in
// before frame, transferred and the closing brace. Since snprintf returns the length it wanted to
// write, size - n is valid only while the text fits; a full entry stays below 600 characters and
// both callers pass 1024.
int put_insn_entry(char *out, size_t size, const DirtyRamInsnLogEntry &e, bool full) {
    int n = snprintf(out, size,
                     "{\"seq\":%llu,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"next_pc\":\"0x%08X\",\"target\":\"0x%08X\","
                     "\"before_s0\":\"0x%08X\",\"after_s0\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"v0\":\"0x%08X\","
                     "\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
                     "\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"t2\":\"0x%08X\"",
                     (unsigned long long)e.seq, e.pc, e.insn, e.next_pc, e.target, e.before_s0, e.after_s0, e.sp, e.ra,
                     e.v0, e.v1, e.a0, e.a1, e.a2, e.a3, e.t0, e.t1, e.t2);
    // The log reply asks for these extra registers and task fields; the file dump passes false and
    // leaves them out.
    if (full)
        n += snprintf(out + n, size - n,
                      ",\"at\":\"0x%08X\",\"k0\":\"0x%08X\",\"k1\":\"0x%08X\",\"current_tcb\":\"0x%08X\","
                      "\"task_ptr\":\"0x%08X\",\"task_mode\":\"0x%08X\",\"task_submode\":\"0x%08X\"",
                      e.at, e.k0, e.k1, e.current_tcb, e.task_ptr, e.task_mode, e.task_submode);
    return n + snprintf(out + n, size - n, ",\"frame\":%u,\"transferred\":%u}", e.frame, e.transferred);
}

int put_block_entry(char *out, size_t size, const DirtyRamBlockRecord &b) {
    return snprintf(out, size,
                    "{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                    "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"t2\":\"0x%08X\","
                    "\"sp\":\"0x%08X\",\"frame\":%u}",
                    (unsigned long long)b.seq, b.target, b.ra, b.a0, b.a1, b.a2, b.a3, b.t0, b.t1, b.t2, b.sp, b.frame);
}

// A log file: "[", the newest entry when there is one, "]" and a line feed.
struct LogFile {
    const char *entry;   // empty: no entry
};

// Callback for debug_shot_publish; ctx has to be the LogFile that dump_log_file passes. An empty
// entry writes "[]" and a line feed, which still counts as success because three characters were
// written.
int write_log_file(FILE *f, void *ctx) {
    const LogFile *log = (const LogFile *)ctx;
    return fprintf(f, "[%s]\n", log->entry) > 0;
}

// Shared end of both file dumps: it resolves the name, publishes the file and sends exactly one
// reply, which is a failure as soon as either step gives an error.
void dump_log_file(int id, const char *line, const char *default_name, const char *entry) {
    std::string path, name;
    const char *error = nullptr;
    if (!debug_exec_shot_path(line, "path", default_name, &path, &name, &error)) return debug_server_send_fail(id, error);
    // LogFile borrows the entry pointer without copying the text, so the caller's buffer must live
    // until the publish call returns.
    LogFile log{entry};
    error = debug_shot_publish(path, write_log_file, &log, "open failed", "open failed");
    if (error) return debug_server_send_fail(id, error);
    char file[1600];
    // The name comes from the client and may hold quotes or backslashes, so it is escaped before
    // it goes between quotes in the reply. The reply carries this name, not the full path.
    json_escape_string(file, sizeof file, name.c_str());
    // The first character of entry tells whether there was a record, so entries is 1 or 0.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}\n", id, file, *entry ? 1 : 0);
}

}  // namespace

int debug_exec_shot_path(const char *line, const char *key, const char *default_name, std::string *path,
                         std::string *name, const char **error) {
    char text[512];
    // A negative result means the value is present but unusable and ends in a refusal. Zero, like
    // an empty text, selects default_name below.
    const int got = json_read_text(line, key, text, sizeof text);
    if (got < 0) {
        *error = json_text_refusal(key, got, sizeof text);
        return 0;
    }
    *name = got && *text ? text : default_name;
    // By now *name is already set, even if the path is then refused, so callers may use path and
    // name only after a return of 1.
    return debug_shot_name_path(name->c_str(), path, error);
}

// Replies with the newest interpreted instruction if it passes the pc range and the optional
// changed_only filter. A filtered-out entry still gives an ok reply, with an empty list and
// emitted 0, while total and available describe the log before filtering.
void handle_dirty_insn_log(int id, const char *line) {
    uint32_t lo, hi;
    read_bounds(line, "pc_lo", "pc_hi", &lo, &hi);
    // Any nonzero value turns the filter on, and the reply echoes the number as it was sent.
    const int changed_only = json_get_int(line, "changed_only", 0);
    // The sequence counter doubles as the presence test: at 0 the entry is treated as never
    // written and its fields are not used.
    const uint64_t total = dirty_ram_logs().insn_log_seq;
    const DirtyRamInsnLogEntry &e = dirty_ram_logs().insn_log;
    // Addresses are compared unmasked, so the bounds must use the same segment as the logged pc.
    // With pc_lo 0x80010000 and pc_hi 0x80010010, pc 0x8001000C is shown and 0x80010010 is not.
    // changed_only looks at s0 alone, dropping an instruction that left it the same.
    const bool shown = total > 0 && e.pc >= lo && e.pc < hi && (!changed_only || e.before_s0 != e.after_s0);
    char entry[1024] = "";
    if (shown) put_insn_entry(entry, sizeof entry, e, true);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%d,\"pc_lo\":\"0x%08X\",\"pc_hi\":\"0x%08X\","
                          "\"changed_only\":%d,\"entries\":[%s],\"emitted\":%d}\n",
                          id, (unsigned long long)total, total > 0 ? 1 : 0, lo, hi, changed_only, entry, shown ? 1 : 0);
}

// Works like handle_dirty_insn_log, but the range applies to the jump target, not to the pc the
// jump came from.
void handle_dirty_flow_log(int id, const char *line) {
    uint32_t lo, hi;
    read_bounds(line, "target_lo", "target_hi", &lo, &hi);
    const uint64_t total = dirty_ram_logs().flow_log_seq;
    const DirtyRamFlowLogEntry &e = dirty_ram_logs().flow_log;
    const bool shown = total > 0 && e.target >= lo && e.target < hi;
    char entry[512] = "";
    if (shown)
        snprintf(entry, sizeof entry,
                 "{\"seq\":%llu,\"pc\":\"0x%08X\",\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                 "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}",
                 (unsigned long long)e.seq, e.pc, e.target, e.ra, e.a0, e.a1, e.a2, e.a3, e.sp, e.frame);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%d,\"target_lo\":\"0x%08X\","
                          "\"target_hi\":\"0x%08X\",\"entries\":[%s],\"emitted\":%d}\n",
                          id, (unsigned long long)total, total > 0 ? 1 : 0, lo, hi, entry, shown ? 1 : 0);
}

// Takes no filters from the request: the newest entry goes to the file in its short form, and an
// empty log still produces a file with an empty list.
void handle_dirty_insn_dump_file(int id, const char *line) {
    char entry[1024] = "";
    if (dirty_ram_logs().insn_log_seq) put_insn_entry(entry, sizeof entry, dirty_ram_logs().insn_log, false);
    dump_log_file(id, line, "dirty_insn_log.json", entry);
}

void handle_dirty_block_dump_file(int id, const char *line) {
    // The record starts uninitialised, so it may be read only after dirty_ram_block_log_latest has
    // returned nonzero.
    DirtyRamBlockRecord b;
    char entry[1024] = "";
    if (dirty_ram_block_log_latest(&b)) put_block_entry(entry, sizeof entry, b);
    dump_log_file(id, line, "dirty_block_log.json", entry);
}
