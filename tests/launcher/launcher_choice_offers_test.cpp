// A choice the host does not offer stays as it is; an offered one moves. One table over the
// toggles and setters, then the list-driven cyclers and labels.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "launcher_choices.h"

namespace {

// Checks how the launcher's choices react to what the host offers. Each table row names an offer
// flag, a settings field and an action; the test builds a fresh model with the flag off and then
// on, puts the field at a start value, runs the action and looks at the field. The list tests then
// use one model each and step through it, so later checks there depend on the state earlier calls
// left.
struct OfferCase {
    const char *name;
    int32_t ZorvekLauncherCGameInfo::*offer;  // null: always offered
    int32_t ZorvekLauncherCSettings::*field;
    // A plain function pointer, so the lambdas made by ACT cannot capture anything and work on the
    // model they are given.
    void (*act)(LauncherModel *);
    // The want value applies to the offered pass; in the other pass the field has to stay at from.
    int from, want;
};

class LauncherChoiceOffer : public ::testing::TestWithParam<OfferCase> {};

TEST_P(LauncherChoiceOffer, MovesOnlyWhenOffered) {
    const OfferCase &c = GetParam();
    for (int offered = 0; offered <= 1; offered++) {
        // A row without an offer flag has no unoffered state, so it runs once, with offered at 1.
        if (!c.offer && !offered) continue;
        ZorvekLauncherCGameInfo info{};
        info.system_name = "PLAYSTATION";
        // Member access binds tighter than .*, so this reads as info.*(c.offer).
        if (c.offer) info.*c.offer = offered;
        auto m = std::make_unique<LauncherModel>();
        launcher_model_init(m.get(), nullptr, &info, nullptr);
        // Set after init, which would otherwise decide the start value.
        m->settings.*c.field = c.from;
        c.act(m.get());
        EXPECT_EQ(m->settings.*c.field, offered ? c.want : c.from) << (offered ? "offered" : "not offered");
    }
}

// Commas inside the call's own parentheses do not split the macro argument, so a call with two
// arguments still counts as one expr.
#define ACT(expr) [](LauncherModel *m) { expr; }
// Out-of-range values are not all treated alike. Vsync 4 is ignored and leaves 1, while screen
// kind 9 is cut to 3, fullscreen 7 to 2, and a scanline strength of 0 is raised to 1. Cycling
// wraps: the FMV filter goes from 4 to 1, the screen kind from 3 to 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, LauncherChoiceOffer,
    ::testing::Values(
        OfferCase{"integer_scale", &ZorvekLauncherCGameInfo::integer_scale_offered, &ZorvekLauncherCSettings::integer_scale, ACT(launcher_model_toggle_integer_scale(m)), 0, 1},
        OfferCase{"widescreen", &ZorvekLauncherCGameInfo::widescreen_offered, &ZorvekLauncherCSettings::widescreen, ACT(launcher_model_toggle_widescreen(m)), 1, 0},
        OfferCase{"adaptive", &ZorvekLauncherCGameInfo::adaptive_view_offered, &ZorvekLauncherCSettings::adaptive_view, ACT(launcher_model_toggle_adaptive_view(m)), 0, 1},
        OfferCase{"affine", &ZorvekLauncherCGameInfo::affine_filter_offered, &ZorvekLauncherCSettings::affine_filter, ACT(launcher_model_toggle_affine_filter(m)), 0, 1},
        OfferCase{"frame_blend", &ZorvekLauncherCGameInfo::frame_blend_offered, &ZorvekLauncherCSettings::frame_blend, ACT(launcher_model_toggle_frame_blend(m)), 0, 1},
        OfferCase{"hdpack", &ZorvekLauncherCGameInfo::hdpack_offered, &ZorvekLauncherCSettings::hdpack, ACT(launcher_model_toggle_hdpack(m)), 0, 1},
        OfferCase{"vsync_toggle", &ZorvekLauncherCGameInfo::vsync_offered, &ZorvekLauncherCSettings::vsync, ACT(launcher_model_toggle_vsync(m)), 3, 2},
        OfferCase{"vsync_set", &ZorvekLauncherCGameInfo::vsync_offered, &ZorvekLauncherCSettings::vsync, ACT(launcher_model_set_vsync(m, 3)), 1, 3},
        OfferCase{"vsync_set_out_of_range", &ZorvekLauncherCGameInfo::vsync_offered, &ZorvekLauncherCSettings::vsync, ACT(launcher_model_set_vsync(m, 4)), 1, 1},
        OfferCase{"fmv_filter", &ZorvekLauncherCGameInfo::fmv_filter_offered, &ZorvekLauncherCSettings::fmv_filter, ACT(launcher_model_cycle_fmv_filter(m)), 4, 1},
        OfferCase{"screen_kind_set", &ZorvekLauncherCGameInfo::screen_kind_offered, &ZorvekLauncherCSettings::screen_kind, ACT(launcher_model_set_screen_kind(m, 9)), 0, 3},
        OfferCase{"scanline_pct", &ZorvekLauncherCGameInfo::scanlines_offered, &ZorvekLauncherCSettings::scanline_pct, ACT(launcher_model_set_scanline_strength_pct(m, 0)), 40, 1},
        OfferCase{"renderer_toggle_plain", nullptr, &ZorvekLauncherCSettings::renderer, ACT(launcher_model_toggle_renderer(m)), 1, 0},
        OfferCase{"spu_hq", nullptr, &ZorvekLauncherCSettings::spu_hq, ACT(launcher_model_toggle_spu_hq(m)), 0, 1},
        OfferCase{"skip_fmv", nullptr, &ZorvekLauncherCSettings::skip_fmv, ACT(launcher_model_toggle_skip_fmv(m)), 1, 0},
        OfferCase{"turbo_loads", nullptr, &ZorvekLauncherCSettings::turbo_loads, ACT(launcher_model_toggle_turbo_loads(m)), 0, 1},
        OfferCase{"frame_interp", nullptr, &ZorvekLauncherCSettings::frame_interp, ACT(launcher_model_toggle_frame_interp(m)), 0, 1},
        OfferCase{"fullscreen_toggle", nullptr, &ZorvekLauncherCSettings::fullscreen, ACT(launcher_model_toggle_fullscreen(m)), 2, 0},
        OfferCase{"fullscreen_set", nullptr, &ZorvekLauncherCSettings::fullscreen, ACT(launcher_model_set_fullscreen(m, 7)), 0, 2},
        OfferCase{"screen_kind_cycle", nullptr, &ZorvekLauncherCSettings::screen_kind, ACT(launcher_model_cycle_screen_kind(m)), 3, 0}),
    [](const auto &i) { return std::string(i.param.name); });
