#include "host_title_setters_recorder.h"

#include <cstdarg>
#include <cstdio>

namespace {

std::vector<std::string> s_log;
int s_scale = 1;

void note(const char *fmt, ...) {
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    s_log.emplace_back(line);
}

std::string hex_list(const uint32_t *v, size_t n) {
    std::string s = "[";
    for (size_t i = 0; i < n; i++) {
        char b[16];
        std::snprintf(b, sizeof b, "%s%X", i ? " " : "", v[i]);
        s += b;
    }
    return s + "]";
}

template <class T>
void note_records(const char *name, const T *, size_t n) {
    note("%s(%zu)", name, n);
}

HostTitleSetters make(void) {
    HostTitleSetters s{};
#define REC_INT(name) s.name = [](int v) { note(#name "(%d)", v); };
#define REC_SITES(name) s.name = [](const uint32_t *v, size_t n) { note(#name "(%s)", hex_list(v, n).c_str()); };
    HOST_TITLE_INT_SETTERS(REC_INT)
    HOST_TITLE_SITE_SETTERS(REC_SITES)
    s.psx_idle_skip_set_store_counter_sites = [](const uint32_t *v, int32_t n) {
        note("psx_idle_skip_set_store_counter_sites(%s)", hex_list(v, n > 0 ? (size_t)n : 0).c_str());
    };
#undef REC_INT
#undef REC_SITES
    s.psx_guest_cycle_scale_set = [](uint32_t v) {
        s_scale = v;
        note("psx_guest_cycle_scale_set(%d)", (int)v);
    };
    s.gpu_ws_set_local_viewport_state_gate = [](uint32_t a, const uint32_t *v, size_t n) {
        note("gpu_ws_set_local_viewport_state_gate(%X, %s)", a, hex_list(v, n).c_str());
    };
    s.gpu_ws_set_gameplay_state_gate = [](uint32_t a, const uint32_t *v, size_t n) {
        note("gpu_ws_set_gameplay_state_gate(%X, %s)", a, hex_list(v, n).c_str());
    };
    s.psx_mod_netplay_profile_wants_negotiation = [] {
        note("psx_mod_netplay_profile_wants_negotiation()");
        return 0;
    };
    s.text_xlate_init = [](const char *, const char *lang) { note("text_xlate_init(<folder>, %s)", lang); };
    s.psx_idle_skip_set_host_writer = [](void (*w)(uint32_t, uint32_t)) {
        note("psx_idle_skip_set_host_writer(%s)", w ? "writer" : "null");
    };
    s.psx_idle_skip_set_store_tracker = [](int *t, const uint32_t *a, const uint32_t *v) {
        note("psx_idle_skip_set_store_tracker(%s)", t && a && v ? "tracker" : "null");
    };
    s.psx_build_idle_wait_configure = [] {
        note("psx_build_idle_wait_configure()");
        return -1;
    };
    s.psx_precise_slice_init_from_env = [] { note("psx_precise_slice_init_from_env()"); };
    s.psx_projection_scale_load_config = [](const std::filesystem::path &) {
        note("psx_projection_scale_load_config(<game.toml>)");
        return 1.25;
    };
    s.psx_guest_cycle_scale_ram_gate_clear = [] { note("psx_guest_cycle_scale_ram_gate_clear()"); };
    s.psx_guest_cycle_scale_set_ram_reader = [](uint32_t (*r)(uint32_t, uint32_t)) {
        note("psx_guest_cycle_scale_set_ram_reader(%s)", r ? "reader" : "null");
    };
    s.psx_guest_cycle_scale_ram_gate_add = [](uint32_t a, uint32_t w, uint32_t m, uint32_t v) {
        note("psx_guest_cycle_scale_ram_gate_add(%X, %u, %X, %X)", a, w, m, v);
        return 1;
    };
    s.psx_guest_cycle_scale_config = [] { return s_scale; };
    s.gpu_ws_bg2d_configure = [](const uint32_t *v) { note("gpu_ws_bg2d_configure(%s)", hex_list(v, 8).c_str()); };
    s.gpu_ws_set_nw_left_hud_packet_range = [](uint32_t lo, uint32_t hi) {
        note("gpu_ws_set_nw_left_hud_packet_range(%u, %u)", lo, hi);
    };
    s.gpu_ws_set_nw_textured_edges = [](int on, int scale) { note("gpu_ws_set_nw_textured_edges(%d, %d)", on, scale); };
    s.gpu_ws_set_signed_x_bound_sites = [](const PSXZorvekV4::WidescreenSignedBoundSite *v, size_t n) {
        note_records("gpu_ws_set_signed_x_bound_sites", v, n);
    };
    s.gpu_ws_set_explicit_cull_sites = [](const uint32_t *b, size_t nb, const uint32_t *s2, size_t ns, const uint32_t *r,
                                          size_t nr) {
        note("gpu_ws_set_explicit_cull_sites(%s, %s, %s)", hex_list(b, nb).c_str(), hex_list(s2, ns).c_str(),
             hex_list(r, nr).c_str());
    };
    s.gpu_ws_set_branch_cull_sites = [](const uint32_t *a, size_t na, const uint32_t *b, size_t nb, const uint32_t *k,
                                        size_t nk) {
        note("gpu_ws_set_branch_cull_sites(%s, %s, %s)", hex_list(a, na).c_str(), hex_list(b, nb).c_str(),
             hex_list(k, nk).c_str());
    };
    s.gpu_ws_set_clip_edge_x_load_sites = [](const uint32_t *v, size_t n, uint32_t w) {
        note("gpu_ws_set_clip_edge_x_load_sites(%s, %u)", hex_list(v, n).c_str(), w);
    };
    s.gpu_ws_set_cull_keep_sites = [](const PSXZorvekV4::WidescreenCullKeepSite *v, size_t n) {
        note_records("gpu_ws_set_cull_keep_sites", v, n);
    };
    s.gpu_ws_set_sxy_cull_sites = [](const PSXZorvekV4::WidescreenSxyCullSite *v, size_t n) {
        note_records("gpu_ws_set_sxy_cull_sites", v, n);
    };
    s.gpu_ws_set_packed_x_sites = [](const PSXZorvekV4::WidescreenPackedXSite *v, size_t n) {
        note_records("gpu_ws_set_packed_x_sites", v, n);
    };
    s.gpu_ws_set_masked_reject_sites = [](const PSXZorvekV4::WidescreenMaskedRejectSite *v, size_t n) {
        note_records("gpu_ws_set_masked_reject_sites", v, n);
    };
    s.gpu_ws_set_cull_scale_sites = [](const PSXZorvekV4::WidescreenCullScaleSite *v, size_t n) {
        note_records("gpu_ws_set_cull_scale_sites", v, n);
    };
    s.gpu_ws_set_angle_sites = [](const PSXZorvekV4::WidescreenAngleSite *v, size_t n) {
        note_records("gpu_ws_set_angle_sites", v, n);
    };
    s.psx_draw_distance_set_clamp_sites = [](const DrawDistanceClampSite *v, size_t n) {
        note_records("psx_draw_distance_set_clamp_sites", v, n);
        return (int)n;
    };
    s.psx_mod_immediate_set_sites = [](const PSXZorvekV4::ModImmediateSite *v, size_t n) {
        note_records("psx_mod_immediate_set_sites", v, n);
        return (int)n;
    };
    s.gpu_ws_set_aspect_cone = [](const PSXZorvekV4::WidescreenAspectConeSite *, size_t n, uint32_t f, int h) {
        note("gpu_ws_set_aspect_cone(%zu, %X, %d)", n, f, h);
    };
    s.gpu_ws_set_auto_hooks = [](int a, int b) { note("gpu_ws_set_auto_hooks(%d, %d)", a, b); };
    s.gpu_ws_set_cull_imms = [](const uint32_t *w, size_t nw, const uint32_t *h, size_t nh) {
        note("gpu_ws_set_cull_imms(%s, %s)", hex_list(w, nw).c_str(), hex_list(h, nh).c_str());
    };
    s.psx_jogcon_ffb_set_player_enabled = [](int on) { note("psx_jogcon_ffb_set_player_enabled(%d)", on); };
    s.game_options_configure = [](const char *, const uint32_t *a, const uint8_t *sz, const char *const *names,
                                  const int32_t *mn, const int32_t *mx, int n) {
        for (int i = 0; i < n; i++) note("game_options_configure[%d](%s, %X, %u, %d, %d)", i, names[i], a[i], sz[i], mn[i], mx[i]);
    };
    return s;
}

}  // namespace

const HostTitleSetters &host_title_setters_recorder(bool reset) {
    static const HostTitleSetters s = make();
    if (reset) {
        s_log.clear();
        s_scale = 1;
    }
    return s;
}

std::vector<std::string> &host_title_setters_log(void) { return s_log; }

std::string host_title_setters_log_text(void) {
    std::string t;
    for (const std::string &l : s_log) t += l + "\n";
    return t;
}
