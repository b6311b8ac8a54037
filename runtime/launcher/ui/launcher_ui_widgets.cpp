/*
 * Draws the launcher's shared widgets straight through ImGui, in immediate mode: each call lays
 * out and paints its piece for the current frame. Colours and sizes come from a theme record,
 * either the one kept by lui_set_theme or the one passed as a parameter. The backdrop, the large
 * button and the section heading read the kept pointer unchecked, so the theme must be set before
 * they are called. Painted shapes take no room in ImGui's layout, so such widgets also submit an
 * invisible item of the same extent. Labels arrive as English keys and are translated just before
 * drawing.
 */
#include "launcher_ui_widgets.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "launcher_i18n.h"

namespace {

// Borrowed, not copied: the theme must outlive its use here, and changes to it show on the next
// draw.
const LauncherUiTheme *g_th;

const char kEllipsis[] = "\xE2\x80\xA6";  // "…"

// alpha_scale multiplies the colour's own alpha, and ImGui then applies the style's global alpha
// as well.
ImU32 col(const float c[4], float alpha_scale = 1.0f) {
    return ImGui::GetColorU32(ImVec4(c[0], c[1], c[2], c[3] * alpha_scale));
}

const char *tr(const char *key) { return launcher_i18n_text(key); }

// The start of the UTF-8 character after the one at s.
const char *next_char(const char *s) {
    // s must not be at the terminator, since the first step is unconditional. Continuation bytes
    // have the form 10xxxxxx, so the ellipsis E2 80 A6 is passed in one call, and the final zero
    // ends the loop.
    ++s;
    while ((static_cast<unsigned char>(*s) & 0xC0) == 0x80) ++s;
    return s;
}

// The text, whole characters only, into out (at most size - 1 bytes).
void copy_whole_chars(const char *text, char *out, size_t size) {
    size_t n = 0;
    for (const char *s = text; *s;) {
        const char *e = next_char(s);
        // size must be at least 1, or size - 1 wraps around. With size 5, "a…b" copies 1 + 3 = 4
        // bytes, then "b" would make 5 and is dropped whole, leaving one byte for the terminator.
        if (n + (size_t)(e - s) > size - 1) break;
        std::memcpy(out + n, s, (size_t)(e - s));
        n += (size_t)(e - s);
        s = e;
    }
    out[n] = 0;
}

struct Tooltip {
    const char *label, *text;
};
// Keyed by the untranslated row label, matched exactly: renaming a label elsewhere without
// changing it here silently drops its tooltip.
const Tooltip kRowTooltips[] = {
    {"Volume", "Adjust output volume without changing game speed."},
    {"Sample rate", "Choose the host audio output sample rate; game speed is unchanged."},
    {"High-quality SPU", "Enhanced audio processing where supported; audible differences can be subtle."},
    {"VSync", "Synchronize presentation with the display to reduce tearing. This does not increase game simulation speed."},
    {"Renderer", "Choose the graphics backend. OpenGL is needed for external texture replacements."},
    {"Internal resolution", "Choose the resolution used to draw the game; higher settings require more GPU work."},
    {"Dynamic resolution", "Allow internal resolution to decrease when the GPU cannot keep up."},
    {"Lowest resolution", "Lowest resolution permitted by dynamic resolution."},
    {"Antialiasing", "Smooth polygon edges; higher quality can require more GPU work."},
    {"FMV filtering", "Choose how original video frames are scaled. This does not add video detail."},
    {"Language", "Select the launcher interface language. The game's own language may be selected separately."},
};

float imgui_text_width(const char *text) { return ImGui::CalcTextSize(text).x; }

}  // namespace

void lui_set_theme(const LauncherUiTheme *theme) { g_th = theme; }

const LauncherUiTheme *lui_theme(void) { return g_th; }

void draw_crt_background(ImVec2 p, ImVec2 s) {
    const LauncherUiTheme &t = *g_th;
    lui_backdrop_add(p, s);
    if (!t.scanlines) return;
    // The foreground list is painted after all windows, so the scanlines lie over the widgets too.
    ImDrawList *fg = ImGui::GetForegroundDrawList();
    const ImU32 line = col(t.scanline);
    // ImGui centres a line of thickness 1 half a unit below y: it covers row y alone.
    for (float y = p.y; y < p.y + s.y; y += 3.0f) fg->AddLine(ImVec2(p.x, y), ImVec2(p.x + s.x, y), line, 1.0f);
}

