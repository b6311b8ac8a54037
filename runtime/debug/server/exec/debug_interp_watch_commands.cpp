// The interpreter's watches as a client arms and reads them, and its record of the last
// instruction it could not run.
#include <cstdio>
#include <cstdlib>

#include "debug_exec_rows.h"
#include "debug_server_reply.h"
#include "fntrace.h"
#include "interp_watches.h"
#include "psx_dirty_dispatch.h"
#include "psx_interp.h"

namespace {

// Indexed by MIPS register number. put_regs pairs entry i with gpr[i], so the order must follow
// the register file.
const char *const kRegNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                   "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                   "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

// "regs":{...} at out + n (the buffer holds 2048 bytes); the new length.
int put_regs(char *out, int n, int size, const uint32_t *gpr) {
    // The whole object takes 586 bytes: 8 to open, 19 for "zero", 18 for each of the other 31 with
    // their commas, and 1 to close. The callers' headers leave far more than that in 2048 bytes,
    // so size - n stays positive throughout.
    n += snprintf(out + n, size - n, "\"regs\":{");
    for (int i = 0; i < 32; i++) n += snprintf(out + n, size - n, "%s\"%s\":\"0x%08X\"", i ? "," : "", kRegNames[i], gpr[i]);
    return n + snprintf(out + n, size - n, "}");
}

}  // namespace

// Reads an address as hexadecimal, with or without 0x: "10" gives 0x10. Without the key it returns
// 0 and leaves *out alone, which lets callers pass a live watch field and keep its value. Text
// that is no number still returns 1 and stores 0, and a longer value keeps its low 32 bits.
int debug_exec_addr(const char *line, const char *key, uint32_t *out) {
    char text[32];
    if (!json_get_str(line, key, text, sizeof text)) return 0;
    const char *p = text;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    *out = (uint32_t)strtoull(p, nullptr, 16);
    return 1;
}

// Starts from the address already armed, so a request without "addr" arms the same address again,
// with "nth" falling back to 1.
void handle_insn_freeze(int id, const char *line) {
    uint32_t addr = interp_watches().insn_freeze_addr;
    // The mask drops the MIPS segment bits: 0x80012340 and 0xA0012340 both become 0x00012340.
    if (debug_exec_addr(line, "addr", &addr)) addr &= 0x1FFFFFFFu;
    insn_freeze_arm(addr, (uint32_t)json_get_int(line, "nth", 1));
    // The values are read back from the watch state after arming, so the client sees what is in
    // force and not an echo of its request.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%u}\n", id, interp_watches().insn_freeze_addr,
                          interp_watches().insn_freeze_nth);
}

// Changes nothing, so it can be polled while waiting for "frozen" to leave 0.
void handle_insn_freeze_status(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%u,\"count\":%u,\"frozen\":%d,"
                          "\"insn_log_seq\":%llu}\n",
                          id, interp_watches().insn_freeze_addr, interp_watches().insn_freeze_nth, interp_watches().insn_freeze_count, g_fntrace.insn_log_frozen,
                          (unsigned long long)dirty_ram_logs().insn_log_seq);
}

void handle_insn_freeze_target(int id, const char *line) {
    // The target is stored as given, without the segment mask used by handle_insn_freeze. Giving
    // one also releases the instruction log and invalidates the old snapshot, so that a later
    // valid snapshot belongs to this target. Without "target" the call is a plain query and a
    // frozen log stays frozen.
    if (debug_exec_addr(line, "target", &interp_watches().insn_freeze_on_target)) {
        g_fntrace.insn_log_frozen = 0;
        interp_watches().freeze_snap_valid = 0;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_on_target\":\"0x%08X\"}\n", id, interp_watches().insn_freeze_on_target);
}

void handle_insn_freeze_snapshot(int id, const char *) {
    char out[2048];
    // The fields are sent whether or not a snapshot was taken; they mean something only when
    // "valid" is not 0. The text ends in a comma because the "regs" object follows directly.
    int n = snprintf(out, sizeof out,
                     "{\"id\":%d,\"ok\":true,\"valid\":%d,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"tcb\":\"0x%08X\","
                     "\"target\":\"0x%08X\",",
                     id, (int)interp_watches().freeze_snap_valid, interp_watches().freeze_snap_pc, interp_watches().freeze_snap_insn, interp_watches().freeze_snap_tcb,
                     interp_watches().insn_freeze_on_target);
    n = put_regs(out, n, sizeof out, interp_watches().freeze_snap_gpr);
    snprintf(out + n, sizeof out - n, "}\n");
    debug_server_send_line(out);
}

