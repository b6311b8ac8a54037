#include "launcher_theme.h"

#include <cstddef>
#include <cstdint>

namespace {

// An accent and its pressed shade; the accent is also the highlight (slots 7 and 10).
struct Accent {
    uint32_t main, pressed;
};
constexpr Accent kBlue = {0x2E7DFF, 0x1A5AD6}, kIndigo = {0x766DF1, 0x5249C8}, kPurple = {0x9A5CFF, 0x6E3FCF},
                 kSky = {0x17A2E6, 0x1078B0}, kRed = {0xE53227, 0xB0241B};

struct ThemeColours {
    const char *prefix;     // upper case; compared against the name's beginning
    uint32_t ground[7];     // slots 0..6: window, panel and frame backgrounds
    Accent accent;          // slots 7, 8 and 10
    uint32_t text, muted;   // slots 11 and 12; slot 9, text on the accent, is white
    int flag;
};

// Dark backgrounds, light text; each family keeps its own accent.
const ThemeColours kThemes[] = {
    {"PS", {0x0A0C14, 0x10141F, 0x121826, 0x1C2740, 0x161D2E, 0x212D45, 0x283248}, kBlue, 0xE8ECF5, 0x7E8AA3, 0},
    {"GBA", {0x0D0C18, 0x131222, 0x17152A, 0x221F3C, 0x1B1930, 0x292545, 0x342F52}, kIndigo, 0xEBEAF4, 0x8582A4, 0},
    {"GBC", {0x0F0A11, 0x160F19, 0x1A121D, 0x26192C, 0x1F1524, 0x2D1F34, 0x3B2943}, kPurple, 0xEEEAF0, 0x97899E, 0},
    {"GB", {0x0B0F08, 0x10160C, 0x141A0F, 0x1D2614, 0x181F11, 0x232C18, 0x2D381F}, kPurple, 0xE9ECDF, 0x8A9279, 0},
    {"GE", {0x0A0D16, 0x0F1420, 0x111725, 0x1A2538, 0x151D2D, 0x1F2C43, 0x25344B}, kSky, 0xE9ECF5, 0x7E8AA3, 1},
    {"NDS", {0x0B0C0F, 0x101216, 0x13151A, 0x1B2228, 0x171A20, 0x212A30, 0x343B44}, kPurple, 0xEBEFF4, 0x8E97A2, 0},
    {"N64", {0x0E0F11, 0x141518, 0x181A1D, 0x24262B, 0x1E2024, 0x2C2E34, 0x34363B}, kPurple, 0xECEDF0, 0x898E97, 0},
    {"NES", {0x0E1012, 0x14171A, 0x181B1E, 0x24272C, 0x1E2125, 0x2C2F36, 0x33373C}, kRed, 0xEBEBED, 0x898E95, 1},
};

const ThemeColours kDefault = {
    "", {0x0A0D16, 0x121725, 0x141A28, 0x202A3E, 0x1B2335, 0x253047, 0x2B3550}, kPurple, 0xECEEF6, 0x8790A8, 1};

// The same in every theme: slots 13..15 and the shadow, and the metrics.
const uint32_t kShared[3] = {0x46E39B, 0xF5B23C, 0x38E1E6};
const float kMetrics[11] = {4, 8, 16, 24, 6, 14, 44, 18, 34, 13, 2.5f};

char upper(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c; }

bool starts_with(const char *name, const char *prefix) {
    std::size_t i = 0;
    while (prefix[i] && name[i] && upper(name[i]) == prefix[i]) i++;
    return prefix[i] == 0;
}

// "GB" followed by anything is the GB theme, but GBA and GBC come first in the table.
const ThemeColours &pick(const char *name) {
    if (!name) return kDefault;
    for (const ThemeColours &t : kThemes)
        if (starts_with(name, t.prefix)) return t;
    return kDefault;
}

void set_rgb(float *out, uint32_t rgb, float alpha) {
    out[0] = (float)((rgb >> 16) & 0xFF) / 255.0f;
    out[1] = (float)((rgb >> 8) & 0xFF) / 255.0f;
    out[2] = (float)(rgb & 0xFF) / 255.0f;
    out[3] = alpha;
}

}  // namespace

LauncherTheme *launcher_theme_by_name(LauncherTheme *out, const char *name) {
    if (!out) return out;
    const ThemeColours &t = pick(name);
    const uint32_t rgb[13] = {t.ground[0], t.ground[1], t.ground[2], t.ground[3], t.ground[4], t.ground[5], t.ground[6],
                              t.accent.main, t.accent.pressed, 0xFFFFFF, t.accent.main, t.text, t.muted};
    for (int i = 0; i < 13; i++) set_rgb(out->colors[i], rgb[i], 1.0f);
    for (int i = 0; i < 3; i++) set_rgb(out->colors[13 + i], kShared[i], 1.0f);
    set_rgb(out->colors[16], 0x000000, 0.18f);
    for (int i = 0; i < 11; i++) out->metrics[i] = kMetrics[i];
    out->flag = t.flag;
    return out;
}
