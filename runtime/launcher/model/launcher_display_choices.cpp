// Display and view choices: scale, scaling filter, widescreen and aspect, layout, cells, window
// size, fullscreen, screen kind, scanlines and the shader path.
#include <cstring>

#include "launcher_choices.h"
#include "launcher_model_internal.h"

namespace {

// Steps, sets and names the player's display choices, which live in the model's settings while the
// host's fields say what is offered. View and aspect choices work in one of three modes: the
// host's own list of names, else its mask of built-in ratios, else a plain widescreen switch.
// Adaptive view lies over all three and wins in the view label while offered and on. Stored values
// may be out of range, so steps and labels clamp or wrap them. Some labels are built in static
// buffers that the next call of the same function overwrites.
const char *const kLabels[3] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};
// Indexed by settings.fullscreen, 0 to 2.
const char *const kNames[3] = {"Off", "Borderless", "Exclusive"};
// Used when the profile brings no screen kinds of its own. The 4 returned by
// launcher_model_screen_kind_count and the clamp to 3 in launcher_model_screen_kind_name must
// follow this table's size.
const char *const kScreenKindNames[4] = {"Raw", "CRT", "Composite", "Trinitron"};

bool names_mode(const LauncherModel *m) { return m->host.aspect_names && m->host.aspect_name_count > 0; }
// Names win over the mask: a host that gives both is treated as names mode.
bool mask_mode(const LauncherModel *m) { return !names_mode(m) && m->host.aspect_mask != 0; }
// A stored adaptive_view has no effect here once the host stops offering it.
bool adaptive_on(const LauncherModel *m) { return m->host.adaptive_view_offered && m->settings.adaptive_view; }
bool profile_kinds(const LauncherModel *m) {
    return m->profile && m->profile->screen_kinds && m->profile->screen_kind_count > 0;
}

// Moves to the next higher ratio the mask offers, skipping gaps: with mask 4, aspect 0 goes
// straight to 2. Past the last one it turns adaptive view on if offered, else returns to 0. The
// caller has already dealt with adaptive view being on.
void step_mask_aspect(LauncherModel *m) {
    ZorvekLauncherCSettings &s = m->settings;
    for (int next = (s.aspect < 0 ? 0 : s.aspect) + 1; next <= 2; next++)
        if (launcher_model_aspect_offered(m, next)) {
            s.aspect = next;
            return;
        }
    if (m->host.adaptive_view_offered) s.adaptive_view = 1;
    else s.aspect = 0;
}

}  // namespace

int launcher_model_cycle_scale(LauncherModel *m) {
    if (!m) return 1;
    int &v = m->settings.scale;
    // Runs 1 to 6 and wraps: 5 becomes 6, while 6 and any value out of range become 1.
    v = v < 1 || v > 5 ? 1 : v + 1;
    return v;
}

void launcher_model_set_scale(LauncherModel *m, int scale) {
    if (m) m->settings.scale = lm_clamp(scale, 1, 6);
}

const char *launcher_model_scale_label(const LauncherModel *m) {
    static char buf[16];
    std::snprintf(buf, sizeof buf, "%dx", m && m->settings.scale > 0 ? m->settings.scale : 1);
    return buf;
}

void launcher_model_toggle_filter(LauncherModel *m) {
    if (!m) return;
    ZorvekLauncherCSettings &s = m->settings;
    s.linear_filter = !s.linear_filter;
    // Linear and sharp fractional exclude each other, so turning linear on drops the other.
    if (s.linear_filter && m->host.sharp_fractional_offered) s.sharp_fractional = 0;
}

// Goes Nearest, Linear, Sharp fractional and back to Nearest, with at most one of the two flags
// set after each step. Without the sharp fractional offer it does nothing, and
// launcher_model_toggle_filter is the way to switch.
void launcher_model_cycle_scaling_filter(LauncherModel *m) {
    if (!m || !m->host.sharp_fractional_offered) return;
    ZorvekLauncherCSettings &s = m->settings;
    if (s.sharp_fractional) {
        s.sharp_fractional = s.linear_filter = 0;
    } else if (s.linear_filter) {
        s.linear_filter = 0;
        s.sharp_fractional = 1;
    } else {
        s.linear_filter = 1;
    }
}

const char *launcher_model_scaling_filter_label(const LauncherModel *m) {
    if (m && m->settings.sharp_fractional) return "Sharp fractional";
    return m && m->settings.linear_filter ? "Linear" : "Nearest";
}

