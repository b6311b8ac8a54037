// The execution switches: the two lockstep checkers, the idle-loop skip, the warm CD-ROM route,
// the VSync-query acceleration and the data-shard recorder. A switch key takes only 0 or 1; the
// lockstep window only both bounds at once.
#include <cstdio>

#include "cdrom.h"
#include "data_shards.h"
#include "debug_exec_rows.h"
#include "debug_server_reply.h"
#include "load_accel.h"
#include "psx_hot_flags.h"
#include "psx_idle_skip.h"
#include "psx_ls_shadow.h"

namespace {

// The key's value when it is 0 or 1, else -1 (absent, negative or larger).
int switch_value(const char *line, const char *key) {
    const int v = json_get_int(line, key, -1);
    // The unsigned cast lets one comparison reject both sides: -1 becomes 4294967295 and fails
    // just as 2 does.
    return (unsigned)v <= 1u ? v : -1;
}

// Shared body of both lockstep rows. The settings are applied before json runs, so the reply
// reflects them. The caller's size must not exceed the 8192 bytes of text.
void lockstep_row(int id, const char *line, void (*record_only)(int), void (*window)(uint32_t, uint32_t),
                  int (*json)(char *, size_t), const char *name, size_t size) {
    const int lo = json_get_int(line, "lo", -1), hi = json_get_int(line, "hi", -1);
    const int rec = json_get_int(line, "record_only", -1);
    // Any value from 0 up is passed on here, since this key does not go through switch_value; an
    // absent key leaves the mode as it was.
    if (rec >= 0) record_only(rec);
    // One bound alone changes nothing, so a window is never set from half a request.
    if (lo >= 0 && hi >= 0) window((uint32_t)lo, (uint32_t)hi);
    char text[8192];
    if (json(text, size) <= 0) snprintf(text, sizeof text, "null");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"%s\":%s}", id, name, text);
}

}  // namespace

void handle_lockstep(int id, const char *line) {
    lockstep_row(id, line, ls_set_record_only, ls_set_window, ls_get_diverge_json, "lockstep", 4096);
}

void handle_lockstep_func(int id, const char *line) {
    lockstep_row(id, line, ls_func_set_record_only, ls_func_set_window, ls_get_func_json, "lockstep_func", 8192);
}

// Without a valid enable this is a plain query. The reply reads the globals after the setter has
// run, so enabled is the resulting state, not the requested one.
void handle_idle_skip(int id, const char *line) {
    const int on = switch_value(line, "enable");
    if (on >= 0) psx_set_idle_skip_enabled((uint32_t)on);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%u,\"skips\":%llu,\"cycles_skipped\":%llu,"
                          "\"last_pc\":\"0x%08X\",\"last_quantum\":%u}",
                          id, g_psx_idle_skip_enabled, (unsigned long long)g_idle_skip.count,
                          (unsigned long long)g_idle_skip.cycles, g_idle_skip.last_pc, g_idle_skip.last_quantum);
}

void handle_warm_cd_route(int id, const char *line) {
    const int on = switch_value(line, "enable");
    if (on >= 0) cdrom_warm_route_set_enabled(on);
    char text[512];
    cdrom_warm_route_stats_json(text, (int32_t)sizeof text);
    // The statistics text goes in directly after a comma, so it has to be a list of key and value
    // pairs without outer braces. The VSync and data-shard rows below rely on the same form.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}\n", id, text);
}

// The three switches are independent: each key present with 0 or 1 is applied in this order, and a
// missing or invalid one leaves its setting alone without failing the request.
void handle_vsync_query_hle(int id, const char *line) {
    int v;
    if ((v = switch_value(line, "enable")) >= 0) psx_vsync_query_hle_set_enabled(v);
    if ((v = switch_value(line, "horizon")) >= 0) psx_vsync_query_hle_set_horizon_enabled(v);
    if ((v = switch_value(line, "extra")) >= 0) psx_vsync_query_hle_set_extra_horizon_enabled(v);
    char text[512];
    psx_vsync_query_hle_stats_json(text, sizeof text);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, text);
}

void handle_data_shards(int id, const char *line) {
    const int on = switch_value(line, "enable");
    // The switch is set before the statistics are taken, so they describe the recorder after the
    // change.
    if (on >= 0) ds_set_enabled(on);
    char text[1024];
    ds_stats_json(text, sizeof text);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, text);
}
