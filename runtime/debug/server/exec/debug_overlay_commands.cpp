// The overlay loader's and the compile backend's knobs, status and dumps as a client reads and
// switches them.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "debug_exec_files.h"
#include "debug_exec_rows.h"
#include "debug_png.h"
#include "debug_server_reply.h"
#include "overlay_debug_services.h"
#include "overlay_loader.h"
#include "psx_irq.h"

namespace {

// These dump buffers have static storage, as up to 2 MB would be too much for a stack. Each
// request overwrites the text of the one before, so two runs of the same handler must not overlap.
char s_shadow[256 * 1024];
char s_detail[8 * 1024];
char s_ring[2 * 1024 * 1024];
char s_candidates[64 * 1024];

void send_ok_lf(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id); }

// Carries the entry count out of the write_fp callback, whose own return value can only say
// whether the write worked.
struct FpWrite {
    long entries;
};

// Returns nonzero for success. Zero entries is a successful write of an empty ring; only a
// negative count fails.
int write_fp(FILE *f, void *ctx) {
    FpWrite *w = (FpWrite *)ctx;
    w->entries = overlay_loader_write_fp_stream(f);
    return w->entries >= 0;
}

}  // namespace

void handle_overlay_rescan(int id, const char *) {
    // Runs before the reply is sent, so the client's next status request comes after the rescan
    // call has returned.
    overlay_loader_rescan();
    send_ok_lf(id);
}

void handle_autocompile_run(int id, const char *) {
    const OverlayCodeProvider *p = code_provider_active();
    // A backend may be absent or have no request function; both give "started":0. An absent one
    // also shows as an empty "backend" name.
    const int started = p && p->request ? p->request() : 0;
    char name[128];
    json_escape_string(name, sizeof name, p ? p->name : "");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"started\":%d,\"backend\":\"%s\"}\n", id, started, name);
}

void handle_overlay_capture_dump(int id, const char *) {
    // The write comes first, so the count in the reply is the one that holds after it.
    overlay_capture_write_json();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"capture_entries\":%d}\n", id, overlay_capture_count());
}

void handle_overlay_native_on(int id, const char *) {
    // The reply states the value just set and does not read it back; the diff and interrupt
    // switches below answer the same way.
    overlay_loader_set_native_exec(1);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_exec\":1}\n", id);
}

void handle_overlay_native_off(int id, const char *) {
    overlay_loader_set_native_exec(0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_exec\":0}\n", id);
}

void handle_overlay_diff_on(int id, const char *) {
    overlay_loader_set_diff_mode(1);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"diff_mode\":1}\n", id);
}

void handle_overlay_diff_off(int id, const char *) {
    overlay_loader_set_diff_mode(0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"diff_mode\":0}\n", id);
}

void handle_overlay_irq_suppress_on(int id, const char *) {
    // The second argument is the rate limit, and 0 selects suppression without one. Compare
    // handle_overlay_irq_ratelimit, which passes 1 or more.
    overlay_loader_set_irq_suppress(1, 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":1}\n", id);
}

void handle_overlay_irq_ratelimit(int id, const char *line) {
    int n = json_get_int(line, "n", 1);
    // Zero must not get through: it would make the same call as handle_overlay_irq_suppress_on and
    // drop the limit. Negative numbers become 1 as well.
    if (n <= 0) n = 1;
    overlay_loader_set_irq_suppress(1, n);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":1,\"ratelimit\":%d}\n", id, n);
}

void handle_overlay_irq_suppress_off(int id, const char *) {
    uint64_t suppressed = 0;
    // Read before the switch below, so the reply gives the count of the period that is ending,
    // whatever switching off does to the counter. The other two outputs are not needed here.
    overlay_loader_get_irq_suppress(nullptr, nullptr, &suppressed);
    overlay_loader_set_irq_suppress(0, 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":0,\"was_suppressed\":%llu}\n", id,
                          (unsigned long long)suppressed);
}