void launcher_model_toggle_integer_scale(LauncherModel *m) {
    if (m && m->host.integer_scale_offered) m->settings.integer_scale = !m->settings.integer_scale;
}

void launcher_model_toggle_widescreen(LauncherModel *m) {
    if (m && m->host.widescreen_offered) m->settings.widescreen = !m->settings.widescreen;
}

void launcher_model_toggle_adaptive_view(LauncherModel *m) {
    if (m && m->host.adaptive_view_offered) m->settings.adaptive_view = !m->settings.adaptive_view;
}

// One step through all the views of the current mode, with adaptive view as the last stop when
// offered. Leaving adaptive view clears the underlying choice too, so the round starts again at
// the first view.
void launcher_model_cycle_view_mode(LauncherModel *m) {
    if (!m) return;
    ZorvekLauncherCSettings &s = m->settings;
    const bool adaptive_offered = m->host.adaptive_view_offered != 0;
    if (names_mode(m)) {
        if (adaptive_on(m)) {
            s.adaptive_view = 0;
            s.aspect = 0;
            return;
        }
        const int next = s.aspect + 1;
        // With three names, aspect 2 gives next 3, which is past the end: adaptive view comes on
        // if offered, else aspect returns to 0.
        if (next >= 0 && next < m->host.aspect_name_count) s.aspect = next;
        else if (adaptive_offered) s.adaptive_view = 1;
        else s.aspect = 0;
    } else if (mask_mode(m)) {
        if (adaptive_on(m)) {
            s.adaptive_view = 0;
            s.aspect = 0;
            return;
        }
        step_mask_aspect(m);
    } else {
        // Without names or a mask the round is Native, 16:9 fixed, Adaptive, and stops that are
        // not offered are skipped.
        if (adaptive_on(m)) {
            s.adaptive_view = 0;
            s.widescreen = 0;
        } else if (m->host.widescreen_offered && !s.widescreen) {
            s.widescreen = 1;
        } else {
            s.widescreen = 0;
            if (adaptive_offered && !s.adaptive_view) s.adaptive_view = 1;
        }
    }
}

// Tests the modes in the order launcher_model_cycle_view_mode uses, so the label names the view
// that the step reached.
const char *launcher_model_view_mode_label(const LauncherModel *m) {
    if (!m) return "Native";
    if (adaptive_on(m)) return "Adaptive";
    if (names_mode(m)) return launcher_model_aspect_label(m);
    if (mask_mode(m)) return kLabels[lm_clamp(m->settings.aspect, 0, 2)];
    return m->settings.widescreen ? "16:9 fixed" : "Native";
}

int launcher_model_aspect_offered(const LauncherModel *m, int kind) {
    // The native ratio is offered whatever the mask says, even for a null model.
    if (kind == 0) return 1;
    if (!m || kind < 0 || kind > 2) return 0;
    // Bit 1 stands for 16:9 and bit 2 for 21:9, so mask 6 offers both and mask 4 only the second.
    return (m->host.aspect_mask >> kind) & 1;
}

void launcher_model_cycle_aspect(LauncherModel *m) {
    // While adaptive view is on in full screen the fixed aspect stays as it is.
    if (!m || (adaptive_on(m) && m->settings.fullscreen)) return;
    ZorvekLauncherCSettings &s = m->settings;
    if (names_mode(m)) {
        // Clamped before the step so a stale index cannot escape the list: with three names, 2
        // gives (2 + 1) % 3 = 0. Adaptive view is not a stop here, unlike in
        // launcher_model_cycle_view_mode.
        s.aspect = (lm_clamp(s.aspect, 0, m->host.aspect_name_count - 1) + 1) % m->host.aspect_name_count;
    } else if (mask_mode(m)) {
        const int from = s.aspect < 0 ? 0 : s.aspect;
        if (from == 0) s.aspect = launcher_model_aspect_offered(m, 1) ? 1 : launcher_model_aspect_offered(m, 2) ? 2 : 0;
        else if (from == 1) s.aspect = launcher_model_aspect_offered(m, 2) ? 2 : 0;
        else s.aspect = 0;
    }
}

