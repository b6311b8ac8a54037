// The settings pages' choices: value orders, clamps and labels, as the pages see them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher_choices.h"
#include "launcher_fakes.h"

namespace {

// A model over a host record the case fills; the settings start zeroed.
struct Host {
    // Value-initialised, so each offer flag is 0 and each pointer null until a case sets it. Cases
    // fill the record before calling init, because init is handed it together with the settings.
    ZorvekLauncherCGameInfo info{};
    std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
    // Can be called again on the same Host: the returned pointer stays the same while the model is
    // set up afresh from the settings passed in.
    LauncherModel *init(const ZorvekLauncherCSettings *s = nullptr) {
        launcher_model_init(m.get(), s, &info, nullptr);
        return m.get();
    }
};

// Returns steps + 1 labels, because the label is read once before the first cycle. Each is copied
// into a string, so a later label call cannot change those already collected.
std::vector<std::string> walk(LauncherModel *m, void (*cycle)(LauncherModel *), const char *(*label)(const LauncherModel *),
                              int steps) {
    std::vector<std::string> seen{label(m)};
    for (int i = 0; i < steps; i++) {
        cycle(m);
        seen.emplace_back(label(m));
    }
    return seen;
}

using Labels = std::vector<std::string>;

TEST(LauncherDisplayChoices, ScaleClampsAndCycles) {
    Host h;
    LauncherModel *m = h.init();
    // Pairs of requested and stored scale. The range is 1 to 6, so 9 is held at 6, both 0 and -5
    // are raised to 1, and 4 passes through unchanged.
    const int sets[][2] = {{0, 1}, {9, 6}, {-5, 1}, {4, 4}};
    for (const auto &c : sets) {
        launcher_model_set_scale(m, c[0]);
        EXPECT_EQ(m->settings.scale, c[1]) << c[0];
    }
    // Written straight into the settings to get past the clamp. From the top value 6 the cycle
    // wraps to 1; from an out-of-range 0 it steps to 1 and then to 2.
    m->settings.scale = 6;
    EXPECT_EQ(launcher_model_cycle_scale(m), 1);
    m->settings.scale = 0;
    EXPECT_EQ(launcher_model_cycle_scale(m), 1);
    EXPECT_EQ(launcher_model_cycle_scale(m), 2);
    EXPECT_STREQ(launcher_model_scale_label(m), "2x");
    // A null model is accepted here and reads as the lowest scale.
    EXPECT_STREQ(launcher_model_scale_label(nullptr), "1x");
}

TEST(LauncherDisplayChoices, ScalingFilterOrderNeedsTheSharpOffer) {
    Host h;
    h.info.sharp_fractional_offered = 1;
    LauncherModel *m = h.init();
    // Three steps come back to the start, so the circle has exactly these three filters when the
    // sharp one is offered.
    EXPECT_EQ(walk(m, launcher_model_cycle_scaling_filter, launcher_model_scaling_filter_label, 3),
              (Labels{"Nearest", "Linear", "Sharp fractional", "Nearest"}));
    // The walk ended on Nearest, so linear is off at this point. The toggle therefore turns it on,
    // and has to drop the sharp flag set here by hand.
    m->settings.sharp_fractional = 1;
    launcher_model_toggle_filter(m);
    EXPECT_EQ(m->settings.sharp_fractional, 0) << "linear on clears sharp fractional";
    // Without the offer, one cycle from the zeroed settings still reads Nearest, where the same
    // step on the first host moved on to Linear.
    Host plain;
    LauncherModel *p = plain.init();
    launcher_model_cycle_scaling_filter(p);
    EXPECT_STREQ(launcher_model_scaling_filter_label(p), "Nearest");
}

// One host set-up and the labels its view cycle should show. The number of labels in want also
// fixes how many steps the test takes, so it must include the starting label and the return to it.
struct ViewCase {
    const char *name;
    // In mask, bit 1 stands for 16:9 and bit 2 for 21:9. The native 4:3 view is expected first in
    // both mask cases although bit 0 is clear.
    int mask, adaptive, widescreen;
    const char *const *names;
    int name_count;
    Labels want;
};

// Has static storage, since the ViewCase that points at it is held by the test registry until the
// case runs.
const char *const kTwoNames[] = {"Full", "Cinema"};

class LauncherViewMode : public ::testing::TestWithParam<ViewCase> {};

TEST_P(LauncherViewMode, CycleWalksEveryOfferedView) {
    const ViewCase &c = GetParam();
    Host h;
    h.info.aspect_mask = c.mask;
    h.info.adaptive_view_offered = c.adaptive;
    h.info.widescreen_offered = c.widescreen;
    h.info.aspect_names = c.names;
    h.info.aspect_name_count = c.name_count;
    LauncherModel *m = h.init();
    // One step fewer than there are labels, because walk records the start as well: the five
    // labels of mask_110 take four steps.
    EXPECT_EQ(walk(m, launcher_model_cycle_view_mode, launcher_model_view_mode_label, (int)c.want.size() - 1), c.want);
}

// Covers the three sources of view names: an aspect mask, the plain widescreen pair when the mask
// is 0, and the host's own names. Adaptive comes last in each case that offers it. The closing
// function turns name into the test's suffix, so names must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, LauncherViewMode,
    ::testing::Values(
        ViewCase{"mask_110", 0b110, 1, 0, nullptr, 0,
                 {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)", "Adaptive", "4:3 (Native)"}},
        ViewCase{"mask_100", 0b100, 1, 0, nullptr, 0, {"4:3 (Native)", "21:9 (Ultrawide)", "Adaptive", "4:3 (Native)"}},
        ViewCase{"plain_no_adaptive", 0, 0, 1, nullptr, 0, {"Native", "16:9 fixed", "Native"}},
        ViewCase{"plain_adaptive", 0, 1, 1, nullptr, 0, {"Native", "16:9 fixed", "Adaptive", "Native"}},
        ViewCase{"names", 0, 1, 0, kTwoNames, 2, {"Full", "Cinema", "Adaptive", "Full"}}),
    [](const auto &i) { return std::string(i.param.name); });

// With adaptive view and fullscreen both on, cycling the aspect must change nothing. Clearing
// fullscreen alone releases it, and the next step goes from 0 to 1, the 16:9 bit of the mask.
TEST(LauncherDisplayChoices, AspectHoldsWhileAdaptiveFullscreen) {
    Host h;
    h.info.aspect_mask = 0b110;
    h.info.adaptive_view_offered = 1;
    ZorvekLauncherCSettings s{};
    s.adaptive_view = 1;
    s.fullscreen = 1;
    LauncherModel *m = h.init(&s);
    launcher_model_cycle_aspect(m);
    EXPECT_EQ(m->settings.aspect, 0);
    m->settings.fullscreen = 0;
    launcher_model_cycle_aspect(m);
    EXPECT_EQ(m->settings.aspect, 1);
    EXPECT_STREQ(launcher_model_aspect_label(m), "16:9 (Widescreen)");
}

TEST(LauncherDisplayChoices, WindowSizeLabelFollowsTheAspect) {
    Host h;
    LauncherModel *m = h.init();
    struct Case { int width, aspect; const char *want; };
    // The height follows from the width and the aspect, rounded down: 960 * 9 / 21 = 411.4 gives
    // 411, 1280 * 9 / 16 = 720, and 1920 * 3 / 4 = 1440. A width of 0 reads as 960, and aspect -1
    // is treated like 0, so 1600 gives 1200.
    const Case cases[] = {{0, 2, "960 \u00d7 411"}, {1280, 1, "1280 \u00d7 720"}, {1920, 0, "1920 \u00d7 1440"},
                          {1600, -1, "1600 \u00d7 1200"}};
    for (const Case &c : cases) {
        m->settings.window_width = c.width;
        m->settings.aspect = c.aspect;
        EXPECT_STREQ(launcher_model_window_size_label(m), c.want);
    }
    // 1000 is not one of the offered widths. The cycle moves to 1280 rather than starting over,
    // and continues from there to 1600.
    m->settings.window_width = 1000;
    EXPECT_EQ(launcher_model_cycle_window_size(m), 1280);
    EXPECT_EQ(launcher_model_cycle_window_size(m), 1600);
}

TEST(LauncherDisplayChoices, CellsOnlyWhereTheSystemHasThem) {
    Host psx;
    psx.info.system_name = "PLAYSTATION";
    LauncherModel *m = psx.init();
    m->settings.ws_cells = 5;
    // On this system the call returns 0 and leaves the stored 5 alone, so its result must not be
    // taken for the current setting.
    EXPECT_EQ(launcher_model_ws_cells_delta(m, -20), 0);
    EXPECT_EQ(m->settings.ws_cells, 5);
    Host genesis;
    genesis.info.system_name = "SEGA GENESIS";
    LauncherModel *g = genesis.init();
    g->settings.ws_cells = 0;
    // 0 - 20 is held at the lower limit of 1, which is both returned and shown by the label. The
    // label keeps the plural for one cell.
    EXPECT_EQ(launcher_model_ws_cells_delta(g, -20), 1);
    EXPECT_STREQ(launcher_model_ws_cells_label(g), "1 cells");
}

TEST(LauncherDisplayChoices, ScanlinesShaderAndScreenKind) {
    const char *const ids[] = {"soft"};
    Host h;
    h.info.scanlines_offered = 1;
    h.info.shader_offered = 1;
    h.info.renderer_ids = ids;
    h.info.renderer_count = 1;
    LauncherModel *m = h.init();
    // Turning scanlines on with a stored strength of 0 fills in 50. The later part switches them
    // off, stores 30 and switches them on again: a strength that is already set must survive the
    // toggle.
    launcher_model_toggle_scanlines(m);
    EXPECT_EQ(m->settings.scanline_pct, 50);
    launcher_model_toggle_scanlines(m);
    m->settings.scanline_pct = 30;
    launcher_model_toggle_scanlines(m);
    EXPECT_EQ(m->settings.scanline_pct, 30);
    // Filled in first so that the empty id checked below shows the shader call cleared it.
    // Choosing a shader also moves renderer to 1 and video_mode to 2.
    std::strcpy(m->settings.renderer_id, "soft");
    launcher_model_set_shader_path(m, "crt.glsl");
    EXPECT_EQ(m->settings.renderer, 1);
    EXPECT_EQ(m->settings.video_mode, 2);
    EXPECT_STREQ(m->settings.renderer_id, "") << "a single renderer id gives the empty id";
    m->settings.screen_kind = 7;
    EXPECT_STREQ(launcher_model_screen_kind_label(m), "Trinitron");
}

// Collects what emit receives. It sits at namespace scope because emit is a plain function and the
// case passes null as its user pointer, so the list must be cleared before each use.
std::vector<std::string> s_emitted;
// Builds the string from pointer and length, so the label needs no terminator at that length.
void emit(const char *label, void *, int length) { s_emitted.emplace_back(label, (size_t)length); }

TEST(LauncherDisplayChoices, EachCycleLabelLeavesTheModelAlone) {
    Host h;
    LauncherModel *m = h.init();
    // A full copy taken before the call, as the baseline for the byte comparison. The walk has to
    // cycle through the settings to find the labels, yet must leave no trace in the caller's
    // model.
    auto before = std::make_unique<LauncherModel>(*m);
    s_emitted.clear();
    // The count is the number of labels emitted. Each value appears once: the walk stops before it
    // would emit the starting Off again.
    EXPECT_EQ(launcher_model_each_cycle_label(m, [](LauncherModel *x) { launcher_model_cycle_fullscreen(x); },
                                              launcher_model_fullscreen_label, emit, nullptr),
              3);
    EXPECT_EQ(s_emitted, (Labels{"Off", "Borderless", "Exclusive"}));
    EXPECT_EQ(std::memcmp(before.get(), m, sizeof *m), 0) << "the model is byte-identical";
    // With no cycle function there is nothing to walk, and the result is 0.
    EXPECT_EQ(launcher_model_each_cycle_label(m, nullptr, launcher_model_fullscreen_label, emit, nullptr), 0);
}

TEST(LauncherRendererChoices, SettlingAgainstTheHostLists) {
    const char *const ids[] = {"software", "opengl", "vulkan"};
    Host h;
    h.info.renderer_offered = 1;
    h.info.renderer_ids = ids;
    h.info.renderer_count = 3;
    ZorvekLauncherCSettings s{};
    // The id decides the index: renderer is left at 0 in s, yet the model ends on 2, the place of
    // this id in the host's list.
    std::strcpy(s.renderer_id, "vulkan");
    LauncherModel *m = h.init(&s);
    EXPECT_EQ(m->settings.renderer, 2);
    EXPECT_STREQ(m->settings.renderer_id, "vulkan");
    // An id the host does not list falls back to entry 0, and the stored id is rewritten to match,
    // so index and id agree after init.
    std::strcpy(s.renderer_id, "metal");
    m = h.init(&s);
    EXPECT_EQ(m->settings.renderer, 0);
    EXPECT_STREQ(m->settings.renderer_id, "software");
    launcher_model_set_renderer(m, -3);
    EXPECT_EQ(m->settings.renderer, 0);

    // With labels but no ids, the index itself is settled: 5 is beyond a list of two and is held
    // at the last entry, 1.
    const char *const labels[] = {"Software", "OpenGL (Recommended)"};
    Host l;
    l.info.renderer_offered = 1;
    l.info.renderer_labels = labels;
    l.info.renderer_count = 2;
    // Clears the id left over from the first part as well as the other fields, so that the index
    // is all this host has to go on.
    s = {};
    s.renderer = 5;
    EXPECT_EQ(l.init(&s)->settings.renderer, 1);

    // With neither ids nor labels the built-in names apply and the index is held to 0 or 1, so 7
    // becomes 1. Setting a renderer here also empties the stored id, as there is no list to take
    // one from.
    Host none;
    none.info.renderer_offered = 1;
    s.renderer = 7;
    LauncherModel *n = none.init(&s);
    EXPECT_EQ(n->settings.renderer, 1);
    EXPECT_STREQ(launcher_model_renderer_label(n), "OpenGL");
    std::strcpy(n->settings.renderer_id, "x");
    launcher_model_set_renderer(n, -3);
    EXPECT_EQ(n->settings.renderer, 0);
    EXPECT_STREQ(n->settings.renderer_id, "");
}

TEST(LauncherRendererChoices, ShortListsCycleAndLabel) {
    Host h;
    h.info.vsync_offered = 1;
    LauncherModel *m = h.init();
    // field points into the settings of the one model m, so the rows are valid for that model
    // alone. Cycles whose result is not used directly are wrapped in a lambda that reads the field
    // back, which gives all rows one function type.
    struct Case { const char *name; int *field; int from; int (*cycle)(LauncherModel *); int want; const char *(*label)(const LauncherModel *); const char *want_label; };
    // Starting values include ones at the end of a list and ones outside it. For example
    // supersampling 4 wraps to 1, a vsync of 0 goes to 2 (Off), and an interp_fps of 240 wraps to
    // 0, which reads as the display's own rate.
    const Case cases[] = {
        {"vsync_0", &m->settings.vsync, 0, [](LauncherModel *x) { launcher_model_cycle_vsync(x); return x->settings.vsync; }, 2, launcher_model_vsync_label, "Off"},
        {"vsync_3", &m->settings.vsync, 3, [](LauncherModel *x) { launcher_model_cycle_vsync(x); return x->settings.vsync; }, 1, launcher_model_vsync_label, "On"},
        {"ss_0", &m->settings.supersampling, 0, launcher_model_cycle_supersampling, 2, launcher_model_supersampling_label, "2x"},
        {"ss_4", &m->settings.supersampling, 4, launcher_model_cycle_supersampling, 1, launcher_model_supersampling_label, "1x"},
        {"aa_3", &m->settings.aa_samples, 3, launcher_model_cycle_aa, 0, launcher_model_aa_label, "Off"},
        {"fps_60", &m->settings.interp_fps, 60, [](LauncherModel *x) { launcher_model_cycle_interp_fps(x); return x->settings.interp_fps; }, 90, launcher_model_interp_fps_label, "90 fps"},
        {"fps_240", &m->settings.interp_fps, 240, [](LauncherModel *x) { launcher_model_cycle_interp_fps(x); return x->settings.interp_fps; }, 0, launcher_model_interp_fps_label, "Display refresh"},
    };
    // Rows share the model, but each writes its own starting value first, so their order does not
    // matter. The label is read after the cycle and so describes the new value.
    for (const Case &c : cases) {
        *c.field = c.from;
        EXPECT_EQ(c.cycle(m), c.want) << c.name;
        EXPECT_STREQ(c.label(m), c.want_label) << c.name;
    }
    // Labels accept values the cycle would not produce: 7 reads as the top supersampling step, and
    // 3 samples read as On.
    m->settings.supersampling = 7;
    EXPECT_STREQ(launcher_model_supersampling_label(m), "4x");
    m->settings.aa_samples = 3;
    EXPECT_STREQ(launcher_model_aa_label(m), "On");
}

TEST(LauncherRendererChoices, ResolutionTextureFilterAndRunAhead) {
    const char *const res_labels[] = {"1x", "2x", "4x"};
    // Matched by position with res_labels: the setting stores the value, not the index, so index 2
    // is stored as 4.
    const int32_t res_values[] = {1, 2, 4};
    const char *const tf_labels[] = {"Nearest", "Bilinear", "xBR"};
    const int32_t tf_values[] = {0, 1, 2};
    Host h;
    h.info.internal_resolution_offered = 1;
    h.info.internal_resolution_labels = res_labels;
    h.info.internal_resolution_values = res_values;
    h.info.internal_resolution_count = 3;
    h.info.texture_filter_labels = tf_labels;
    h.info.texture_filter_values = tf_values;
    h.info.texture_filter_count = 3;
    h.info.run_ahead_offered = 1;
    ZorvekLauncherCSettings s{};
    s.internal_resolution = 3;
    LauncherModel *m = h.init(&s);
    EXPECT_EQ(m->settings.internal_resolution, 1) << "settled on the first value";
    // Written after init, so nothing settles it. A value that is missing from the list gives index
    // -1 and an empty label instead of the first entry.
    m->settings.internal_resolution = 3;
    EXPECT_EQ(launcher_model_internal_resolution_index(m), -1);
    EXPECT_STREQ(launcher_model_internal_resolution_label(m), "");
    // 2 is the last value and wraps to the first. 5 is not in the list and lands on the first as
    // well.
    m->settings.texture_filter = 2;
    EXPECT_EQ(launcher_model_toggle_texture_filter(m), 0);
    m->settings.texture_filter = 5;
    EXPECT_EQ(launcher_model_toggle_texture_filter(m), 0);
    launcher_model_set_run_ahead(m, 9);
    EXPECT_EQ(m->settings.run_ahead, 4);
    // Without the offer the same request for 9 leaves 0, where the offering host above stored its
    // upper limit of 4.
    Host off;
    LauncherModel *o = off.init();
    launcher_model_set_run_ahead(o, 9);
    EXPECT_EQ(o->settings.run_ahead, 0);
}

TEST(LauncherRendererChoices, VsyncForcedOffNamesTheFirstEnabledFeature) {
    // The row for a differs from the other two numerically in its fifth value, 0 instead of 1, and
    // is passed over. Both b and c qualify, and the earlier one is named.
    FakeModProvider mods({{"pkg", "a", "Quiet", 0, 0, 1}, {"pkg", "b", "", 0, 1, 1}, {"pkg", "c", "Late", 0, 1, 1}});
    Host h;
    h.info.mods = &mods.table;
    LauncherModel *m = h.init();
    EXPECT_STREQ(launcher_model_vsync_forced_off_by(m), "b") << "the id stands in for an empty name";
    Host none;
    // With no mod table the answer is null, not an empty string, so a page can test the pointer.
    EXPECT_EQ(launcher_model_vsync_forced_off_by(none.init()), nullptr);
}

TEST(LauncherOtherChoices, AudioRewindAndSwitches) {
    Host h;
    h.info.rewind_offered = 1;
    LauncherModel *m = h.init();
    m->settings.audio_rate = 22050;
    EXPECT_EQ(launcher_model_cycle_freq(m), 32000);
    // A rate outside the list is shown as it is stored, and the next cycle brings it back to a
    // listed one.
    m->settings.audio_rate = 32040;
    EXPECT_STREQ(launcher_model_freq_label(m), "32040 Hz");
    EXPECT_EQ(launcher_model_cycle_freq(m), 32000);
    // 40 + 250 is held at 100 and 40 - 50 at 0. The volume is set back to 40 in between because
    // the first call stores its result.
    m->settings.volume = 40;
    EXPECT_EQ(launcher_model_volume_delta(m, 250), 100);
    m->settings.volume = 40;
    EXPECT_EQ(launcher_model_volume_delta(m, -50), 0);
    EXPECT_STREQ(launcher_model_audio_device_label(m), "(system default)");
    // The label and the cycle agree on how to read an unlisted depth: 75 counts as 50, so the next
    // step is 100. In the same way an interval of 2 counts as 15 and goes on to 30, then wraps to
    // 1.
    m->settings.rewind_depth = 75;
    EXPECT_STREQ(launcher_model_rewind_depth_label(m), "50");
    launcher_model_cycle_rewind_depth(m);
    EXPECT_EQ(m->settings.rewind_depth, 100);
    m->settings.rewind_interval = 2;
    EXPECT_STREQ(launcher_model_rewind_interval_label(m), "15");
    launcher_model_cycle_rewind_interval(m);
    EXPECT_EQ(m->settings.rewind_interval, 30);
    EXPECT_STREQ(launcher_model_rewind_interval_label(m), "30");
    launcher_model_cycle_rewind_interval(m);
    EXPECT_EQ(m->settings.rewind_interval, 1);

    Host off;
    LauncherModel *o = off.init();
    // A copy, not a reference; otherwise the comparison after the three calls would set the
    // settings against themselves.
    const ZorvekLauncherCSettings before = o->settings;
    launcher_model_cycle_rewind_depth(o);
    launcher_model_cycle_rewind_interval(o);
    launcher_model_toggle_rewind_enabled(o);
    EXPECT_EQ(std::memcmp(&before, &o->settings, sizeof before), 0) << "rewind not offered";
}

TEST(LauncherOtherChoices, DeadzoneCyclesPlayersOneAndTwo) {
    Host h;
    LauncherModel *m = h.init();
    // Pairs of player one's value and the result. Steps are multiples of 5 up to 50: 47 goes to
    // 50, 50 wraps to 0, and -3 counts as 0 and goes to 5. Player two's entry is never set here
    // and must follow.
    const int cases[][2] = {{47, 50}, {50, 0}, {-3, 5}};
    for (const auto &c : cases) {
        m->settings.deadzone_pct[0] = c[0];
        EXPECT_EQ(launcher_model_cycle_deadzone_pct(m), c[1]) << c[0];
        EXPECT_EQ(m->settings.deadzone_pct[1], c[1]);
    }
    // The label holds an oversized value at the top of the range without a cycle being needed.
    m->settings.deadzone_pct[0] = 80;
    EXPECT_STREQ(launcher_model_deadzone_pct_label(m), "50%");
}

TEST(LauncherOtherChoices, SkipLauncherNeedsAConfirmation) {
    Host h;
    LauncherModel *m = h.init();
    // A result of 0 means the setting has not changed. Turning it on leaves a pending question,
    // and asking again does not count as the answer; launcher_model_skip_confirm does the change.
    EXPECT_EQ(launcher_model_request_skip_toggle(m), 0);
    EXPECT_EQ(m->skip_confirm_pending, 1);
    EXPECT_EQ(launcher_model_request_skip_toggle(m), 0);
    EXPECT_EQ(m->settings.skip_launcher, 0);
    launcher_model_skip_confirm(m);
    EXPECT_EQ(m->settings.skip_launcher, 1);
    // Turning it off again needs no confirmation: the call returns 1 and the setting is already
    // cleared.
    EXPECT_EQ(launcher_model_request_skip_toggle(m), 1);
    EXPECT_EQ(m->settings.skip_launcher, 0);
}

TEST(LauncherOtherChoices, FixedTexts) {
    EXPECT_STREQ(launcher_view_name(5), "Assist Tools");
    EXPECT_STREQ(launcher_view_name(8), "?");
    // The second argument selects a different wording for the same code. Searching for a fragment
    // leaves the rest of the sentence free to change.
    EXPECT_NE(std::strstr(launcher_model_relay_error_text("relay_unavailable", 0), "port forwarding"), nullptr);
    EXPECT_NE(std::strstr(launcher_model_relay_error_text("relay_unavailable", 1), "no connection to you"), nullptr);
    // Unknown and null codes both give null, so a caller has to check before showing the text.
    EXPECT_EQ(launcher_model_relay_error_text("bogus", 0), nullptr);
    EXPECT_EQ(launcher_model_relay_error_text(nullptr, 0), nullptr);
}

}  // namespace