// Kept for the launcher's home screen and footer (the PLAY button).
bool neon_cta(const char *id, const char *label, ImVec2 size, bool enabled, bool arrow) {
    const LauncherUiTheme &t = *g_th;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    if (!enabled) ImGui::BeginDisabled();
    const bool pressed = ImGui::InvisibleButton(id, size);
    lui_item_log_last(id);
    // The hover and focus queries refer to the last submitted item, so no other item may come
    // between the button and them. A disabled button still reports hover, which brightens its
    // outline but not its glow.
    const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    const bool focused = ImGui::IsItemFocused();
    if (!enabled) ImGui::EndDisabled();
    const float g = enabled && hovered ? 0.16f : 0.10f;
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const ImVec2 q(p.x + size.x, p.y + size.y);
    // The glow is six stacked rectangles, largest and faintest first. At g = 0.10, n = 6 reaches
    // 12 units out at alpha 0.017, and n = 1 reaches 2 units at 0.10. The layers add up towards
    // the button. They extend beyond size, so neighbours need that much space.
    for (int n = 6; n >= 1; --n) {
        const float d = 2.0f * (float)n;
        dl->AddRectFilled(ImVec2(p.x - d, p.y - d), ImVec2(q.x + d, q.y + d), col(t.accent, (float)(7 - n) * g / 6.0f),
                          t.round_control + d);
    }
    dl->AddRectFilled(p, q, col(t.accent_deep), t.round_control);
    dl->PushClipRect(p, q, true);
    // Corners go clockwise from the top left, so the accent is at the top and the deep accent at
    // the bottom.
    dl->AddRectFilledMultiColor(p, q, col(t.accent), col(t.accent), col(t.accent_deep), col(t.accent_deep));
    dl->PopClipRect();
    dl->AddRect(p, q, col(t.accent, hovered ? 0.9f : 0.5f), t.round_control, 0, 1.0f);
    if (focused)
        dl->AddRect(ImVec2(p.x - 2, p.y - 2), ImVec2(q.x + 2, q.y + 2), col(t.focus), t.round_control + 2.0f, 0,
                    t.focus_width);
    const char *text = tr(label);
    const ImVec2 ts = ImGui::CalcTextSize(text);
    // The arrow takes 11 units plus a gap of 10, and is centred together with the text. In a
    // button 200 wide with text 79 wide, content is 100, so the arrow starts at 50 and the text at
    // 71.
    const float content = ts.x + (arrow ? 21.0f : 0.0f);
    float x = p.x + (size.x - content) * 0.5f;
    const float cy = p.y + size.y * 0.5f;
    if (arrow) {
        dl->AddTriangleFilled(ImVec2(x, cy - 6.05f), ImVec2(x + 11.0f, cy), ImVec2(x, cy + 6.05f), col(t.on_accent));
        x += 21.0f;
    }
    dl->AddText(ImVec2(x, cy - ts.y * 0.5f), col(t.on_accent), text);
    return enabled && pressed;
}

// Kept for the launcher's settings panels (the section headings).
void eyebrow_tracked(const char *text) {
    const LauncherUiTheme &t = *g_th;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetTextLineHeight();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(ImVec2(p.x, p.y + 0.12f * h), ImVec2(p.x + 3.0f, p.y + 0.9f * h), col(t.eyebrow), 1.5f);
    float x = p.x + 10.0f;
    for (const char *c = tr(text); *c; ++c) {
        dl->AddText(ImVec2(x, p.y), col(t.eyebrow), c, c + 1);
        x += ImGui::CalcTextSize(c, c + 1).x + 2.2f;
    }
    // Claims the room that was only painted, so that the next item starts below the heading.
    ImGui::Dummy(ImVec2(x - p.x, h));
    ImGui::Spacing();
}

// Kept for the launcher's panels (the BIOS and disc checks).
void state_mark(bool ok, const LauncherUiTheme &t) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetTextLineHeight();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    if (ok) {
        // Points are fractions of the line height, so the mark scales with the font inside an h by
        // h square.
        const ImVec2 pts[] = {ImVec2(p.x + 0.16f * h, p.y + 0.5f * h), ImVec2(p.x + 0.4f * h, p.y + 0.76f * h),
                              ImVec2(p.x + 0.84f * h, p.y + 0.24f * h)};
        dl->AddPolyline(pts, 3, col(t.ok), 0, 2.0f);
    } else {
        dl->AddLine(ImVec2(p.x + 0.22f * h, p.y + 0.26f * h), ImVec2(p.x + 0.78f * h, p.y + 0.74f * h), col(t.warn), 2.0f);
        dl->AddLine(ImVec2(p.x + 0.22f * h, p.y + 0.74f * h), ImVec2(p.x + 0.78f * h, p.y + 0.26f * h), col(t.warn), 2.0f);
    }
    ImGui::Dummy(ImVec2(h, h));
}

