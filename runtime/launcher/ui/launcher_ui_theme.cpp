// The launcher's palettes: the host's family themes (the in-game menu draws with the same table),
// read slot by slot into the launcher's record. Four families carry an accent of their own in
// the launcher, where the in-game menu keeps the default violet.
#include <cctype>
#include <cstring>

#include "launcher_theme.h"
#include "launcher_ui.h"

namespace {

// The host table's colour slots and metrics, in the launcher record's order.
enum Slot { kBg, kBand, kSurface, kRaised, kControl, kHover, kBorder, kAccent, kDeep, kOnAccent, kEyebrow,
            kText, kDim, kOk, kWarn, kFocus, kScanline };
enum Metric { kGapXs, kGapS, kGapM, kPadWindow, kRoundControl, kRoundPanel, kRowHeight, kFontSize,
              kFocusWidth = 10 };

struct OwnAccent {
    const char *prefix;  // upper case; "GB" is looked up after "GBC"
    unsigned main, deep;
};
const OwnAccent kOwnAccents[] = {
    {"GBC", 0xDB3D9D, 0xA82A77}, {"GB", 0x8BAC0F, 0x66800A}, {"NDS", 0x14C9E2, 0x0E96AA}, {"N64", 0xE03A2F, 0xAE2A22}};

bool starts_with(const char *id, const char *prefix) {
    for (; *prefix; ++prefix, ++id)
        if (!*id || std::toupper((unsigned char)*id) != *prefix) return false;
    return true;
}

void copy(float out[4], const float in[4]) { std::memcpy(out, in, 4 * sizeof(float)); }

void rgb(float out[4], unsigned v) {
    out[0] = (float)((v >> 16) & 0xFF) / 255.0f;
    out[1] = (float)((v >> 8) & 0xFF) / 255.0f;
    out[2] = (float)(v & 0xFF) / 255.0f;
    out[3] = 1.0f;
}

}  // namespace

LauncherUiTheme launcher_ui_theme_for_platform(const char *platform_id) {
    LauncherTheme host;
    launcher_theme_by_name(&host, platform_id);
    LauncherUiTheme t{};
    float(*const slots[])[4] = {&t.bg,     &t.bg_band,     &t.surface, &t.surface_raised, &t.control, &t.control_hover,
                                &t.border, &t.accent,      &t.accent_deep, &t.on_accent,  &t.eyebrow, &t.text,
                                &t.text_dim, &t.ok,        &t.warn,    &t.focus,          &t.scanline};
    for (int i = kBg; i <= kScanline; ++i) copy(*slots[i], host.colors[i]);
    if (platform_id && !starts_with(platform_id, "GBA")) {
        for (const OwnAccent &a : kOwnAccents) {
            if (!starts_with(platform_id, a.prefix)) continue;
            rgb(t.accent, a.main);
            rgb(t.accent_deep, a.deep);
            copy(t.eyebrow, t.accent);
            break;
        }
    }
    t.gap_xs = host.metrics[kGapXs];
    t.gap_s = host.metrics[kGapS];
    t.gap_m = host.metrics[kGapM];
    t.pad_window = host.metrics[kPadWindow];
    t.round_control = host.metrics[kRoundControl];
    t.round_panel = host.metrics[kRoundPanel];
    t.row_height = host.metrics[kRowHeight];
    t.font_size = host.metrics[kFontSize];
    t.focus_width = host.metrics[kFocusWidth];
    t.scanlines = host.flag;
    return t;
}
