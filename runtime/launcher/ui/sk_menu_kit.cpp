#include "sk_menu_kit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sk_menu {

namespace {

char s_note[256];
double s_note_expiry;

ImVec2 px(const Gfx &g, float x, float y) { return ImVec2(g.origin.x + x * g.scale, g.origin.y + y * g.scale); }

void fill(const Gfx &g, float x0, float y0, float x1, float y1, ImU32 c, float rounding) {
    g.draw_list->AddRectFilled(px(g, x0, y0), px(g, x1, y1), c, rounding * g.scale);
}

void screw(const Gfx &g, float x, float y) {
    g.draw_list->AddCircleFilled(px(g, x, y), 2.6f * g.scale, kOutline);
    g.draw_list->AddCircleFilled(px(g, x - 0.5f, y - 0.5f), 1.8f * g.scale, kBrass);
}

// The specks as plain quads written straight into the draw list (thousands per frame).
void noise(const Gfx &g, uint32_t use, ImVec2 min, ImVec2 span, int n, int alpha) {
    SpeckRun run = speck_run((uint32_t)ImGui::GetFrameCount(), use, min, span);
    const float side = 1.1f * g.scale;
    ImDrawList *dl = g.draw_list;
    dl->PrimReserve(n * 6, n * 4);
    const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
    ImDrawVert *v = dl->_VtxWritePtr;
    ImDrawIdx *ix = dl->_IdxWritePtr;
    ImDrawIdx base = (ImDrawIdx)dl->_VtxCurrentIdx;
    for (int i = 0; i < n; ++i) {
        const Speck s = next_speck(&run);
        const float x = g.origin.x + s.pos.x * g.scale, y = g.origin.y + s.pos.y * g.scale;
        const ImU32 c = IM_COL32(s.grey, s.grey, s.grey, alpha);
        v[0] = ImDrawVert{ImVec2(x, y), uv, c};
        v[1] = ImDrawVert{ImVec2(x + side, y), uv, c};
        v[2] = ImDrawVert{ImVec2(x + side, y + side), uv, c};
        v[3] = ImDrawVert{ImVec2(x, y + side), uv, c};
        ix[0] = base;
        ix[1] = (ImDrawIdx)(base + 1);
        ix[2] = (ImDrawIdx)(base + 2);
        ix[3] = base;
        ix[4] = (ImDrawIdx)(base + 2);
        ix[5] = (ImDrawIdx)(base + 3);
        v += 4;
        ix += 6;
        base = (ImDrawIdx)(base + 4);
    }
    dl->_VtxWritePtr = v;
    dl->_IdxWritePtr = ix;
    dl->_VtxCurrentIdx += (unsigned)n * 4;
}

void clip(const Gfx &g, float x0, float y0, float x1, float y1) {
    g.draw_list->PushClipRect(px(g, x0, y0), px(g, x1, y1), true);
}

}  // namespace

void fit(ImVec2 pos, ImVec2 size, float *scale, ImVec2 *origin) {
    float s = std::min(size.y / 480.0f, size.x / 640.0f);
    if (!(s > 0.0f)) s = 1.0f;
    *scale = s;
    *origin = ImVec2(pos.x + (size.x - s * 640.0f) * 0.5f, pos.y + (size.y - s * 480.0f) * 0.5f);
}

SpeckRun speck_run(uint32_t frame, uint32_t use, ImVec2 min, ImVec2 span) {
    return SpeckRun{frame * 2654435761u ^ use, min, span};
}

Speck next_speck(SpeckRun *r) {
    const uint32_t s1 = r->seed * 1664525u + 1013904223u, s2 = s1 * 1664525u + 1013904223u,
                   s3 = s2 * 1664525u + 1013904223u;
    r->seed = s3;
    return Speck{ImVec2(r->min.x + (float)((s1 >> 8) % 10000) * 0.0001f * r->span.x,
                        r->min.y + (float)((s2 >> 8) % 10000) * 0.0001f * r->span.y),
                 (int)((s3 >> 8) % 110) + 70};
}

void brass_rect(const Gfx &g, float x0, float y0, float x1, float y1, float rounding) {
    g.draw_list->AddRectFilledMultiColor(px(g, x0, y0), px(g, x1, y1), kBrass, kBrass, kBrassShadow, kBrassShadow);
    g.draw_list->AddRect(px(g, x0, y0), px(g, x1, y1), kOutline, rounding * g.scale, 0, 1.2f * g.scale);
}

