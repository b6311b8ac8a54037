// The themed home screen's drawing kit: a hand-held device painted on a 640 x 480 logical screen
// fitted whole into the viewport (bronze body, brass plates, a screen of static, phosphor rows,
// information plates, the button hints and a transient note). Painting goes into the launcher
// window's draw list; hit tests use ImGui's mouse. Needs a current ImGui frame unless stated.
#pragma once
#include <imgui.h>

#include <cstdint>
#include <string>

namespace sk_menu {

struct Gfx {
    ImDrawList *draw_list;
    ImFont *font;
    float scale;    // pixels per logical unit
    ImVec2 origin;  // pixel position of logical (0, 0)
};

// The palette, packed as ImGui colours (IM_COL32).
enum : ImU32 {
    kBackground = IM_COL32(22, 17, 10, 255),
    kBronze = IM_COL32(128, 98, 52, 255),
    kBrass = IM_COL32(186, 150, 88, 255),
    kBrassShadow = IM_COL32(62, 46, 24, 255),
    kOutline = IM_COL32(34, 25, 12, 255),
    kScreenBlack = IM_COL32(9, 10, 10, 255),
    kInsetBlack = IM_COL32(4, 6, 5, 255),
    kPlateScreen = IM_COL32(14, 24, 18, 255),
    kTabRed = IM_COL32(96, 20, 16, 255),
    kPhosphor = IM_COL32(52, 222, 60, 255),
    kDimGreen = IM_COL32(26, 96, 32, 255),
    kSelectBlue = IM_COL32(52, 128, 255, 255),
    kSelectFill = IM_COL32(52, 128, 255, 34),
    kPaperWhite = IM_COL32(232, 232, 228, 255),
    kAlertRed = IM_COL32(236, 70, 54, 255),
    kHintGrey = IM_COL32(140, 142, 138, 255),
    kNoteAmber = IM_COL32(250, 196, 64, 255),
    kLogoShadow = IM_COL32(60, 64, 76, 255),
    kLogoWhite = IM_COL32(226, 230, 238, 255),
};

// The fitting rule of a viewport (free of ImGui's frame): the largest whole 640 x 480 screen,
// centred; scale 1 for an empty viewport.
void fit(ImVec2 viewport_pos, ImVec2 viewport_size, float *scale, ImVec2 *origin);

// The static: a run of specks over min + span, seeded by the frame counter and a per-use value,
// three LCG steps per speck (pure).
struct Speck {
    ImVec2 pos;  // logical top-left of the 1.1-unit square
    int grey;    // 70..179
};
struct SpeckRun {
    uint32_t seed;
    ImVec2 min, span;
};
SpeckRun speck_run(uint32_t frame, uint32_t use, ImVec2 min, ImVec2 span);
Speck next_speck(SpeckRun *run);

void brass_rect(const Gfx &g, float x0, float y0, float x1, float y1, float rounding);
void bezel(const Gfx &g, const char *title);
void text(const Gfx &g, float x, float y, float size, ImU32 colour, const char *text);
// The logical width of a text at a font size.
float text_width(const Gfx &g, float size, const char *text);
// ASCII a-z to A-Z, every other byte as it is; null gives "".
std::string upper(const char *text);
bool row(const Gfx &g, float y, bool selected, bool enabled, const char *label, const char *value, bool *hovered);
void status_line(const Gfx &g, float *y, const char *label, const char *value, float label_x, float right);
void info_plate(const Gfx &g, float x, float y, float w, float h, const char *title, const char *body,
                ImU32 body_colour);
void scroll_marks(const Gfx &g, bool above, bool below);
void hints(const Gfx &g, const char *confirm, const char *back, const char *extra);
// The transient note for 4 seconds of ImGui time (cut to 255 bytes); clear_note empties it.
void note(const char *message);
void clear_note(void);
const char *note_text(void);

}  // namespace sk_menu