void handle_overlay_cps_probe(int id, const char *line) {
    uint32_t addr;
    // With "addr" the probe is set and then read; without it the same command only polls the
    // current probe.
    if (debug_exec_addr(line, "addr", &addr)) overlay_loader_cps_probe_set(addr);
    uint32_t probe = 0, chosen = 0;
    uint64_t count = 0;
    int index = 0, ranges = 0, crc = 0, outcome = 0, in_range = 0;
    // The outputs are positional and end with crc, outcome, in_range, while the reply prints
    // in_range, crc, outcome. Most are plain ints, so swapping two would compile without
    // complaint.
    overlay_loader_cps_probe_get(&probe, &count, &chosen, &index, &ranges, &crc, &outcome, &in_range);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"probe_pc\":\"0x%08X\",\"count\":%llu,\"chosen_addr\":\"0x%08X\","
                          "\"ci\":%d,\"chosen_nranges\":%d,\"cands_in_range\":%d,\"crc_matched\":%d,\"outcome\":%d}\n",
                          id, probe, (unsigned long long)count, chosen, index, ranges, in_range, crc, outcome);
}

void handle_overlay_native_block(int id, const char *line) {
    // Clearing comes before adding, so a request with both "clear" and "addr" replaces the whole
    // list by that one address.
    if (json_get_int(line, "clear", 0)) overlay_loader_native_block_clear();
    uint32_t addr;
    if (debug_exec_addr(line, "addr", &addr)) overlay_loader_native_block_add(addr);
    uint32_t list[64];
    // The count goes into the reply as returned, while at most 64 addresses are listed because
    // that is all the array holds.
    const int count = overlay_loader_native_block_list(list, 64);
    std::string out;
    char piece[96];
    snprintf(piece, sizeof piece, "{\"id\":%d,\"ok\":true,\"count\":%d,\"hits\":%llu,\"blocked\":[", id, count,
             (unsigned long long)overlay_loader_native_block_hits());
    out += piece;
    for (int i = 0; i < count && i < 64; i++) {
        snprintf(piece, sizeof piece, "%s\"0x%08X\"", i ? "," : "", list[i]);
        out += piece;
    }
    out += "]}\n";
    debug_server_send_line(out.c_str());
}

void handle_autocompile_status(int id, const char *) {
    int enabled = 0;
    uint32_t triggers = 0, backoff = 0, futile = 0, write_attempts = 0, provider_attempts = 0;
    uint64_t pressure = 0;
    int capture_active = 0, write_state = 0, write_pending = 0, provider_pending = 0;
    overlay_autocapture_get_status(&enabled, &triggers, &pressure);
    overlay_autocapture_get_futility(&backoff, &futile);
    overlay_autocapture_get_gates(&capture_active, &write_state, &write_pending, &write_attempts, &provider_pending,
                                  &provider_attempts);
    // Milliseconds; the reply's "wedged" is 1 when capture is enabled and this exceeds 30000. So
    // 30001 counts as wedged, 30000 does not, and with capture disabled it is always 0.
    const uint64_t since = overlay_autocapture_ms_since_sample();
    char compile[4096];
    // The text is placed in the reply as a bare JSON value, without quotes or escaping. An empty
    // one would leave "compile": with nothing after it, so null stands in.
    if (autocompile_status_json(compile, sizeof compile) <= 0) snprintf(compile, sizeof compile, "null");
    char gate[128];
    json_escape_string(gate, sizeof gate, overlay_autocapture_gate_name());
    const uint64_t insns = overlay_autocapture_last_insns_delta();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"autocapture_enabled\":%d,\"triggers\":%u,\"futile_skips\":%u,"
                          "\"backoff_mult\":%u,\"last_pressure\":%llu,\"last_insns_pressure\":%llu,\"autocapture\":{"
                          "\"wedged\":%d,\"gate\":\"%s\",\"ms_since_sample\":%llu,\"capture_active\":%d,\"write_state\":%d,"
                          "\"write_job_pending\":%d,\"write_job_attempts\":%u,\"provider_pending\":%d,"
                          "\"provider_attempts\":%u},\"compile\":%s}\n",
                          id, enabled, triggers, futile, backoff, (unsigned long long)pressure,
                          (unsigned long long)insns, enabled && since > 30000 ? 1 : 0, gate, (unsigned long long)since,
                          capture_active, write_state, write_pending, write_attempts, provider_pending, provider_attempts,
                          compile);
}

