/*
 * Builds the table through which the title configuration reaches the engine. Functions whose
 * signature already matches are bound directly; others get a small adapter that narrows counts to
 * int, discards a result or splits an array of site structures into one array per field. The table
 * is made on first use and is constant afterwards. Because host_apply_title_config takes it as a
 * parameter, a caller can supply a different table and receive the same calls.
 */
#include "host_title_setters.h"

#include <vector>

#include "game_options.h"
#include "gpu_services.h"
#include "gte_projection.h"
#include "projection_scale.h"
#include "psx_cycle_freeze.h"
#include "psx_dirty_dispatch.h"
#include "psx_hle_threads.h"
#include "psx_idle_skip.h"
#include "psx_mod_runtime.h"
#include "psx_mod_sites.h"
#include "sio.h"
#include "text_xlate.h"
#include "ws_engine.h"

namespace {

using namespace PSXZorvekV4;

// The engine's keyed-site setters take one array per field.
template <typename T, typename F>
std::vector<uint32_t> field(const T *sites, size_t n, F get) {
    // The result has one entry per site in site order, so arrays made from the same list line up
    // by index. Values pass through uint32_t whatever the field's type.
    std::vector<uint32_t> v(n);
    for (size_t i = 0; i < n; i++) v[i] = (uint32_t)get(sites[i]);
    return v;
}
// Relies on parameters named sites and n in the enclosing function.
#define FIELD(name) field(sites, n, [](const auto &x) { return x.name; })

void set_signed_x_bound(const WidescreenSignedBoundSite *sites, size_t n) {
    // Each FIELD is a temporary vector that lives until the end of the full call expression. The
    // pointers are therefore good during the call only, and must not be stored in a local first.
    gpu_ws_set_signed_x_bound_sites(FIELD(address).data(), FIELD(expected).data(), (int)n);
}
void set_cull_keep(const WidescreenCullKeepSite *sites, size_t n) {
    gpu_ws_set_cull_keep_sites(FIELD(address).data(), FIELD(expected).data(), FIELD(result).data(), (int)n);
}
void set_packed_x(const WidescreenPackedXSite *sites, size_t n) {
    gpu_ws_set_packed_x_sites(FIELD(address).data(), FIELD(expected).data(), (int)n);
}
void set_masked_reject(const WidescreenMaskedRejectSite *sites, size_t n) {
    gpu_ws_set_masked_reject_sites(FIELD(address).data(), FIELD(expected).data(), FIELD(reject_mask).data(),
                                   (int)n);
}
void set_cull_scale(const WidescreenCullScaleSite *sites, size_t n) {
    const std::vector<uint32_t> half = FIELD(half_extent);
    // This argument is signed while field() yields unsigned words, so the values are converted
    // back. The vector needs a name because its pointer is used in a later statement.
    const std::vector<int32_t> half_extents(half.begin(), half.end());
    gpu_ws_set_cull_scale_sites(FIELD(address).data(), FIELD(expected).data(), FIELD(operand).data(),
                                half_extents.data(), (int)n);
}
void set_angle(const WidescreenAngleSite *sites, size_t n) {
    gpu_ws_set_angle_sites(FIELD(address).data(), FIELD(expected).data(), (int)n);
}
void set_sxy(const WidescreenSxyCullSite *sites, size_t n) {
    // Each site owns four consecutive slots, zero-filled at the start: the third entry of site 2
    // lands at 4 * 2 + 2 = 10. Only kinds starts empty and grows by one per site.
    std::vector<uint32_t> kinds, folds(4 * n), words(4 * n), regs(4 * n);
    for (size_t i = 0; i < n; i++) {
        kinds.push_back(sites[i].kind);
        for (size_t k = 0; k < 4; k++) {
            // The three lists of a site are measured separately. Missing entries stay 0 and
            // entries past the fourth are dropped, so a short list cannot shift the slots of the
            // next site.
            if (k < sites[i].fold_addresses.size()) folds[4 * i + k] = sites[i].fold_addresses[k];
            if (k < sites[i].fold_expected.size()) words[4 * i + k] = sites[i].fold_expected[k];
            if (k < sites[i].vertex_regs.size()) regs[4 * i + k] = sites[i].vertex_regs[k];
        }
    }
    gpu_ws_set_sxy_cull_sites(kinds.data(), folds.data(), words.data(), regs.data(), FIELD(consumer_address).data(),
                              FIELD(consumer_expected).data(), (int)n);
}
void set_aspect_cone(const WidescreenAspectConeSite *sites, size_t n, uint32_t forward_addr, int hysteresis) {
    const std::vector<uint32_t> cos = FIELD(cosine_threshold);
    // Negative thresholds survive the trip through unsigned: -5 travels as 0xFFFFFFFB and is -5
    // again here.
    const std::vector<int32_t> cosines(cos.begin(), cos.end());
    gpu_ws_set_aspect_cone(FIELD(address).data(), FIELD(expected).data(), cosines.data(), FIELD(object_reg).data(),
                           FIELD(x_reg).data(), FIELD(z_reg).data(), FIELD(y_reg).data(), FIELD(queue_guard).data(),
                           (int)n, forward_addr, nullptr, 0, hysteresis, 0, nullptr, nullptr, nullptr);
}
#undef FIELD

HostTitleSetters make_default(void) {
    // Value-initialised, so a member that no line below binds is a null pointer and calling it
    // would crash. A setter added to the table needs a binding here.
    HostTitleSetters s{};
// The leading :: names the global engine function, and the assignment makes the compiler check its
// signature against the table's member.
#define BIND(name) s.name = ::name;
// For setters taking one address list. The lambda captures nothing, which is what lets it convert
// to a plain function pointer, and it drops the engine's return value.
#define BIND_LIST(name) s.name = [](const uint32_t *sites, size_t n) { (void)::name(sites, n); };
    HOST_TITLE_INT_SETTERS(BIND)
    HOST_TITLE_SITE_SETTERS(BIND_LIST)
    BIND(gpu_ws_set_local_viewport_state_gate)
    BIND(gpu_ws_set_gameplay_state_gate)
    BIND(psx_mod_netplay_profile_wants_negotiation)
    BIND(text_xlate_init)
    BIND(psx_idle_skip_set_host_writer)
    BIND(psx_idle_skip_set_store_tracker)
    BIND(psx_idle_skip_set_store_counter_sites)
    BIND(psx_build_idle_wait_configure)
    BIND(psx_projection_scale_load_config)
    BIND(psx_guest_cycle_scale_ram_gate_clear)
    BIND(psx_guest_cycle_scale_set_ram_reader)
    BIND(psx_guest_cycle_scale_ram_gate_add)
    BIND(psx_guest_cycle_scale_set)
    BIND(psx_guest_cycle_scale_config)
    BIND(gpu_ws_bg2d_configure)
    BIND(gpu_ws_set_nw_left_hud_packet_range)
    BIND(gpu_ws_set_nw_textured_edges)
    s.gpu_ws_set_signed_x_bound_sites = set_signed_x_bound;
    // Three lists with separate counts need a written-out adapter; each count is narrowed from
    // size_t to int.
    s.gpu_ws_set_explicit_cull_sites = [](const uint32_t *bias, size_t nbias, const uint32_t *slti, size_t nslti,
                                          const uint32_t *range, size_t nrange) {
        (void)gpu_ws_set_explicit_cull_sites(bias, (int)nbias, slti, (int)nslti, range, (int)nrange);
    };
    s.gpu_ws_set_branch_cull_sites = [](const uint32_t *bltz, size_t nbltz, const uint32_t *bgez, size_t nbgez,
                                        const uint32_t *keep, size_t nkeep) {
        (void)gpu_ws_set_branch_cull_sites(bltz, (int)nbltz, bgez, (int)nbgez, keep, (int)nkeep);
    };
    s.gpu_ws_set_clip_edge_x_load_sites = [](const uint32_t *sites, size_t n, uint32_t width) {
        (void)gpu_ws_set_clip_edge_x_load_sites(sites, (int)n, width);
    };
    s.gpu_ws_set_cull_keep_sites = set_cull_keep;
    s.gpu_ws_set_sxy_cull_sites = set_sxy;
    s.gpu_ws_set_packed_x_sites = set_packed_x;
    s.gpu_ws_set_masked_reject_sites = set_masked_reject;
    s.gpu_ws_set_cull_scale_sites = set_cull_scale;
    s.gpu_ws_set_angle_sites = set_angle;
    BIND(psx_draw_distance_set_clamp_sites)
    BIND(psx_mod_immediate_set_sites)
    s.gpu_ws_set_aspect_cone = set_aspect_cone;
    BIND(gpu_ws_set_auto_hooks)
    BIND(gpu_ws_set_cull_imms)
    BIND(psx_jogcon_ffb_set_player_enabled)
    BIND(game_options_configure)
#undef BIND
#undef BIND_LIST
    s.psx_precise_slice_init_from_env = [] { psx_precise_slice_init_from_env(); };
    return s;
}

}  // namespace

const HostTitleSetters &host_title_setters_default(void) {
    // A function-local static is initialised once, on the first call, even with several threads.
    // The returned reference stays valid for the rest of the run.
    static const HostTitleSetters s = make_default();
    return s;
}
