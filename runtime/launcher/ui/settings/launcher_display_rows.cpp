// The display panel's rows: a compact layout of the basic rows for systems without renderer and
// picture choices, else the full layout. Each row reads the model every frame and changes it only
// through the launcher_model_* calls.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "launcher_choices.h"
#include "launcher_i18n.h"
#include "launcher_pickers.h"
#include "launcher_settings_choices.h"
#include "launcher_settings_layout.h"
#include "launcher_settings_page.h"
#include "launcher_shader_presets.h"
#include "launcher_ui_widgets.h"

namespace {

const char *tr(const char *key) { return launcher_i18n_text(key); }
ImVec4 v4(const float c[4]) { return ImVec4(c[0], c[1], c[2], c[3]); }

// These English texts are also the keys that tip() hands to the translation lookup, so rewording
// one means changing its key in the translations too.
const char *const kTipRenderThread =
    "Draws on a separate thread so the game keeps running while a frame renders.\nTurn off if you see stutter "
    "or glitches. Applies at next launch.";
const char *const kTipPresentThread =
    "Shows finished frames from another thread so waiting for the display never stalls drawing.\nNeeds Render "
    "thread. Applies at next launch.";
const char *const kTipSmoothMotion =
    "Adds extra in-between frames up to your display's refresh rate, made from the camera.\nAdds up to one frame "
    "of delay. Needs Render thread. Applies at next launch.";
const char *const kTipFrameBlend =
    "Average each frame with the previous one.\nSteadies alternate-frame flicker transparency\n(thrusters, "
    "explosions) as a CRT would; costs a\nlittle motion ghosting.";
const char *const kTipVsync =
    "On: the swap waits for the panel — no tearing.\nOff: swap immediately — lowest display latency, may "
    "tear.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not run the game "
    "fast.";
const char *const kTipResolution =
    "Renders the game at this height, not an upscale.\nCost grows with the square of the scale.\nMatch display "
    "uses your monitor's full resolution.\nApplies when the game starts.\nAuto renders at your monitor's "
    "resolution and steps down\nwhen the game would miss frames, then back up.\nNetplay: your view only; other "
    "players are unaffected.";
const char *const kTipSupersampling =
    "Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): present quality via "
    "GPU FBO;\nCPU VRAM authority stays at 1x for snaps/digests.";
const char *const kTipScanlines =
    "Darkens the gaps between display lines for a CRT look.\nApplied at the console's own scanline pitch; "
    "cleanest when the\nwindow is at least twice the console's line count tall.";
const char *const kTipVsyncMode =
    "On: the swap waits for the panel — no tearing.\nOff: swap immediately — lowest display latency, may "
    "tear.\nAdaptive: vsync while the game keeps up, immediate when it drops below the refresh rate.\n\nThe "
    "runtime still paces frames to the console's own rate either way, so Off does not run the game fast.";
const char *const kTipRewind =
    "Preview earlier moments and continue from one (F8, or Select+R3).\nTurning rewind off clears the stored "
    "history.";
const char *const kTipRewindDepth =
    "How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nKeeping more history uses more "
    "memory.\nTakes effect on the next launch.";
const char *const kTipRewindInterval =
    "Frames between rewind snapshots (1 / 4 / 8 / 12 / 15 / 30).\nSmaller intervals give finer control when "
    "choosing a moment.\nTakes effect on the next launch.";
const char *const kTipRunAhead =
    "Emulate ahead and show a frame from the future, so\nthe game's own input lag is hidden. Each frame of "
    "depth\ncosts one extra emulated frame -- start at 1.\n\nLocal only: the runtime turns it off during "
    "netplay,\nwhere a peer's input cannot be predicted.";

// Declared here because both layouts call these rows before their definitions further down.
void row_fullscreen(LauncherModel *m, const LauncherUiTheme &t);
void row_window_scale(LauncherModel *m, const LauncherUiTheme &t);
void row_run_ahead(LauncherModel *m, const LauncherUiTheme &t);
void draw_aspect_row(LauncherModel *m, const LauncherUiTheme &t);
bool draw_vsync_overridden_row(LauncherModel *m, const LauncherUiTheme &t);

// Asks about the last item submitted, so it has to follow its widget directly. By default a
// disabled widget does not count as hovered; rows that can be greyed out pass AllowWhenDisabled to
// keep their tooltip.
void tip(const char *text, ImGuiHoveredFlags flags = ImGuiHoveredFlags_DelayNormal) {
    if (ImGui::IsItemHovered(flags)) ImGui::SetTooltip("%s", tr(text));
}

// A labelled checkbox at the right edge; true when clicked.
bool check_row(const LauncherUiTheme &t, const char *label, const char *id, bool on, float width = 0.0f) {
    // With no width given, the space reserved is one frame height, which is the side of ImGui's
    // square checkbox.
    row_label_right(label, t, width > 0.0f ? width : ImGui::GetFrameHeight());
    // The checkbox flips only this copy. The caller changes the setting on a true result, and the
    // next frame reads the box's state from the model again.
    bool v = on;
    const bool clicked = lui_checkbox(id, &v);
    return clicked;
}

// Measures every choice, not just the current one, so the combo keeps its width when another entry
// is picked.
template <size_t N>
float choices_w(const char *label, const LauncherUiTheme &t, const LuiChoice (&choices)[N]) {
    float widest = 0.0f;
    for (const LuiChoice &c : choices) settings_measure_label(c.label, &widest);
    return settings_fit_w(label, t, widest, true);
}

// A combo over fixed choices; the chosen value, or -1 without a choice this frame.
template <size_t N>
int choices_combo(const char *id, const char *preview, int current, const LuiChoice (&choices)[N]) {
    // Returns the value of the choice, not its position. Callers test for >= 0, so a table used
    // here must not contain negative values.
    int chosen = -1;
    const bool open = ImGui::BeginCombo(id, tr(preview));
    lui_item_log_last(id);
    // ImGui wants EndCombo() only after a BeginCombo() that returned true, hence the call inside
    // this block.
    if (open) {
        for (const LuiChoice &c : choices) {
            if (lui_selectable(tr(c.label), c.value == current)) chosen = c.value;
            lui_item_log_last(c.label);
        }
        ImGui::EndCombo();
    }
    return chosen;
}

// Drops the int result, so that functions returning one can be wrapped in the lambdas given to
// settings_cycle_row().
void cycle_void(LauncherModel *m, int (*fn)(LauncherModel *)) { fn(m); }

// Three linked switches. They are flipped directly in m->settings, not through a launcher_model
// call, so nothing else is updated by the click itself.
void row_render_pipeline(LauncherModel *m, const LauncherUiTheme &t) {
    if (!launcher_model_render_pipeline_offered(m)) return;
    ZorvekLauncherCSettings &s = m->settings;
    if (check_row(t, "Render thread", "##render_thread", s.render_thread != 0, 150.0f)) s.render_thread = s.render_thread ? 0 : 1;
    tip(kTipRenderThread);
    // Asked after the render thread row, so a click there enables or greys out the two rows below
    // in the same frame.
    const bool children = launcher_model_render_pipeline_children_enabled(m) != 0;
    // Greying out does not clear the two settings: they keep showing their stored values and come
    // back unchanged when the rows are enabled again.
    ImGui::BeginDisabled(!children);
    if (check_row(t, "Present thread", "##present_thread", s.present_thread != 0, 150.0f))
        s.present_thread = s.present_thread ? 0 : 1;
    tip(kTipPresentThread, ImGuiHoveredFlags_DelayNormal | ImGuiHoveredFlags_AllowWhenDisabled);
    if (check_row(t, "Smooth motion", "##frame_generation", s.frame_generation != 0, 150.0f))
        s.frame_generation = s.frame_generation ? 0 : 1;
    tip(kTipSmoothMotion, ImGuiHoveredFlags_DelayNormal | ImGuiHoveredFlags_AllowWhenDisabled);
    ImGui::EndDisabled();
}

void row_screen_layout(LauncherModel *m, const LauncherUiTheme &t) {
    if (m->host.display_layout_count > 0)
        settings_cycle_row(m, t, "Screen layout", "screen_layout", launcher_model_cycle_display_layout,
                           launcher_model_display_layout_label);
}

void row_integer_scale(LauncherModel *m, const LauncherUiTheme &t) {
    // check_row() draws the row as a side effect of the condition, so the offered test has to
    // stand first; swapped, the row would appear on every system.
    if (m->host.integer_scale_offered && check_row(t, "Integer scaling", "##intscale", m->settings.integer_scale != 0))
        launcher_model_toggle_integer_scale(m);
}

// Scaling filter, else (in the full layout) texture filtering, else linear filtering.
void row_filter(LauncherModel *m, const LauncherUiTheme &t, bool with_texture_filter) {
    // At most one filter row is drawn. The compact layout passes false, so a host that offers only
    // the texture filter list gets the linear filtering row there, unless that is hidden.
    if (m->host.sharp_fractional_offered) {
        settings_cycle_row(m, t, "Scaling filter", nullptr, launcher_model_cycle_scaling_filter,
                           launcher_model_scaling_filter_label);
    } else if (with_texture_filter && m->host.texture_filter_list_offered) {
        settings_cycle_row(m, t, "Texture filtering", nullptr,
                           [](LauncherModel *x) { cycle_void(x, launcher_model_toggle_texture_filter); },
                           launcher_model_texture_filter_label);
    } else if (!m->host.linear_filter_hidden) {
        if (check_row(t, "Linear filtering", "##filter", m->settings.linear_filter != 0)) launcher_model_toggle_filter(m);
    }
}

void row_affine(LauncherModel *m, const LauncherUiTheme &t) {
    // As with integer scaling, the offered test must come before the call that draws the row.
    if (m->host.affine_filter_offered &&
        check_row(t, "Affine background smoothing", "##affine_filter", m->settings.affine_filter != 0))
        launcher_model_toggle_affine_filter(m);
}

void row_frame_blend(LauncherModel *m, const LauncherUiTheme &t) {
    if (!m->host.frame_blend_offered) return;
    if (check_row(t, "Frame blending", "##frame_blend", m->settings.frame_blend != 0)) launcher_model_toggle_frame_blend(m);
    tip(kTipFrameBlend);
}

// The compact form has the switch and a folder chooser. The chooser is drawn whether the pack is
// on or off, so the folder can be set first.
void row_hd_pack_compact(LauncherModel *m, const LauncherUiTheme &t) {
    if (!m->host.hdpack_offered) return;
    bool on = m->settings.hdpack != 0;
    if (lui_checkbox(tr("HD texture pack"), &on)) launcher_model_toggle_hdpack(m);
    lui_item_log_last("HD texture pack");
    settings_folder_browse(m, t, m->settings.hdpack_dir, "(not set)", "hdpack",
                           "Select HD pack folder (contains hires.txt)", launcher_model_set_hdpack_dir);
}

// The full form shows only the folder's last part beside the switch and has no chooser; the whole
// path is in the tooltip.
void row_hd_pack_full(LauncherModel *m, const LauncherUiTheme &t) {
    if (!m->host.hdpack_offered) return;
    bool on = m->settings.hdpack != 0;
    if (lui_checkbox(tr("HD textures"), &on)) launcher_model_toggle_hdpack(m);
    lui_item_log_last("HD textures");
    ImGui::SameLine(0.0f, 14.0f);
    const char *dir = m->settings.hdpack_dir;
    std::string last = tr("(none selected)");
    if (dir[0]) {
        const std::string d = dir;
        // Trailing slashes are skipped when looking for the last part, but they stay in the text:
        // "/packs/hires/" gives "hires/". A path made only of slashes, or one without any, is
        // shown whole.
        const size_t end = d.find_last_not_of('/');
        const size_t slash = end == std::string::npos ? std::string::npos : d.find_last_of('/', end);
        last = slash == std::string::npos ? d : d.substr(slash + 1);
    }
    char shown[512];
    elide_left(last.c_str(), ImGui::GetContentRegionAvail().x, shown, sizeof shown);
    ImGui::TextColored(v4(t.text_dim), "%s", shown);
    // Belongs to the text just drawn. The placeholder for an empty folder gets no tooltip.
    if (dir[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", dir);
}

void row_vsync_check(LauncherModel *m, const LauncherUiTheme &t) {
    // The second test does more than ask: when a feature forces vsync off, it draws the
    // replacement row and returns true, which ends this one.
    if (!m->host.vsync_offered || draw_vsync_overridden_row(m, t)) return;
    // Every stored value except 2 shows as ticked.
    if (check_row(t, "VSync", "##vsync", m->settings.vsync != 2)) launcher_model_toggle_vsync(m);
    tip(kTipVsync);
}

// The order of the calls is the order on screen. Most rows decide for themselves whether they
// appear; run-ahead does not, so its test stands here.
void draw_compact(LauncherModel *m, const LauncherUiTheme &t) {
    row_window_scale(m, t);
    row_render_pipeline(m, t);
    row_fullscreen(m, t);
    row_screen_layout(m, t);
    draw_aspect_row(m, t);
    row_integer_scale(m, t);
    row_filter(m, t, false);
    row_affine(m, t);
    row_frame_blend(m, t);
    if (m->host.run_ahead_offered) row_run_ahead(m, t);
    row_vsync_check(m, t);
    draw_shader_row(m, t);
    row_hd_pack_compact(m, t);
}

// A combo over the model's indexed labels (renderer, internal resolution); the index chosen or -1.
int indexed_combo(const char *label, const char *id, const LauncherUiTheme &t, int count,
                  const char *(*label_at)(const LauncherModel *, int), const LauncherModel *m, int current,
                  const char *preview) {
    // The width comes from all labels, so it does not jump with the selection. Null and empty
    // labels are left out of the measuring and of the list.
    float widest = 0.0f;
    for (int i = 0; i < count; ++i) {
        const char *l = label_at(m, i);
        if (l && l[0]) settings_measure_label(l, &widest);
    }
    const float w = settings_fit_w(label, t, widest, true);
    row_label_right(label, t, w);
    ImGui::SetNextItemWidth(w);
    int chosen = -1;
    const bool open = ImGui::BeginCombo(id, tr(preview));
    lui_item_log_last(id);
    if (open) {
        for (int i = 0; i < count; ++i) {
            const char *l = label_at(m, i);
            // A skipped entry still uses up its index: with the labels "A", "" and "C", picking
            // "C" returns 2, which the model's setter can take as it is.
            if (!l || !l[0]) continue;
            // The index as ID keeps two entries with the same label apart.
            ImGui::PushID(i);
            if (lui_selectable(tr(l), i == current)) chosen = i;
            lui_item_log_last(l);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    return chosen;
}

void note(const char *text, const LauncherUiTheme &t, bool wrapped) {
    if (!text || !text[0]) return;
    // Push and pop hang on the same flag, so the wrap stack stays balanced; position 0 wraps at
    // the right edge of the content.
    if (wrapped) ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(v4(t.text_dim), "%s", tr(text));
    if (wrapped) ImGui::PopTextWrapPos();
}

void row_renderer(LauncherModel *m, const LauncherUiTheme &t) {
    if (!launcher_model_renderer_offered(m)) return;
    const int chosen = indexed_combo("Renderer", "##renderer", t, launcher_model_renderer_count(m),
                                     launcher_model_renderer_label_at, m, m->settings.renderer,
                                     launcher_model_renderer_label(m));
    // Has to come before the note, since the hover test refers to the last item drawn.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr(launcher_model_renderer_label(m)));
    if (chosen >= 0) launcher_model_set_renderer(m, chosen);
    // Read after the setter, so the text already fits a renderer picked in this frame.
    note(launcher_model_renderer_note(m), t, false);
}

// Two different controls for one purpose: the list of resolutions if the model offers it, else the
// supersampling button if the host does. They never appear together.
void row_resolution(LauncherModel *m, const LauncherUiTheme &t) {
    if (launcher_model_internal_resolution_offered(m)) {
        const int chosen = indexed_combo("Internal resolution", "##internal_resolution", t,
                                         launcher_model_internal_resolution_count(m),
                                         launcher_model_internal_resolution_label_at, m,
                                         launcher_model_internal_resolution_index(m),
                                         launcher_model_internal_resolution_label(m));
        tip(kTipResolution);
        if (chosen >= 0) launcher_model_set_internal_resolution(m, chosen);
        note(launcher_model_internal_resolution_note(m), t, true);
    } else if (m->host.internal_resolution_offered) {
        settings_cycle_row(m, t, "Supersampling", "supersampling",
                           [](LauncherModel *x) { cycle_void(x, launcher_model_cycle_supersampling); },
                           launcher_model_supersampling_label);
        tip(kTipSupersampling);
    }
}

void row_fmv_filter(LauncherModel *m, const LauncherUiTheme &t) {
    if (!m->host.fmv_filter_offered) return;
    // With antialiasing offered but set to 0 samples, the row becomes a disabled button reading
    // "Nearest". The stored filter is not touched, so the earlier choice is back once antialiasing
    // is on.
    if (m->host.aa_offered && m->settings.aa_samples == 0) {
        // The same width measure as for a cycling row with this label, though the button here
        // cannot be pressed.
        const float w = settings_cycle_w(m, "FMV filtering", t, launcher_model_cycle_fmv_filter,
                                         launcher_model_fmv_filter_label);
        row_label_right("FMV filtering", t, w);
        ImGui::PushID("fmv_filter");
        ImGui::BeginDisabled();
        lui_button(tr("Nearest"), ImVec2(w, 30.0f));
        lui_item_log_last("Nearest");
        ImGui::EndDisabled();
        tip("Antialiasing is off, so video is presented with hard pixels.",
            ImGuiHoveredFlags_DelayNormal | ImGuiHoveredFlags_AllowWhenDisabled);
        ImGui::PopID();
        return;
    }
    settings_cycle_row(m, t, "FMV filtering", "fmv_filter", launcher_model_cycle_fmv_filter,
                       launcher_model_fmv_filter_label);
}

void row_scanlines(LauncherModel *m, const LauncherUiTheme &t) {
    if (!m->host.scanlines_offered) return;
    row_label("Scanlines", t);
    bool on = m->settings.scanlines != 0;
    if (lui_checkbox("##scanlines", &on)) launcher_model_toggle_scanlines(m);
    tip(kTipScanlines);
    // Reads the setting after a possible toggle above, so the strength slider comes and goes in
    // the same frame as the click.
    if (!m->settings.scanlines) return;
    row_label("Scanline strength", t);
    ImGui::PushID("scanline_strength");
    int pct = launcher_model_scanline_strength_pct(m);
    ImGui::SetNextItemWidth(150.0f);
    // The slider works on a copy and the setter runs only when the value changed. Dragging ends at
    // 1, not 0, because switching the effect off is the checkbox's job. The format prints 40 as
    // "40%".
    if (ImGui::SliderInt("##scanline_strength", &pct, 1, 100, "%d%%")) launcher_model_set_scanline_strength_pct(m, pct);
    ImGui::PopID();
}

void row_frame_interp(LauncherModel *m, const LauncherUiTheme &t) {
    // Renderer 0 hides both rows, even when the host offers interpolation.
    if (!m->host.frame_interp_offered || m->settings.renderer == 0) return;
    if (check_row(t, "Frame interpolation", "##fi", m->settings.frame_interp != 0))
        cycle_void(m, launcher_model_toggle_frame_interp);
    // The target row depends on the value after the click above, so it follows the checkbox
    // without a frame of delay.
    if (m->settings.frame_interp)
        settings_cycle_row(m, t, "Presentation target", nullptr, launcher_model_cycle_interp_fps,
                           launcher_model_interp_fps_label);
}

// The full layout's form of the vsync row: a combo that stores the chosen value, where the compact
// one only toggles. It gives way to the same replacement row when a feature forces vsync off.
void row_vsync_mode(LauncherModel *m, const LauncherUiTheme &t) {
    if (!m->host.vsync_offered || draw_vsync_overridden_row(m, t)) return;
    const float w = choices_w("VSync", t, kVsyncChoices);
    row_label_right("VSync", t, w);
    ImGui::SetNextItemWidth(w);
    const int chosen = choices_combo("##vsync_mode", launcher_model_vsync_label(m), m->settings.vsync, kVsyncChoices);
    tip(kTipVsyncMode);
    if (chosen >= 0) launcher_model_set_vsync(m, chosen);
}

void row_rewind(LauncherModel *m, const LauncherUiTheme &t) {
    if (!m->host.rewind_offered) return;
    if (check_row(t, "Rewind", "##rewind_enabled", m->settings.rewind != 0)) launcher_model_toggle_rewind_enabled(m);
    tip(kTipRewind);
    // Buffer and interval stay visible but greyed out while rewind is off, and their stored values
    // remain. The test comes after the toggle, so they follow it at once.
    ImGui::BeginDisabled(!m->settings.rewind);
    settings_cycle_row(m, t, "Rewind buffer", nullptr, launcher_model_cycle_rewind_depth,
                       launcher_model_rewind_depth_label);
    tip(kTipRewindDepth, ImGuiHoveredFlags_DelayNormal | ImGuiHoveredFlags_AllowWhenDisabled);
    settings_cycle_row(m, t, "Rewind interval", nullptr, launcher_model_cycle_rewind_interval,
                       launcher_model_rewind_interval_label);
    tip(kTipRewindInterval, ImGuiHoveredFlags_DelayNormal | ImGuiHoveredFlags_AllowWhenDisabled);
    ImGui::EndDisabled();
}

// The order of the calls is the order on screen. Window size and window scale are alternatives: a
// host that offers sizes gets no scale row.
void draw_full(LauncherModel *m, const LauncherUiTheme &t) {
    if (m->host.window_size_offered)
        settings_cycle_row(m, t, "Window size", nullptr,
                           [](LauncherModel *x) { cycle_void(x, launcher_model_cycle_window_size); },
                           launcher_model_window_size_label);
    else
        row_window_scale(m, t);
    row_integer_scale(m, t);
    row_renderer(m, t);
    row_resolution(m, t);
    row_fullscreen(m, t);
    row_screen_layout(m, t);
    draw_aspect_row(m, t);
    row_filter(m, t, true);
    row_frame_blend(m, t);
    if (m->host.aa_offered)
        settings_cycle_row(m, t, "Antialiasing", "antialiasing",
                           [](LauncherModel *x) { cycle_void(x, launcher_model_cycle_aa); }, launcher_model_aa_label);
    row_fmv_filter(m, t);
    row_affine(m, t);
    draw_shader_row(m, t);
    if (m->host.screen_kind_offered)
        settings_cycle_row(m, t, "Screen model", nullptr, launcher_model_cycle_screen_kind,
                           launcher_model_screen_kind_label);
    row_scanlines(m, t);
    row_frame_interp(m, t);
    row_vsync_mode(m, t);
    // The row is drawn by the second half of the condition, so the offered test has to stay in
    // front.
    if (m->host.skip_fmv_offered && check_row(t, "Skip FMVs", "##skipfmv", m->settings.skip_fmv != 0))
        cycle_void(m, launcher_model_toggle_skip_fmv);
    row_rewind(m, t);
    if (m->host.run_ahead_offered) row_run_ahead(m, t);
    row_hd_pack_full(m, t);
}

// There is no offered test here, so the row appears in both layouts on every system.
void row_fullscreen(LauncherModel *m, const LauncherUiTheme &t) {
    const float w = choices_w("Fullscreen", t, kFullscreenChoices);
    row_label_right("Fullscreen", t, w);
    ImGui::SetNextItemWidth(w);
    const int chosen =
        choices_combo("##fullscreen", launcher_model_fullscreen_label(m), m->settings.fullscreen, kFullscreenChoices);
    if (chosen >= 0) launcher_model_set_fullscreen(m, chosen);
}

// The stored scale is kept until the player picks one: a 0 shows "1x", a 9 an empty preview.
void row_window_scale(LauncherModel *m, const LauncherUiTheme &t) {
    const float w = choices_w("Window scale", t, kScaleChoices);
    row_label_right("Window scale", t, w);
    ImGui::SetNextItemWidth(w);
    const int current = m->settings.scale;
    // The preview gets the raw value; only the marked entry is raised to at least 1. A stored 0
    // therefore marks the entry for 1 without being rewritten.
    const int chosen = choices_combo("##window_scale", lui_scale_preview(current), current < 1 ? 1 : current,
                                     kScaleChoices);
    if (chosen >= 0) launcher_model_set_scale(m, chosen);
}

void row_run_ahead(LauncherModel *m, const LauncherUiTheme &t) {
    const float w = choices_w("Run-ahead", t, kRunAheadChoices);
    row_label_right("Run-ahead", t, w);
    ImGui::SetNextItemWidth(w);
    const int chosen =
        choices_combo("##run_ahead", lui_run_ahead_preview(m->settings.run_ahead), m->settings.run_ahead, kRunAheadChoices);
    // Passing no flags shows this tooltip without the usual hover delay.
    tip(kTipRunAhead, ImGuiHoveredFlags_None);
    if (chosen >= 0) launcher_model_set_run_ahead(m, chosen);
}

void draw_aspect_row(LauncherModel *m, const LauncherUiTheme &t) {
    const ZorvekLauncherCGameInfo &h = m->host;
    // A list of names or a non-zero mask is enough to show the row; with neither there is nothing
    // to cycle through.
    if (!(h.aspect_names && h.aspect_name_count > 0) && !h.aspect_mask) return;
    const char *label = h.aspect_label && h.aspect_label[0] ? h.aspect_label : "Aspect ratio";
    float widest = 0.0f;
    // The lambda captures nothing, so the running maximum travels through the void pointer to
    // widest: labels 40, 72 and 55 wide leave 72. The button then keeps its size while the ratios
    // are cycled.
    launcher_model_each_cycle_label(m, launcher_model_cycle_aspect, launcher_model_aspect_label,
                                    [](const char *l, void *u, int) {
                                        const float w = ImGui::CalcTextSize(l).x;
                                        float *x = (float *)u;
                                        if (w > *x) *x = w;
                                    },
                                    &widest);
    const float w = settings_fit_w(label, t, widest, false);
    row_label_right(label, t, w);
    ImGui::PushID("aspect_ratio");
    char caption[160];
    // ImGui does not display what follows "##", so the button shows only the ratio's label.
    std::snprintf(caption, sizeof caption, "%s##aspect", launcher_model_aspect_label(m));
    if (lui_button(caption, ImVec2(w, 30.0f))) launcher_model_cycle_aspect(m);
    ImGui::PopID();
    // PopID() adds no item, so the hover test still refers to the button.
    if (h.aspect_note && h.aspect_note[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", h.aspect_note);
}

// Stands in for the vsync row while a feature forces it off. True means a row was drawn and the
// caller must not add its own. The stored vsync setting is not changed, so it applies again when
// the feature is gone.
bool draw_vsync_overridden_row(LauncherModel *m, const LauncherUiTheme &t) {
    const char *feature = launcher_model_vsync_forced_off_by(m);
    if (!feature || !feature[0]) return false;
    float widest = 0.0f;
    // Measured over all three labels although only "Off" is shown, so that the box is not narrower
    // than a combo that offers them all.
    for (const char *l : {"Off", "On", "Adaptive"}) settings_measure_label(l, &widest);
    const float w = settings_fit_w("VSync", t, widest, true);
    row_label_right("VSync", t, w);
    ImGui::SetNextItemWidth(w);
    ImGui::BeginDisabled();
    // A disabled combo does not open on a click; EndCombo() is there to keep the pair complete if
    // BeginCombo() does return true.
    if (ImGui::BeginCombo("##vsync_overridden", tr("Off"))) ImGui::EndCombo();
    lui_item_log_last("##vsync_overridden");
    ImGui::EndDisabled();
    ImGui::PushTextWrapPos(0.0f);
    // The feature's name is printed as it comes, without translation, and the line wraps because
    // its length is not known.
    ImGui::TextColored(v4(t.text_dim), "%s %s", tr("Off while this mod is on:"), feature);
    ImGui::PopTextWrapPos();
    return true;
}

}  // namespace

// Entry point of the panel. The layout is chosen again in every frame, so it follows the model
// without any state kept here.
void draw_display_controls(LauncherModel *m, const LauncherUiTheme &t) {
    eyebrow_tracked("DISPLAY");
    if (lui_display_full(m))
        draw_full(m, t);
    else
        draw_compact(m, t);
}