// Kept for the launcher's settings panels.
void row_label(const char *text, const LauncherUiTheme &t) {
    // Lowers the text to the baseline of the framed control that follows on the same line.
    ImGui::AlignTextToFramePadding();
    // The translation is passed as an argument, not as the format, so a percent sign in it is
    // printed as it is.
    ImGui::TextColored(ImVec4(t.text_dim[0], t.text_dim[1], t.text_dim[2], t.text_dim[3]), "%s", tr(text));
    ImGui::SameLine(0.0f, t.gap_m);
}

// Returns the English tooltip, which the caller translates, or null for a null or unlisted label.
const char *lui_row_tooltip(const char *label) {
    if (!label) return nullptr;
    for (const Tooltip &tip : kRowTooltips)
        if (!std::strcmp(tip.label, label)) return tip.text;
    return nullptr;
}

// Kept for the launcher's settings panels.
void row_label_right(const char *text, const LauncherUiTheme &t, float width) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(ImVec4(t.text_dim[0], t.text_dim[1], t.text_dim[2], t.text_dim[3]), "%s", tr(text));
    const char *tip = lui_row_tooltip(text);
    if (tip && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr(tip));
    ImGui::SameLine(0.0f, 0.0f);
    // Pushes the control to the right edge: with 400 available and a width of 150, the cursor
    // moves 250. If the control barely fits, the gap wins, so a width of 395 with a gap of 12
    // overruns by 7.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(t.gap_m, ImGui::GetContentRegionAvail().x - width));
}

// Kept for the launcher's game and system panels.
void kv_row(const char *key, const char *value, const LauncherUiTheme &t, bool show_mark, bool ok) {
    // Must run inside an open table of at least three columns. The key is translated, the value is
    // shown as given, and a null value leaves its cell blank.
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::TextColored(ImVec4(t.text_dim[0], t.text_dim[1], t.text_dim[2], t.text_dim[3]), "%s", tr(key));
    ImGui::TableSetColumnIndex(1);
    ImGui::TextUnformatted(value ? value : "");
    ImGui::TableSetColumnIndex(2);
    if (show_mark) state_mark(ok, t);
}

// Kept for the launcher's dashboard and settings columns.
bool begin_container(const char *id, ImVec2 size, ImGuiChildFlags child_flags) {
    // The transparent colour is still pushed on return. The caller must pop it and call EndChild,
    // whatever this returns.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    return ImGui::BeginChild(id, size, child_flags, 0);
}

// Shortens from the left, keeping the end of the text, such as a path's file name. At 10 units per
// character and a width of 50, "C:/games/a.bin" becomes "….bin". Null text gives an empty string.
void lui_elide_left(const char *text, float width, float (*measure)(const char *), char *out, size_t size) {
    if (!out || size == 0) return;
    out[0] = 0;
    if (!text) return;
    if (measure(text) <= width) {
        copy_whole_chars(text, out, size);
        return;
    }
    std::string candidate;
    // Drops one more leading character per try, so the first fit keeps the most text. Empty text
    // is not stepped over, as next_char would pass its terminator.
    for (const char *s = *text ? next_char(text) : text; *s; s = next_char(s)) {
        candidate.assign(kEllipsis).append(s);
        if (measure(candidate.c_str()) <= width) {
            copy_whole_chars(candidate.c_str(), out, size);
            return;
        }
    }
    // Even one character was too wide: the ellipsis stands alone, whether or not it fits the
    // width.
    copy_whole_chars(kEllipsis, out, size);
}

// Kept for the launcher's game panel and pickers (long paths).
void elide_left(const char *text, float width, char *out, size_t size) {
    lui_elide_left(text, width, imgui_text_width, out, size);
}

// Kept for the launcher's game panel (box art).
void image_fit(const LauncherTexture &tex, float max_w, float max_h) {
    if (tex.id && tex.width > 0 && tex.height > 0) {
        // The smaller ratio keeps the proportions, and small pictures are enlarged. A 256 x 512
        // texture in a 200 x 200 box gets k = 0.39 and is drawn at 100 x 200.
        const float k = std::min(max_w / (float)tex.width, max_h / (float)tex.height);
        ImGui::Image(ImTextureRef((ImTextureID)(uintptr_t)tex.id), ImVec2((float)tex.width * k, (float)tex.height * k));
    } else {
        // Without a picture the full box is reserved, not a scaled size.
        ImGui::Dummy(ImVec2(max_w, max_h));
    }
}