void handle_ra_load_watch(int id, const char *line) {
    // Only the valid flag is cleared. The reply to an arming request therefore still carries the
    // register values of the previous catch, marked by "valid":0.
    if (debug_exec_addr(line, "value", &interp_watches().ra_load_watch)) interp_watches().ra_load_snap_valid = 0;
    char out[2048];
    int n = snprintf(out, sizeof out,
                     "{\"id\":%d,\"ok\":true,\"watch\":\"0x%08X\",\"valid\":%d,\"load_pc\":\"0x%08X\",\"insn\":\"0x%08X\","
                     "\"before_ra\":\"0x%08X\",\"src_addr\":\"0x%08X\",",
                     id, interp_watches().ra_load_watch, (int)interp_watches().ra_load_snap_valid, interp_watches().ra_load_snap_pc, interp_watches().ra_load_snap_insn,
                     interp_watches().ra_load_snap_before_ra, interp_watches().ra_load_snap_srcaddr);
    n = put_regs(out, n, sizeof out, interp_watches().ra_load_snap_gpr);
    snprintf(out + n, sizeof out - n, "}\n");
    debug_server_send_line(out);
}

// "lo" arms; "hi" and "excl" are 0 unless given with it. Without "lo" nothing changes.
void handle_s3_smear_watch(int id, const char *line) {
    uint32_t lo;
    // The parsed value goes through a local, so a request without "lo" leaves the running watch
    // and its last catch untouched.
    if (debug_exec_addr(line, "lo", &lo)) {
        interp_watches().s3_smear_lo = lo;
        // Both are zeroed before they are read because debug_exec_addr keeps the old value for a
        // missing key; otherwise a new lo would be combined with the bounds of an earlier watch.
        interp_watches().s3_smear_hi = interp_watches().s3_smear_excl = 0;
        debug_exec_addr(line, "hi", &interp_watches().s3_smear_hi);
        debug_exec_addr(line, "excl", &interp_watches().s3_smear_excl);
        interp_watches().s3_smear_valid = 0;
    }
    // "armed" is worked out from the range: lo 0x1000 with hi 0x2000 gives true, while lo alone
    // leaves hi at 0 and gives false, which is how a client switches the watch off.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"excl\":\"0x%08X\","
                          "\"valid\":%d,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"s3_old\":\"0x%08X\",\"s3_new\":\"0x%08X\","
                          "\"call_target\":\"0x%08X\",\"frame\":%u}\n",
                          id, interp_watches().s3_smear_lo < interp_watches().s3_smear_hi ? "true" : "false", interp_watches().s3_smear_lo, interp_watches().s3_smear_hi,
                          interp_watches().s3_smear_excl, (int)interp_watches().s3_smear_valid, interp_watches().s3_smear_pc, interp_watches().s3_smear_insn, interp_watches().s3_smear_old,
                          interp_watches().s3_smear_new, interp_watches().s3_smear_tgt, interp_watches().s3_smear_frame);
}

// The two bounds are independent: a request may move one and keep the other, and a request with
// neither only reads them. They are neither masked nor checked for order.
void handle_dirty_insn_gate(int id, const char *line) {
    debug_exec_addr(line, "lo", &interp_watches().insn_gate_lo);
    debug_exec_addr(line, "hi", &interp_watches().insn_gate_hi);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"gate_lo\":\"0x%08X\",\"gate_hi\":\"0x%08X\"}\n", id, interp_watches().insn_gate_lo,
                          interp_watches().insn_gate_hi);
}

// The reason is escaped: it is the interpreter's text, not a fixed one.
void handle_dirty_ram_unsupported(int id, const char *) {
    const DirtyDispatchRecords &r = g_dirty_records;
    // Holds the escaped copy, which goes between quotes in the reply; a raw quote or backslash in
    // the reason would break the JSON.
    char reason[512];
    json_escape_string(reason, sizeof reason, r.last_unsupported_reason);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"aborts\":%llu,\"midblock\":%llu,\"entry\":\"0x%08X\","
                          "\"entry_ra\":\"0x%08X\",\"entry_sp\":\"0x%08X\",\"entry_insns\":%u,\"last_pc\":\"0x%08X\","
                          "\"last_insn\":\"0x%08X\",\"reason\":\"%s\"}\n",
                          id, (unsigned long long)g_dirty_ram_aborts, (unsigned long long)r.unsupported_midblock,
                          r.last_unsupported_entry, r.last_unsupported_entry_ra, r.last_unsupported_entry_sp,
                          (unsigned)r.last_unsupported_insns, r.last_unsupported_pc, r.last_unsupported_insn, reason);
}