// The fingerprint ring goes to a file of the shots folder, published whole; a file that cannot
// be written answers "entries":-1.
void handle_overlay_fp_dump(int id, const char *line) {
    std::string path, name;
    const char *error = nullptr;
    // Resolves the requested name, or the default one, and refuses before anything is written;
    // error then holds the text for the client.
    if (!debug_exec_shot_path(line, "path", "overlay_fp.json", &path, &name, &error))
        return debug_server_send_fail(id, error);
    // Starts at -1, so a publish that never reaches write_fp cannot look like a count.
    FpWrite w{-1};
    error = debug_shot_publish(path, write_fp, &w, "cannot open file", "cannot open file");
    // Only this refusal becomes a failure reply; the other errors answer ok with "entries":-1. The
    // cases are told apart by the exact wording, so the text here must stay identical to the one
    // the publishing helper returns.
    if (error && std::string(error) == "path must stay inside the shots folder") return debug_server_send_fail(id, error);
    char file[1600];
    json_escape_string(file, sizeof file, name.c_str());
    // An error overrides the count, because write_fp may have counted its entries before a later
    // step of publishing failed.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%ld}\n", id, file, error ? -1L : w.entries);
}

void handle_overlay_shadow_dump(int id, const char *) {
    // Same rule as for the compile status: the dump is inserted as raw JSON, and null takes its
    // place when nothing was produced.
    if (overlay_loader_dump_shadow(s_shadow, sizeof s_shadow) <= 0) snprintf(s_shadow, sizeof s_shadow, "null");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"shadow\":%s}\n", id, s_shadow);
}

void handle_overlay_shadow_detail(int id, const char *) {
    if (overlay_loader_dump_shadow_detail(s_detail, sizeof s_detail) <= 0) snprintf(s_detail, sizeof s_detail, "null");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"detail\":%s}\n", id, s_detail);
}

void handle_overlay_native_ring(int id, const char *) {
    // The ring text can approach 2 MB, so the reply is put together on the heap and sent as one
    // line, unlike the smaller dumps, which go through the formatting sender.
    const int len = overlay_loader_dump_native_ring(s_ring, sizeof s_ring);
    if (len <= 0) snprintf(s_ring, sizeof s_ring, "null");
    // The 128 extra bytes cover the wrapper with the id, and also the word null when len is not
    // positive. A dump of 1000 bytes gives an allocation of 1136.
    const size_t size = (len > 0 ? (size_t)len : 0) + 128;
    char *out = (char *)malloc(size + 8);
    if (!out) return debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"oom\"}\n", id);
    snprintf(out, size + 8, "{\"id\":%d,\"ok\":true,\"ring\":%s}", id, s_ring);
    // The buffer belongs to this function and is freed right after, so the sender must be finished
    // with the text when it returns.
    debug_server_send_line(out);
    free(out);
}

void handle_overlay_candidates(int id, const char *line) {
    uint32_t pc;
    // pc is set only when this is true, and only the two branches that require it read it. "lazy"
    // has no effect without "pc".
    const bool at = debug_exec_addr(line, "pc", &pc);
    int len;
    if (!at) len = overlay_loader_dump_candidates(s_candidates, sizeof s_candidates);
    else if (json_get_int(line, "lazy", 0)) len = overlay_loader_dump_lazy_at(pc, s_candidates, sizeof s_candidates);
    else len = overlay_loader_dump_candidates_at(pc, s_candidates, sizeof s_candidates);
    // The fallback is an empty list and not null, so "candidates" remains an array for the client.
    if (len <= 0) snprintf(s_candidates, sizeof s_candidates, "[]");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"candidates\":%s}\n", id, s_candidates);
}
