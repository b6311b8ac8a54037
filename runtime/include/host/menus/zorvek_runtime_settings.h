// The standard settings items: a bit mask picks predefined items (key, section, label, help,
// kind, range) in a fixed order, followed by the caller's own, and builds the settings menu
// model from them. A host offers exactly the settings it can honour and answers them by key in
// its callbacks.
#pragma once
#include <cstddef>
#include <cstdint>

#include "zorvek_runtime_ui.h"

// Bits of ZorvekRuntimeUiStandardDesc::flags (bit 19 adds two items).
enum : uint64_t {
    ZORVEK_STD_FULLSCREEN = 1ull << 0,
    ZORVEK_STD_WINDOW_SCALE = 1ull << 1,
    ZORVEK_STD_VIEW_MODE = 1ull << 2,
    ZORVEK_STD_WIDESCREEN_HUD = 1ull << 3,
    ZORVEK_STD_INTEGER_SCALE = 1ull << 4,
    ZORVEK_STD_LINEAR_FILTER = 1ull << 5,
    ZORVEK_STD_TEXTURE_FILTER = 1ull << 6,
    ZORVEK_STD_RESOLUTION_SCALE = 1ull << 7,
    ZORVEK_STD_COLOR_CORRECTION = 1ull << 8,
    ZORVEK_STD_LCD_GHOSTING = 1ull << 9,
    ZORVEK_STD_AUDIO_ENABLED = 1ull << 10,
    ZORVEK_STD_VOLUME = 1ull << 11,
    ZORVEK_STD_RESUME = 1ull << 12,
    ZORVEK_STD_SAVE_STATE = 1ull << 13,
    ZORVEK_STD_LOAD_STATE = 1ull << 14,
    ZORVEK_STD_RESET = 1ull << 15,
    ZORVEK_STD_FMV_FILTER = 1ull << 16,
    ZORVEK_STD_RETURN_TO_LAUNCHER = 1ull << 17,
    ZORVEK_STD_QUIT = 1ull << 18,
    ZORVEK_STD_MENU_BACKDROP = 1ull << 19,
    ZORVEK_STD_PAUSE_IN_MENU = 1ull << 20,
    ZORVEK_STD_STATE_SLOT = 1ull << 21,
};

struct ZorvekRuntimeUiStandardDesc {
    ZorvekRuntimeUiDesc base;   // its items and item_count are ignored
    uint64_t flags;
    uint32_t view_mode_choices;   // bit 1 adds "16:9 fixed", bit 2 "Adaptive"
    const char *view_mode_native_label;     // null: "Native"
    const char *view_mode_fixed_label;      // null: "16:9 fixed"
    const char *view_mode_adaptive_label;   // null: "Adaptive"
    int32_t window_scale_max;       // 0 or less: 8
    int32_t resolution_scale_max;   // 0 or less: 8
    const ZorvekRuntimeUiItem *extra_items;   // appended unchanged; may be null
    size_t extra_count;
    int32_t state_slot_max;   // 0 or less: 10
};

// The model owns its item, view-mode and confirmation arrays (freed by
// zorvek_runtime_ui_destroy). Null without a record or items, or when memory runs out.
ZorvekRuntimeUi *zorvek_runtime_ui_create_standard(const ZorvekRuntimeUiStandardDesc *desc);
