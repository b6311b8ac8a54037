// The standard settings items, in the order they are added (hence of sections and rows).
#include "zorvek_runtime_settings.h"

#include <cstring>

#include "zorvek_runtime_ui_internal.h"

namespace {

// Ranges whose top comes from the record.
enum TopFrom { FIXED, WINDOW_SCALE, RESOLUTION_SCALE, STATE_SLOT };

struct StandardItem {
    uint64_t bit;
    const char *key, *section, *label;
    int32_t kind, min, max, step;
    TopFrom top;
    const char *const *labels;
    size_t label_count;
    const char *help;
    const char *confirm;
};

const char *const kFullscreenLabels[] = {"Windowed", "Borderless", "Exclusive"};
const char *const kTextureFilterLabels[] = {"Nearest", "Linear"};
const char *const kFmvFilterLabels[] = {"Nearest", "Bilinear", "Sharp", "Bicubic"};

constexpr int32_t T = ZORVEK_UI_TOGGLE, R = ZORVEK_UI_RANGE, C = ZORVEK_UI_CHOICE, A = ZORVEK_UI_ACTION;

const StandardItem kItems[] = {
    {ZORVEK_STD_FULLSCREEN, "display.fullscreen", "Display", "Fullscreen", C, 0, 2, 1, FIXED, kFullscreenLabels, 3,
     "Choose windowed or fullscreen output.", nullptr},
    {ZORVEK_STD_WINDOW_SCALE, "display.window_scale", "Display", "Window scale", R, 1, 8, 1, WINDOW_SCALE, nullptr, 0,
     "Resize the window in native-size steps.", nullptr},
    // Its labels and values are built per model.
    {ZORVEK_STD_VIEW_MODE, "display.view_mode", "Display", "View mode", C, 0, 2, 1, FIXED, nullptr, 0,
     "Native, fixed widescreen, or live window aspect.", nullptr},
    {ZORVEK_STD_WIDESCREEN_HUD, "display.widescreen_hud", "Display", "Edge HUD", T, 0, 1, 1, FIXED, nullptr, 0,
     "Anchor status groups to widescreen edges.", nullptr},
    {ZORVEK_STD_MENU_BACKDROP, "display.menu_dim", "Display", "Game dimming", R, 0, 100, 10, FIXED, nullptr, 0,
     "How dark the game gets behind a menu.", nullptr},
    {ZORVEK_STD_MENU_BACKDROP, "display.menu_opacity", "Display", "Menu opacity", R, 0, 100, 10, FIXED, nullptr, 0,
     "How solid the menus' backgrounds are.", nullptr},
    {ZORVEK_STD_INTEGER_SCALE, "graphics.integer_scale", "Graphics", "Integer scaling", T, 0, 1, 1, FIXED, nullptr, 0,
     "Snap output to whole native-pixel multiples.", nullptr},
    {ZORVEK_STD_LINEAR_FILTER, "graphics.linear_filter", "Graphics", "Linear filter", T, 0, 1, 1, FIXED, nullptr, 0,
     "Smooth the final game image.", nullptr},
    {ZORVEK_STD_TEXTURE_FILTER, "graphics.texture_filter", "Graphics", "Texture filtering", C, 0, 1, 1, FIXED,
     kTextureFilterLabels, 2, "Choose nearest or linear sampling.", nullptr},
    {ZORVEK_STD_FMV_FILTER, "graphics.fmv_filter", "Graphics", "FMV filtering", C, 0, 3, 1, FIXED, kFmvFilterLabels, 4,
     "Choose how full-motion video is scaled up.", nullptr},
    {ZORVEK_STD_RESOLUTION_SCALE, "graphics.resolution_scale", "Graphics", "Resolution scale", R, 1, 8, 1,
     RESOLUTION_SCALE, nullptr, 0, "Set the internal rendering resolution.", nullptr},
    {ZORVEK_STD_COLOR_CORRECTION, "graphics.color_correction", "Graphics", "Color correction", T, 0, 1, 1, FIXED,
     nullptr, 0, "Use display-aware handheld color correction.", nullptr},
    {ZORVEK_STD_LCD_GHOSTING, "graphics.lcd_ghosting", "Graphics", "LCD ghosting", T, 0, 1, 1, FIXED, nullptr, 0,
     "Simulate the original LCD response.", nullptr},
    {ZORVEK_STD_AUDIO_ENABLED, "audio.enabled", "Audio", "Audio", T, 0, 1, 1, FIXED, nullptr, 0,
     "Enable or mute game audio output.", nullptr},
    {ZORVEK_STD_VOLUME, "audio.volume", "Audio", "Volume", R, 0, 100, 5, FIXED, nullptr, 0,
     "Set the in-game mixer volume.", nullptr},
    {ZORVEK_STD_RESUME, "system.resume", "System", "Resume game", A, 0, 0, 0, FIXED, nullptr, 0,
     "Close settings and return to the game.", nullptr},
    {ZORVEK_STD_STATE_SLOT, "system.state_slot", "System", "State slot", R, 1, 10, 1, STATE_SLOT, nullptr, 0,
     "The slot Save state and Load state use.", nullptr},
    {ZORVEK_STD_SAVE_STATE, "system.save_state", "System", "Save state", A, 0, 0, 0, FIXED, nullptr, 0,
     "Save the current state.", nullptr},
    {ZORVEK_STD_LOAD_STATE, "system.load_state", "System", "Load state", A, 0, 0, 0, FIXED, nullptr, 0,
     "Load the current state slot.", nullptr},
    {ZORVEK_STD_PAUSE_IN_MENU, "system.pause_in_menu", "System", "Pause in menu", T, 0, 1, 1, FIXED, nullptr, 0,
     "Hold the game while a menu is open.", nullptr},
    {ZORVEK_STD_RESET, "system.reset", "System", "Reset game", A, 0, 0, 0, FIXED, nullptr, 0,
     "Reset the emulated machine.", nullptr},
    {ZORVEK_STD_RETURN_TO_LAUNCHER, "system.return_to_launcher", "System", "Return to launcher", A, 0, 0, 0, FIXED,
     nullptr, 0, "Close the game, open the launcher. Press twice.", "Press again for the launcher"},
    {ZORVEK_STD_QUIT, "system.quit", "System", "Quit game", A, 0, 0, 0, FIXED, nullptr, 0,
     "Close the game. Press twice.", "Press again to quit"},
};

int32_t top_or(int32_t value, int32_t fallback) { return value > 0 ? value : fallback; }

int32_t item_top(const StandardItem &s, const ZorvekRuntimeUiStandardDesc &d) {
    switch (s.top) {
    case WINDOW_SCALE: return top_or(d.window_scale_max, 8);
    case RESOLUTION_SCALE: return top_or(d.resolution_scale_max, 8);
    case STATE_SLOT: return top_or(d.state_slot_max, 10);
    default: return s.max;
    }
}

struct Arrays {
    ZorvekRuntimeUiItem *items = nullptr;
    const char **view_labels = nullptr;
    int *view_values = nullptr;
    const char **confirm = nullptr;
    void free_all() {
        zorvek_ui_free(items);
        zorvek_ui_free(view_labels);
        zorvek_ui_free(view_values);
        zorvek_ui_free(confirm);
    }
};

// "Native" = 0, then "16:9 fixed" = 1 and "Adaptive" = 2 when their bits are set; the count.
size_t fill_view_modes(const ZorvekRuntimeUiStandardDesc &d, const char **labels, int *values) {
    size_t n = 0;
    labels[n] = d.view_mode_native_label ? d.view_mode_native_label : "Native";
    values[n++] = 0;
    if (d.view_mode_choices & 2) {
        labels[n] = d.view_mode_fixed_label ? d.view_mode_fixed_label : "16:9 fixed";
        values[n++] = 1;
    }
    if (d.view_mode_choices & 4) {
        labels[n] = d.view_mode_adaptive_label ? d.view_mode_adaptive_label : "Adaptive";
        values[n++] = 2;
    }
    return n;
}

}  // namespace

