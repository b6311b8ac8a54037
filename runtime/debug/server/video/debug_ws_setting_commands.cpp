// Widescreen settings and counters while the game runs: the geometry squeeze, the margin
// override, HUD tagging, one aspect-cone site's counters, the primitive census and its CSV dump
// into the shots folder, and the precise NCLIP statistics.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "debug_png.h"
#include "debug_server_reply.h"
#include "debug_video_commands.h"
#include "gte_nclip_exact.h"
#include "gte_projection.h"
#include "ws_engine.h"

namespace {

using ull = unsigned long long;

constexpr int kNclipRecords = 256;

struct CensusRange {
    uint32_t first, last;
    int rows;
};

// The records as ["0x%08X",a,b,c,d] entries after text.
void append_nclip(std::string *text, const GteNclipStatSlot *slots, int n) {
    for (int i = 0; i < n; i++) {
        char entry[80];
        std::snprintf(entry, sizeof entry, "%s[\"0x%08X\",%u,%u,%u,%u]", i ? "," : "", slots[i].key, slots[i].count,
                      slots[i].second, slots[i].third, slots[i].frame);
        *text += entry;
    }
}

}  // namespace

void handle_ws_aspect(int id, const char *line) {
    int num, den;
    if (!video_arg(id, line, "num", -1, &num) || !video_arg(id, line, "den", -1, &den)) return;
    if (num <= 0 || den <= 0) return debug_server_send_fail(id, "need num>0 den>0 (4 3 = squash off)");
    gte_set_display_aspect(num, den);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"num\":%d,\"den\":%d}", id, num, den);
}

void handle_ws_margin(int id, const char *line) {
    int value;
    if (!video_arg(id, line, "value", -2, &value)) return;
    if (value < -1) return debug_server_send_fail(id, "missing value (>=0 to force, -1 to clear)");
    gpu_ws_set_margin_override(value);
    WidescreenDebugInfo d{};
    gpu_ws_get_debug(&d);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"override\":%d,\"x_margin\":%d,\"activation_margin\":%d,\"active\":%d}",
                          id, value, d.x_margin, d.activation_margin, d.active);
}

void handle_ws_hud_mode(int id, const char *line) {
    int tag_rects;
    if (!video_arg(id, line, "tag_rects", -1, &tag_rects)) return;
    if (tag_rects < 0) return debug_server_send_fail(id, "missing tag_rects (0|1)");
    gpu_ws_set_nw_hud_tag_rects(tag_rects);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"tag_rects\":%d}", id, tag_rects != 0 ? 1 : 0);
}

void handle_ws_aspect_cone_site(int id, const char *line) {
    uint32_t address = 0;
    const int got = debug_arg_word(id, line, "address", &address);
    if (got < 0) return;
    if (got == 0) return debug_server_send_fail(id, "missing address");
    GpuWsConeSiteDebug s{};
    if (!gpu_ws_get_aspect_cone_site_debug(address, &s)) return debug_server_send_fail(id, "aspect-cone site not configured");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"address\":\"0x%08X\",\"calls\":%llu,\"identity_43\":%llu,"
                          "\"vanilla_keep\":%llu,\"visible_keep\":%llu,\"guard_keep\":%llu,\"hysteresis_keep\":%llu,"
                          "\"outside_reject\":%llu,\"queue_reject\":%llu}",
                          id, s.address, (ull)s.counters[0], (ull)s.counters[1], (ull)s.counters[2], (ull)s.counters[3],
                          (ull)s.counters[4], (ull)s.counters[5], (ull)s.counters[6], (ull)s.counters[7]);
}

// "on" or "off" switches the census; otherwise frames start..end go as CSV to "out" in the shots
// folder, written under a temporary name and renamed when whole.
void handle_ws_census(int id, const char *line) {
    char action[16];
    if (json_get_str(line, "action", action, sizeof action) && (!std::strcmp(action, "on") || !std::strcmp(action, "off"))) {
        const int on = gpu_ws_census_set(action[1] == 'n');
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"seq\":%llu}", id, on,
                                     (ull)gpu_ws_census_seq());
    }
    int start, end;
    if (!video_arg(id, line, "start", -1, &start) || !video_arg(id, line, "end", -1, &end)) return;
    if (start < 0 || end < 0) return debug_server_send_fail(id, "missing start/end (or action on|off)");
    std::string path;
    const char *error = nullptr;
    if (!debug_shot_path_key(line, "out", "psx_census.csv", &path, &error)) return debug_server_send_fail(id, error);
    CensusRange range{(uint32_t)start, (uint32_t)end, 0};
    error = debug_shot_publish(
        path,
        [](FILE *f, void *ctx) {
            CensusRange *r = (CensusRange *)ctx;
            r->rows = gpu_ws_census_write(r->first, r->last, f);
            return r->rows >= 0 ? 1 : 0;
        },
        &range, "census dump: cannot open file", "census dump: cannot open file");
    if (error) return debug_server_send_fail(id, error);
    char shown[1024];
    json_escape_string(shown, sizeof shown, path.c_str());
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"rows\":%d,\"path\":\"%s\",\"seq\":%llu}", id, range.rows, shown,
                          (ull)gpu_ws_census_seq());
}

// The reply shows the counters before "reset" clears them and before "exact" switches.
void handle_nclip_stats(int id, const char *line) {
    int reset, exact;
    if (!video_arg(id, line, "reset", 0, &reset) || !video_arg(id, line, "exact", -1, &exact)) return;
    uint64_t hits = 0, fallbacks = 0, disagreements = 0;
    gte_nclip_precise_stats(&hits, &fallbacks, &disagreements);
    static GteNclipStatSlot funcs[kNclipRecords], sites[kNclipRecords];
    const int nf = gte_nclip_func_stats(funcs, kNclipRecords), ns = gte_nclip_site_stats(sites, kNclipRecords);
    std::string text;
    try {
        text.reserve((size_t)(nf + ns) * 72 + 256);
    } catch (const std::bad_alloc &) {
        return debug_server_send_fail(id, "alloc failed");
    }
    char head[256];
    std::snprintf(head, sizeof head,
                  "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"exact\":%d,\"hits\":%llu,\"fallbacks\":%llu,"
                  "\"disagreements\":%llu,\"funcs\":[",
                  id, gpu_ws_precise_nclip_enabled(), gte_nclip_exact_enabled(), (ull)hits, (ull)fallbacks,
                  (ull)disagreements);
    text = head;
    append_nclip(&text, funcs, nf);
    text += "],\"sites\":[";
    append_nclip(&text, sites, ns);
    text += "]}";
    if (reset) gte_nclip_stats_reset();
    if (exact >= 0) gte_nclip_exact_set_enabled(exact);
    debug_server_send_line(text.c_str());
}