#undef ACT

TEST(LauncherChoiceLists, HostListsDriveCyclersAndLabels) {
    const char *const layouts[] = {"Single", "Split"};
    // The null is counted in language_count, so cycling really reaches it.
    const char *const languages[] = {"English", "Deutsch", nullptr};
    const char *const ids[] = {"software", "opengl"};
    const char *const labels[] = {"", "OpenGL (Recommended)"};
    const char *const tf_labels[] = {"Nearest", "Bilinear"};
    const int32_t tf_values[] = {0, 1};
    const char *const res_labels[] = {"Native", "2x"};
    // The values differ from their indexes, which lets the checks below tell an index from a
    // stored value.
    const int32_t res_values[] = {1, 2};
    ZorvekLauncherCGameInfo info{};
    info.display_layouts = layouts;
    info.display_layout_count = 2;
    info.languages = languages;
    info.language_count = 3;
    info.renderer_offered = 1;
    info.renderer_ids = ids;
    info.renderer_labels = labels;
    info.renderer_count = 2;
    info.renderer_note = "Vulkan needs a restart";
    info.texture_filter_labels = tf_labels;
    info.texture_filter_values = tf_values;
    info.texture_filter_count = 2;
    info.internal_resolution_offered = 1;
    info.internal_resolution_labels = res_labels;
    info.internal_resolution_values = res_values;
    info.internal_resolution_count = 2;
    info.internal_resolution_note = "higher costs more";
    info.render_pipeline_offered = 1;
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &info, nullptr);
    LauncherModel *p = m.get();

    EXPECT_STREQ(launcher_model_display_layout_label(p), "Single");
    launcher_model_cycle_display_layout(p);
    EXPECT_STREQ(launcher_model_display_layout_label(p), "Split");
    // Only two layouts are listed, so the second step wraps back to the first.
    launcher_model_cycle_display_layout(p);
    EXPECT_STREQ(launcher_model_display_layout_label(p), "Single");
    EXPECT_STREQ(launcher_model_display_layout_label(nullptr), "Default");

    launcher_model_cycle_language(p);
    EXPECT_STREQ(launcher_model_language_label(p), "Deutsch");
    launcher_model_cycle_language(p);
    EXPECT_STREQ(launcher_model_language_label(p), "") << "a null entry reads empty";

    EXPECT_EQ(launcher_model_renderer_offered(p), 1);
    EXPECT_EQ(launcher_model_renderer_count(p), 2);
    EXPECT_STREQ(launcher_model_renderer_label_at(p, 0), "software") << "an empty label shows the id";
    EXPECT_STREQ(launcher_model_renderer_label_at(p, 1), "OpenGL (Recommended)");
    EXPECT_STREQ(launcher_model_renderer_label_at(p, 2), "");
    EXPECT_STREQ(launcher_model_renderer_note(p), "Vulkan needs a restart");
    // Setting by id updates the numeric index as well: "opengl" is entry 1 of the list, so
    // renderer becomes 1.
    launcher_model_set_renderer_id(p, "opengl");
    EXPECT_EQ(p->settings.renderer, 1);
    EXPECT_STREQ(launcher_model_renderer_id(p), "opengl");
    launcher_model_set_renderer_id(p, "metal");
    EXPECT_EQ(p->settings.renderer, 1) << "an unknown id changes nothing";
    EXPECT_EQ(launcher_model_render_pipeline_offered(p), 1);
    EXPECT_EQ(launcher_model_render_pipeline_children_enabled(p), 0);
    // An offered pipeline is not enough for the child options; they open only once render_thread
    // is on.
    p->settings.render_thread = 1;
    EXPECT_EQ(launcher_model_render_pipeline_children_enabled(p), 1);
    // Goes from entry 1 back to 0 and has to carry renderer_id along, or the index and the id
    // would name different renderers.
    launcher_model_toggle_renderer(p);
    EXPECT_STREQ(p->settings.renderer_id, "software");
    EXPECT_EQ(launcher_model_render_pipeline_offered(p), 0) << "only with the OpenGL renderer";

    EXPECT_STREQ(launcher_model_texture_filter_label(p), "Nearest");
    p->settings.texture_filter = 7;
    EXPECT_STREQ(launcher_model_texture_filter_label(p), "Nearest") << "an unlisted value shows the first label";
    // Normalising gives 0, the value of the first listed filter, in line with the label shown.
    EXPECT_EQ(launcher_model_normalize_texture_filter(p, 7), 0);

    EXPECT_EQ(launcher_model_internal_resolution_offered(p), 1);
    EXPECT_EQ(launcher_model_internal_resolution_count(p), 2);
    // The argument is a list index: entry 1 holds the value 2, which is stored and labelled "2x".
    launcher_model_set_internal_resolution(p, 1);
    EXPECT_STREQ(launcher_model_internal_resolution_label(p), "2x");
    // Index 5 is past the two entries, so the value 2 from before stays.
    launcher_model_set_internal_resolution(p, 5);
    EXPECT_EQ(p->settings.internal_resolution, 2);
    EXPECT_STREQ(launcher_model_internal_resolution_label_at(p, -1), "");
    EXPECT_STREQ(launcher_model_internal_resolution_note(p), "higher costs more");

    EXPECT_STREQ(launcher_model_fmv_filter_label(p), "Bicubic");
    p->settings.fmv_filter = 3;
    EXPECT_STREQ(launcher_model_fmv_filter_label(p), "Sharp");

    launcher_model_set_audio_device(p, "USB Headset");
    EXPECT_STREQ(launcher_model_audio_device_label(p), "USB Headset");
    // A null path is taken as an empty one.
    launcher_model_set_hdpack_dir(p, nullptr);
    EXPECT_STREQ(p->settings.hdpack_dir, "");
    launcher_model_skip_cancel(p);
    EXPECT_EQ(p->skip_confirm_pending, 0);
    // No settings were passed to init, so 50 is the model's own starting strength.
    EXPECT_EQ(launcher_model_scanline_strength_pct(p), 50);
    EXPECT_EQ(launcher_model_screen_kind_count(p), 4);
    // An index below the range still gives a name here, whereas the resolution label at -1 is
    // empty.
    EXPECT_STREQ(launcher_model_screen_kind_name(p, -2), "Raw");
}