const char *launcher_model_aspect_label(const LauncherModel *m) {
    const int aspect = m ? m->settings.aspect : 0;
    if (m && names_mode(m)) {
        const char *name = m->host.aspect_names[lm_clamp(aspect, 0, m->host.aspect_name_count - 1)];
        return name ? name : "";
    }
    return kLabels[lm_clamp(aspect, 0, 2)];
}

void launcher_model_cycle_display_layout(LauncherModel *m) {
    if (!m || !m->host.display_layouts || m->host.display_layout_count <= 0) return;
    const int n = m->host.display_layout_count;
    // Clamps, then wraps, so an index kept from a longer list lands on a valid entry.
    m->settings.display_layout = (lm_clamp(m->settings.display_layout, 0, n - 1) + 1) % n;
}

const char *launcher_model_display_layout_label(const LauncherModel *m) {
    if (!m || !m->host.display_layouts || m->host.display_layout_count <= 0) return "Default";
    const char *name = m->host.display_layouts[lm_clamp(m->settings.display_layout, 0, m->host.display_layout_count - 1)];
    return name ? name : "Default";
}

int launcher_model_ws_cells_delta(LauncherModel *m, int delta) {
    if (!m || !m->profile || !m->profile->ws_cells) return 0;
    // A stored 0 means the default of 8, so a delta of -1 on an untouched setting stores 7. The
    // clamp starts at 1, so a step never brings the 0 back.
    const int cells = m->settings.ws_cells == 0 ? 8 : m->settings.ws_cells;
    m->settings.ws_cells = lm_clamp(cells + delta, 1, 16);
    return m->settings.ws_cells;
}

const char *launcher_model_ws_cells_label(const LauncherModel *m) {
    static char buf[24];
    const int cells = !m || m->settings.ws_cells == 0 ? 8 : lm_clamp(m->settings.ws_cells, 1, 16);
    std::snprintf(buf, sizeof buf, "%d cells", cells);
    return buf;
}

int launcher_model_cycle_window_size(LauncherModel *m) {
    if (!m) return 960;
    int &w = m->settings.window_width;
    // A width outside the four steps goes to 1280.
    w = w == 960 ? 1280 : w == 1280 ? 1600 : w == 1600 ? 1920 : w == 1920 ? 960 : 1280;
    return w;
}

const char *launcher_model_window_size_label(const LauncherModel *m) {
    static char buf[32];
    const int w = m && m->settings.window_width > 0 ? m->settings.window_width : 960;
    const int aspect = m ? m->settings.aspect : 0;
    // The height follows the aspect in whole numbers, rounded down: a width of 1280 gives 960 at
    // aspect 0, 720 at 1 and 548 at 2.
    const int h = aspect == 1 ? w * 9 / 16 : aspect >= 2 ? w * 9 / 21 : w * 3 / 4;
    std::snprintf(buf, sizeof buf, "%d \u00d7 %d", w, h);
    return buf;
}

int launcher_model_cycle_fullscreen(LauncherModel *m) {
    if (!m) return 0;
    int &f = m->settings.fullscreen;
    // A negative value counts as Off and so steps to 1; 2 or more wraps to 0.
    f = f < 0 ? 1 : f >= 2 ? 0 : f + 1;
    return f;
}

void launcher_model_set_fullscreen(LauncherModel *m, int mode) {
    if (m) m->settings.fullscreen = lm_clamp(mode, 0, 2);
}

int launcher_model_toggle_fullscreen(LauncherModel *m) {
    if (!m) return 0;
    // Any mode other than Off goes to Off, and Off goes to 1, so toggling twice from Exclusive
    // ends at Borderless.
    m->settings.fullscreen = m->settings.fullscreen == 0 ? 1 : 0;
    return m->settings.fullscreen;
}

const char *launcher_model_fullscreen_label(const LauncherModel *m) {
    return kNames[lm_clamp(m ? m->settings.fullscreen : 0, 0, 2)];
}

int launcher_model_screen_kind_count(const LauncherModel *m) {
    return m && profile_kinds(m) ? m->profile->screen_kind_count : 4;
}

const char *launcher_model_screen_kind_name(const LauncherModel *m, int index) {
    if (m && profile_kinds(m)) {
        // The index is clamped, so an out-of-range kind gets the nearest entry's name; a null
        // entry gives an empty text.
        const char *name = m->profile->screen_kinds[lm_clamp(index, 0, m->profile->screen_kind_count - 1)];
        return name ? name : "";
    }
    return kScreenKindNames[lm_clamp(index, 0, 3)];
}