void bezel(const Gfx &g, const char *title) {
    g.draw_list->AddRectFilledMultiColor(px(g, 4, 4), px(g, 636, 476), kBronze, kBronze, kBrassShadow, kBrassShadow);
    g.draw_list->AddRect(px(g, 4, 4), px(g, 636, 476), kOutline, 10.0f * g.scale, 0, 2.0f * g.scale);
    for (int i = 0; i < 5; ++i) {
        const float y = 70.0f + 72.0f * (float)i;
        brass_rect(g, 6, y, 20, y + 30, 2);
        screw(g, 13, y + 7);
        screw(g, 13, y + 23);
        brass_rect(g, 620, y, 634, y + 30, 2);
        screw(g, 627, y + 7);
        screw(g, 627, y + 23);
    }
    for (int i = 0; i < 35; ++i) fill(g, 40.0f + 16.0f * (float)i, 458, 49.0f + 16.0f * (float)i, 472, kOutline, 1.5f);
    fill(g, 21, 31, 619, 453, kOutline, 22);
    fill(g, 24, 34, 616, 450, kScreenBlack, 20);
    clip(g, 30, 40, 610, 444);
    noise(g, 36362u, ImVec2(24, 34), ImVec2(590.9f, 414.9f), 2600, 0x2E);
    g.draw_list->PopClipRect();
    brass_rect(g, 190, 10, 450, 40, 4);
    screw(g, 197, 25);
    screw(g, 443, 25);
    fill(g, 206, 15, 434, 35, kInsetBlack, 3);
    if (title) text(g, 320.0f - text_width(g, 13, title) * 0.5f, 18, 13, kPhosphor, title);
}

void text(const Gfx &g, float x, float y, float size, ImU32 colour, const char *t) {
    if (!t || !t[0]) return;
    g.draw_list->AddText(g.font, size * g.scale, px(g, x, y), colour, t);
}

float text_width(const Gfx &g, float size, const char *t) {
    if (!t || !t[0] || !g.font) return 0.0f;
    return g.font->CalcTextSizeA(size * g.scale, FLT_MAX, 0.0f, t).x / g.scale;
}

std::string upper(const char *t) {
    std::string out(t ? t : "");
    for (char &c : out)
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    return out;
}

bool row(const Gfx &g, float y, bool selected, bool enabled, const char *label, const char *value, bool *hovered) {
    const ImVec2 a = px(g, 48, y - 3), b = px(g, 590, y + 25);
    const bool hover = ImGui::IsMouseHoveringRect(a, b, false);
    if (hovered) *hovered = hover;
    if (selected) g.draw_list->AddRectFilled(a, b, kSelectFill, 3.0f * g.scale);
    text(g, 58, y, 19, !enabled ? kDimGreen : selected ? kSelectBlue : kPhosphor, label);
    if (value && value[0])
        text(g, 584.0f - text_width(g, 19, value), y, 19, !enabled ? kDimGreen : selected ? kSelectBlue : kPaperWhite,
             value);
    return enabled && hover && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
}

void status_line(const Gfx &g, float *y, const char *label, const char *value, float label_x, float right) {
    text(g, label_x, *y, 11, kPhosphor, label);
    text(g, right - text_width(g, 11, value), *y, 11, kPaperWhite, value);
    *y += 18.0f;
}

void info_plate(const Gfx &g, float x, float y, float w, float h, const char *title, const char *body, ImU32 colour) {
    brass_rect(g, x, y, x + w, y + h, 4);
    const float cx = x + w * 0.5f;
    fill(g, cx - 18, y - 3, cx + 18, y + 4, kTabRed, 2);
    fill(g, cx - 18, y + h - 4, cx + 18, y + h + 3, kTabRed, 2);
    fill(g, x + 7, y + 7, x + w - 7, y + h - 7, kPlateScreen, 2);
    clip(g, x + 7, y + 7, x + w - 7, y + h - 7);
    noise(g, (uint32_t)(int)(131.0f * (x + 7) + 977.0f * (y + 7)), ImVec2(x + 7, y + 7),
          ImVec2(w - 14 - 1.1f, h - 14 - 1.1f), 160, 0x3C);
    g.draw_list->PopClipRect();
    text(g, x + 16, y + 12, 17, kSelectBlue, title);
    if (body && body[0]) {
        const float wrap = w - 32.0f;
        g.draw_list->AddText(g.font, 10.0f * g.scale, px(g, x + 16, y + 36), colour, body, nullptr,
                             wrap > 0.0f ? wrap * g.scale : 0.0f);
    }
}

void scroll_marks(const Gfx &g, bool above, bool below) {
    if (above) g.draw_list->AddTriangleFilled(px(g, 593, 74), px(g, 603, 74), px(g, 598, 66), kAlertRed);
    if (below) g.draw_list->AddTriangleFilled(px(g, 593, 262), px(g, 603, 262), px(g, 598, 270), kAlertRed);
}

void hints(const Gfx &g, const char *confirm, const char *back, const char *extra) {
    float x = 44.0f;
    auto piece = [&](ImU32 c, const std::string &t) {
        text(g, x, 426, 11, c, t.c_str());
        x += text_width(g, 11, t.c_str());
    };
    piece(kSelectBlue, "A / ENTER");
    piece(kPaperWhite, std::string(":") + (confirm ? confirm : "") + "   ");
    if (back) {
        piece(kPhosphor, "B / ESC");
        piece(kPaperWhite, std::string(":") + back + "   ");
    }
    if (extra) piece(kHintGrey, extra);
    if (s_note[0] && ImGui::GetTime() < s_note_expiry) text(g, 584.0f - text_width(g, 11, s_note), 408, 11, kNoteAmber, s_note);
}

void note(const char *message) {
    std::snprintf(s_note, sizeof s_note, "%s", message ? message : "");
    s_note_expiry = ImGui::GetTime() + 4.0;
}

void clear_note(void) { s_note[0] = 0; }

const char *note_text(void) { return s_note; }

}  // namespace sk_menu