TEST(LauncherChoiceLists, PageStateOperations) {
    ZorvekLauncherCSettings defaults{};
    ZorvekLauncherCGameInfo info{};
    info.system_name = "PLAYSTATION";
    info.player_count = 4;
    info.analog_allowed = 1;
    info.settings_defaults = &defaults;
    info.shader_offered = 1;
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &info, nullptr);
    LauncherModel *p = m.get();
    // Player 11 is cut to index 7, the eighth player, although this host reports four players.
    launcher_model_open_config(p, 11);
    EXPECT_EQ(p->view, LAUNCHER_VIEW_CONTROLLER);
    EXPECT_EQ(p->selected_player, 7);
    // The request only opens a confirmation, and cancelling closes it.
    launcher_model_request_restore_defaults(p);
    launcher_model_cancel_restore_defaults(p);
    EXPECT_EQ(p->restore_confirm_open, 0);
    launcher_model_set_shader_path(p, "x.glsl");
    launcher_model_clear_shader_path(p);
    EXPECT_STREQ(p->settings.shader_path, "");
    EXPECT_EQ(p->settings.renderer, 1) << "clearing keeps the renderer";
    // The first card starts out enabled, so one toggle turns it off.
    launcher_model_toggle_memcard(p, 0);
    EXPECT_EQ(p->settings.memcard_enabled[0], 0);
    launcher_model_toggle_memcard(p, 2);
    EXPECT_EQ(launcher_model_multitap_enabled(p), 0);
    launcher_model_toggle_multitap(p);
    EXPECT_EQ(launcher_model_multitap_enabled(p), 1);
    // Multitap is already on and analog_allowed is set when this toggle is made.
    launcher_model_toggle_multitap_analog(p);
    EXPECT_EQ(launcher_model_multitap_analog_enabled(p), 1);
}

}  // namespace