void launcher_model_cycle_screen_kind(LauncherModel *m) {
    if (!m) return;
    const int n = launcher_model_screen_kind_count(m);
    m->settings.screen_kind = (lm_clamp(m->settings.screen_kind, 0, n - 1) + 1) % n;
}

void launcher_model_set_screen_kind(LauncherModel *m, int kind) {
    if (m && m->host.screen_kind_offered)
        m->settings.screen_kind = lm_clamp(kind, 0, launcher_model_screen_kind_count(m) - 1);
}

const char *launcher_model_screen_kind_label(const LauncherModel *m) {
    return launcher_model_screen_kind_name(m, m ? m->settings.screen_kind : 0);
}

void launcher_model_toggle_scanlines(LauncherModel *m) {
    if (!m || !m->host.scanlines_offered) return;
    ZorvekLauncherCSettings &s = m->settings;
    s.scanlines = !s.scanlines;
    // Scanlines switched on with no strength set would have strength 0, so they start at 50.
    // Switching off keeps the strength for the next time.
    if (s.scanlines && s.scanline_pct == 0) s.scanline_pct = 50;
}

void launcher_model_set_scanline_strength_pct(LauncherModel *m, int pct) {
    // The lowest strength is 1, which keeps 0 free to mean that none was set.
    if (m && m->host.scanlines_offered) m->settings.scanline_pct = lm_clamp(pct, 1, 100);
}

int launcher_model_scanline_strength_pct(const LauncherModel *m) {
    const int pct = m ? m->settings.scanline_pct : 0;
    return pct >= 1 && pct <= 100 ? pct : 50;
}

void launcher_model_set_shader_path(LauncherModel *m, const char *path) {
    if (!m || !m->host.shader_offered) return;
    ZorvekLauncherCSettings &s = m->settings;
    lm_copy(s.shader_path, sizeof s.shader_path, path);
    // An empty path stops here and leaves the video mode and renderer alone. A real path also
    // forces both, since all three settings are changed together.
    if (!s.shader_path[0]) return;
    s.video_mode = 2;
    s.renderer = 1;
    // The renderer index is fixed at 1, so the id must be the host's second entry; it is left
    // empty when the host lists fewer than two.
    const bool ids = m->host.renderer_ids && m->host.renderer_count > 1;
    lm_copy(s.renderer_id, sizeof s.renderer_id, ids ? m->host.renderer_ids[1] : "");
}

void launcher_model_clear_shader_path(LauncherModel *m) {
    // Removes only the path; the video mode and renderer set along with it stay.
    if (m && m->host.shader_offered) m->settings.shader_path[0] = 0;
}

// Lists the labels a cycle passes through by stepping a copy of the model until a label comes
// round again, and returns how many were emitted. With the built-in screen kinds and CRT current
// it emits CRT, Composite, Trinitron, Raw and returns 4.
int launcher_model_each_cycle_label(const LauncherModel *m, void (*cycle_fn)(LauncherModel *),
                                    const char *(*label_fn)(const LauncherModel *),
                                    void (*emit_fn)(const char *, void *, int), void *user) {
    if (!m || !cycle_fn || !label_fn || !emit_fn) return 0;
    // Static, so emit_fn must not call this function again, and two threads must not run it
    // together. The texts passed to emit_fn are overwritten by the next call.
    static LauncherModel scratch;
    static char seen[64][64];
    // A member-by-member copy: cycle_fn may change the settings held in it, but whatever the model
    // points to is still shared with the real one.
    scratch = *m;
    int count = 0;
    const char *label = label_fn(&scratch);
    for (;;) {
        // Copied because label_fn may return a static buffer, as launcher_model_scale_label does,
        // which the next label would overwrite.
        lm_copy(seen[count], sizeof seen[count], label);
        emit_fn(seen[count], user, (int)std::strlen(seen[count]));
        count++;
        cycle_fn(&scratch);
        // Must come before the next round, which would write past the end of seen.
        if (count == 64) break;
        label = label_fn(&scratch);
        char next[64];
        lm_copy(next, sizeof next, label);
        bool repeat = false;
        // Compares with all earlier labels, not just the first, so a cycle that never returns to
        // its starting label still ends.
        for (int i = 0; i < count && !repeat; i++) repeat = std::strcmp(seen[i], next) == 0;
        if (repeat) break;
    }
    return count;
}