ZorvekRuntimeUi *zorvek_runtime_ui_create_standard(const ZorvekRuntimeUiStandardDesc *desc) {
    if (!desc) return nullptr;
    const ZorvekRuntimeUiStandardDesc &d = *desc;
    const size_t room = (size_t)__builtin_popcountll(d.flags) + ((d.flags & ZORVEK_STD_MENU_BACKDROP) ? 1 : 0) +
                        (d.extra_items ? d.extra_count : 0);
    if (!room) return nullptr;
    Arrays a;
    a.items = (ZorvekRuntimeUiItem *)zorvek_ui_calloc(room, sizeof(ZorvekRuntimeUiItem));
    bool ok = a.items != nullptr;
    if (ok && (d.flags & (ZORVEK_STD_RETURN_TO_LAUNCHER | ZORVEK_STD_QUIT))) {
        a.confirm = (const char **)zorvek_ui_calloc(room, sizeof(const char *));
        ok = a.confirm != nullptr;
    }
    size_t view_count = 0;
    if (ok && (d.flags & ZORVEK_STD_VIEW_MODE)) {
        a.view_labels = (const char **)zorvek_ui_calloc(3, sizeof(const char *));
        a.view_values = (int *)zorvek_ui_calloc(3, sizeof(int));
        ok = a.view_labels && a.view_values;
        if (ok) view_count = fill_view_modes(d, a.view_labels, a.view_values);
    }
    if (!ok) {
        a.free_all();
        return nullptr;
    }
    size_t n = 0;
    for (const StandardItem &s : kItems) {
        if (!(d.flags & s.bit)) continue;
        ZorvekRuntimeUiItem &it = a.items[n];
        it = ZorvekRuntimeUiItem{s.key, s.section, s.label, s.help, s.kind, s.min, item_top(s, d), s.step,
                                 s.labels, s.label_count, nullptr};
        if (s.bit == ZORVEK_STD_VIEW_MODE) {
            it.choice_labels = a.view_labels;
            it.choice_count = view_count;
            it.choice_values = a.view_values;
        }
        if (a.confirm) a.confirm[n] = s.confirm;
        n++;
    }
    for (size_t i = 0; d.extra_items && i < d.extra_count; i++) a.items[n++] = d.extra_items[i];
    ZorvekRuntimeUiDesc base = d.base;
    base.items = a.items;
    base.item_count = n;
    ZorvekRuntimeUi *ui = zorvek_runtime_ui_create(&base);
    if (!ui) {
        a.free_all();
        return nullptr;
    }
    ui->owned_items = a.items;
    ui->owned_view_labels = a.view_labels;
    ui->owned_view_values = a.view_values;
    ui->owned_confirm = a.confirm;
    return ui;
}
