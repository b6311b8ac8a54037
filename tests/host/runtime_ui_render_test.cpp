// The settings menu's image checked by its own arithmetic: the panel's place at the image's
// scale, the backdrop and panel blends over a known picture, every row's label and value read
// back from the glyph cells in their colours, the toast's lines, the palette by system, text
// rules, clipping, and the images that must stay untouched.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime_ui_fixture.h"
#include "runtime_ui_image.h"
#include "zorvek_ui_draw.h"

namespace {

// Colours here are 0xRRGGBB without alpha, in the form img.rgb() is compared with. kPanel never
// shows as it stands in an open menu: at alpha 238 over black, 0x121725 becomes 0x101522 (18 * 238
// / 255 = 16, 23 gives 21, 37 gives 34).
constexpr uint32_t kAccent = 0x2D7CFF, kPanel = 0x121725, kSelection = 0x202C45, kLine = 0x283147,
                   kSelectedText = 0xE8EBF5, kDimText = 0x7D89A2;

// The sum is divided once and truncated, with no rounding. Alpha 0 returns old and 255 returns c
// exactly, and the largest sum is 255 * 255, far inside 32 bits.
uint32_t blend_channel(uint32_t c, uint32_t old, uint32_t a) { return (c * a + old * (255 - a)) / 255; }

// The old pixel's own alpha is ignored and the result is always opaque, so the value can be
// compared with a whole pixel or, masked by 0xFFFFFF, with img.rgb().
uint32_t blend(uint32_t rgb, uint32_t old, uint32_t a) {
    return 0xFF000000u | blend_channel(rgb >> 16 & 0xFF, old >> 16 & 0xFF, a) << 16 |
           blend_channel(rgb >> 8 & 0xFF, old >> 8 & 0xFF, a) << 8 | blend_channel(rgb & 0xFF, old & 0xFF, a);
}

// A picture every pixel of which differs from its neighbours.
void fill_picture(UiImage &img) {
    // Red, green and blue move by different steps along x and y, so a blend that reads or writes a
    // displaced pixel gives a visibly different value. Alpha is 0xFF throughout, as in drawn
    // pixels.
    for (int y = 0; y < img.height; y++)
        for (int x = 0; x < img.width; x++)
            img.px[(size_t)y * img.width + x] = 0xFF000000u | ((uint32_t)(x * 37 + y * 11) & 0xFF) << 16 |
                                                ((uint32_t)(x * 5 + y * 53) & 0xFF) << 8 | ((uint32_t)(x ^ y) & 0xFF);
}

// The stride is given in bytes and the rows are tightly packed: 640 pixels make 2560. Tests that
// need another stride call the renderer directly.
void render(UiHost &h, UiImage &img) {
    zorvek_runtime_ui_render_argb8888(h.ui, img.px.data(), img.width, img.height, img.width * 4);
}

// Builds a menu with two sections, Display (three items) and System (one). The menu starts closed,
// so each test opens or enters it before drawing.
class RuntimeUiImage : public ::testing::Test {
protected:
    void SetUp() override {
        h.values = {{"fullscreen", 1}, {"scale", 3}, {"hud", 0}};
        h.texts["name"] = "Ann";
        // "quit" stands between two Display items on purpose of order: the Display page must still
        // show hud, scale and name as its rows 0, 1 and 2.
        items = {ui_item("hud", "Display"), ui_item("scale", "Display", ZORVEK_UI_RANGE, 1, 8),
                 ui_item("quit", "System", ZORVEK_UI_ACTION, 0, 0, 0), ui_item("name", "Display", ZORVEK_UI_TEXT)};
        items[0].label = "Edge HUD";
        items[0].help = "Anchor status groups.";
        items[1].label = "Window scale";
        items[2].label = "Quit game";
        items[3].label = "Name";
        ASSERT_NE(h.create(items), nullptr);
    }
    UiHost h;
    std::vector<ZorvekRuntimeUiItem> items;
};

// At scale s = 2 the panel is 244s = 488 wide and starts at (640 - 488) / 2 = 76. It keeps 6s = 12
// free above and below, so B is 468. The content edges lie 8s inside the panel: L = 92 and R =
// 548.
TEST_F(RuntimeUiImage, PanelAt640x480IsPlacedAtScale2AndFramedInTheAccent) {
    UiImage img(640, 480);
    zorvek_runtime_ui_open(h.ui);
    render(h, img);
    // 488 wide at x 76, from 12 to 468, a frame of 2 pixels.
    for (int y : {12, 13, 240, 466, 467}) {
        EXPECT_EQ(img.rgb(76, y), kAccent) << y;
        EXPECT_EQ(img.rgb(77, y), kAccent) << y;
        EXPECT_EQ(img.rgb(562, y), kAccent) << y;
        EXPECT_EQ(img.rgb(563, y), kAccent) << y;
    }
    // Columns 78 to 561 lie between the two vertical sides, so these pixels test the top and
    // bottom edges alone; rows 11 and 468 are the first ones outside.
    for (int x : {78, 320, 561}) {
        EXPECT_EQ(img.rgb(x, 12), kAccent);
        EXPECT_EQ(img.rgb(x, 467), kAccent);
        EXPECT_NE(img.rgb(x, 11), kAccent);
        EXPECT_NE(img.rgb(x, 468), kAccent);
    }
    EXPECT_NE(img.rgb(75, 240), kAccent);
    EXPECT_NE(img.rgb(564, 240), kAccent);
    EXPECT_EQ(img.rgb(80, 200), blend(kPanel, 0, 238) & 0xFFFFFFu) << "panel alpha 238 over the black backdrop";
    // Header rule at 30s and footer rule at B - 32s, from L for P - 16s.
    EXPECT_EQ(img.rgb(92, 60), kLine);
    // The rule is two pixels thick (rows 60 and 61), and R is exclusive: 547 is its last column.
    EXPECT_EQ(img.rgb(547, 61), kLine);
    EXPECT_NE(img.rgb(548, 60), kLine);
    EXPECT_NE(img.rgb(91, 60), kLine);
    EXPECT_EQ(img.rgb(92, 404), kLine);
    EXPECT_EQ(ui_read_text(img, 92, 28, 2, kAccent, 9), "TEST MENU");
    for (uint32_t p : img.px) ASSERT_EQ(p >> 24, 0xFFu) << "every pixel written is opaque";
}

TEST_F(RuntimeUiImage, EveryRowReadsBackOnItsRowInItsColour) {
    UiImage img(640, 480);
    h.enter("Display");
    // Moving down also leaves "Edge HUD", whose help text would otherwise replace the default
    // footer read at the end.
    h.input(ZORVEK_UI_IN_DOWN);   // "Window scale" selected
    render(h, img);
    // L and R are 456 pixels apart, which holds 38 glyph cells of 6s = 12. The default footer
    // therefore ends after "ENT", and the last two of the 40 cells read there must be blank.
    const int s = 2, L = 92, R = 548;
    const size_t rows = zorvek_runtime_ui_view_row_count(h.ui);
    ASSERT_EQ(rows, 3u);
    for (size_t i = 0; i < rows; i++) {
        ZorvekRuntimeUiRow row;
        ASSERT_EQ(zorvek_runtime_ui_view_row(h.ui, i, &row), 1);
        const bool selected = i == zorvek_runtime_ui_view_selected_row(h.ui);
        // Rows start at 38s and are 15s apart: 76, 106 and 136.
        const int y = 38 * s + (int)i * 15 * s;
        // The image shows a text item's number, not its text.
        const std::string value = row.item->kind == ZORVEK_UI_TEXT ? "0" : row.value;
        // Text is drawn in upper case, so the strings are first brought to the form the glyph
        // cells show.
        const std::string label = ui_drawn_text(row.label), shown = ui_drawn_text(value);
        EXPECT_EQ(ui_read_text(img, L, y, s, selected ? kSelectedText : kDimText, label.size()), label) << i;
        // Values end at R, so their start depends on their drawn length: "3" starts at 548 - 12 =
        // 536.
        const int vx = R - (int)shown.size() * 6 * s;
        EXPECT_EQ(ui_read_text(img, vx, y, s, selected ? kAccent : kDimText, shown.size()), shown) << i;
        // The selection bar starts at x 84, left of the label, and reaches at least 3s above the
        // text. On the other rows the same pixel shows the plain panel.
        EXPECT_EQ(img.rgb(84, y - 3 * s), selected ? kSelection : blend(kPanel, 0, 238) & 0xFFFFFFu) << "the bar of row " << i;
    }
    // No help: the default footer, cut where its next glyph would pass R.
    EXPECT_EQ(ui_read_text(img, L, 468 - 50, s, kDimText, 40), "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENT  ");
}

TEST_F(RuntimeUiImage, SectionListAndHelpFooter) {
    UiImage img(640, 480);
    h.input(ZORVEK_UI_IN_MENU);
    render(h, img);
    const int s = 2, L = 92, R = 548;
    EXPECT_EQ(ui_read_text(img, L, 76, s, kSelectedText, 7), "DISPLAY");
    // The arrow starts 5s before R, at 538, not the 6s a one-character value would take.
    EXPECT_EQ(ui_read_text(img, R - 5 * s, 76, s, kAccent, 1), ">");
    EXPECT_EQ(ui_read_text(img, L, 106, s, kDimText, 6), "SYSTEM");
    EXPECT_EQ(ui_read_text(img, R - 5 * s, 106, s, kDimText, 1), ">");
    h.input(ZORVEK_UI_IN_ACCEPT);
    // A fresh image is needed because the panel is translucent: drawn over the section list, the
    // page would let the old text shine through and the colours would not match.
    UiImage page(640, 480);
    render(h, page);
    EXPECT_EQ(ui_read_text(page, L, 468 - 50, s, kDimText, 21), "ANCHOR STATUS GROUPS.") << "the selected item's help";
}

// The status lives for a number of rendered images, not for a time, so each render call uses up
// one of the 90. Image 91 must show five blank cells.
TEST_F(RuntimeUiImage, StatusShowsRightAlignedAndCountsDownPerImage) {
    h.enter("Display");
    h.input(ZORVEK_UI_IN_RIGHT);   // Edge HUD on: "Saved" for 90 images
    const int s = 2, R = 548, y = 468 - 24;
    for (int i = 0; i < 90; i++) {
        UiImage img(640, 480);
        render(h, img);
        ASSERT_EQ(ui_read_text(img, R - 5 * 6 * s, y, s, kAccent, 5), "SAVED") << "image " << i;
    }
    UiImage img(640, 480);
    render(h, img);
    EXPECT_EQ(ui_read_text(img, R - 5 * 6 * s, y, s, kAccent, 5), "     ");
}

// A negative dim means the setter is not called, which tests the values a new menu starts with.
// The two alphas are the results expected on the 0 to 255 scale.
struct BackdropCase {
    const char *name;
    float dim, opacity;
    int backdrop_alpha;   // over the whole image
    int panel_alpha;
};

// The fixture already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring a second Test base.
class Backdrop : public RuntimeUiImage, public ::testing::WithParamInterface<BackdropCase> {};

TEST_P(Backdrop, TheGameShowsThroughByTheAlphas) {
    const BackdropCase &c = GetParam();
    UiImage picture(640, 480);
    fill_picture(picture);
    UiImage img = picture;
    if (c.dim >= 0) zorvek_runtime_ui_set_backdrop(h.ui, c.dim, c.opacity);
    zorvek_runtime_ui_open(h.ui);
    render(h, img);
    for (int y = 0; y < 480; y += 7) {
        // The panel covers columns 76 to 563, so 75 and 564 are the nearest pixels that get the
        // backdrop only.
        for (int x : {0, 31, 75, 564, 639}) {
            const uint32_t want = blend(0, picture.at(x, y), (uint32_t)c.backdrop_alpha);
            ASSERT_EQ(img.at(x, y), want) << x << "," << y;
        }
    }
    // Inside the frame, left of the selection bar: the panel over the backdrop.
    for (int y = 14; y < 466; y += 5)
        for (int x = 78; x < 84; x++) {
            // The two blends must stay separate and in this order, as each one truncates. A red of
            // 200 under alpha 130 becomes 98, and the panel's 18 at alpha 238 over that gives 23.
            const uint32_t back = blend(0, picture.at(x, y), (uint32_t)c.backdrop_alpha);
            ASSERT_EQ(img.at(x, y), blend(kPanel, back, (uint32_t)c.panel_alpha)) << x << "," << y;
        }
}

// Full dim gives 220 and full opacity 238; a half of each gives 110 and 119. Values above 1 act
// like 1.
INSTANTIATE_TEST_SUITE_P(Cases, Backdrop, ::testing::Values(
    BackdropCase{"initial_dim_gives_130", -1, -1, 130, 238},
    BackdropCase{"dim_1_gives_220", 1.0f, 1.0f, 220, 238},
    BackdropCase{"dim_0_leaves_the_game", 0.0f, 1.0f, 0, 238},
    BackdropCase{"opacity_0_leaves_only_the_backdrop", 150.0f / 255.0f, 0.0f, 130, 0},
    BackdropCase{"clamped_to_one", 7.0f, 3.0f, 220, 238},
    BackdropCase{"half_opacity", 0.5f, 0.5f, 110, 119}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(RuntimeUiDraw, BlendIsTheExactTruncatedDivision) {
    UiImage img(256, 1);
    for (uint32_t colour : {0x000000u, 0xFFFFFFu, 0x2D7CFFu, 0x80017Fu})
        for (int a = 0; a <= 255; a++) {
            // The row is refilled for each alpha because the rectangle blends in place. Its 256
            // columns take red and blue through 0 to 255 and green through the same values
            // backwards, so every old channel value meets every alpha.
            for (int x = 0; x < 256; x++) img.px[x] = 0xFF000000u | (uint32_t)x << 16 | (uint32_t)(255 - x) << 8 | x;
            const ZorvekCanvas c{img.px.data(), 256, 1, 256};
            zorvek_ui_rect(c, 0, 0, 256, 1, colour, a);
            for (int x = 0; x < 256; x++) {
                const uint32_t old = (uint32_t)x << 16 | (uint32_t)(255 - x) << 8 | x;
                const uint32_t want = a == 0 ? 0xFF000000u | old : blend(colour, old, (uint32_t)a);
                ASSERT_EQ(img.px[x], want) << "colour " << colour << " alpha " << a << " old " << x;
            }
        }
}

// The same layout at s = 1: x is (320 - 244) / 2 = 38, the last column 281 and the last row 193.
// The title sits at 38 + 8 and 14, half of its 28 at scale 2.
TEST(RuntimeUiImageScale, TwoHundredLinesUseScale1) {
    UiHost h;
    ASSERT_NE(h.create({ui_item("a", "S")}), nullptr);
    zorvek_runtime_ui_open(h.ui);
    UiImage img(320, 200);
    render(h, img);
    // 244 wide at x 38, from 6 to 194.
    EXPECT_EQ(img.rgb(38, 6), kAccent);
    EXPECT_EQ(img.rgb(281, 193), kAccent);
    EXPECT_NE(img.rgb(39, 7), kAccent) << "a frame of one pixel";
    EXPECT_NE(img.rgb(37, 100), kAccent);
    EXPECT_EQ(ui_read_text(img, 46, 14, 1, kAccent, 9), "TEST MENU");
}

// A null and an empty title both mean no title. Otherwise the title is the first entry of lines
// and counts towards the eight.
struct ToastCase {
    const char *name;
    const char *title, *body;
    std::vector<std::string> lines;
};

class Toast : public ::testing::TestWithParam<ToastCase> {};

TEST_P(Toast, LinesUpToEight) {
    const ToastCase &c = GetParam();
    UiHost h;
    ASSERT_NE(h.create({ui_item("a", "S")}), nullptr);
    zorvek_runtime_ui_set_toast(h.ui, c.title, c.body);
    UiImage img(640, 480);
    render(h, img);   // closed: the toast alone
    const int s = 2;
    size_t widest = 0;
    for (const std::string &l : c.lines) widest = l.size() > widest ? l.size() : widest;
    // The box fits its longest line: 6s per glyph plus 8s, and 9s per line plus 6s. Eight lines of
    // two glyphs give 40 by 156 pixels, at x 300.
    const int width = (int)widest * 6 * s + 8 * s, height = 9 * s * (int)c.lines.size() + 6 * s;
    const int x = (640 - width) / 2;
    // A one-pixel frame (s / 2) in the accent around the toast's box.
    EXPECT_EQ(img.rgb(x, 4 * s), kAccent);
    EXPECT_EQ(img.rgb(x + width - 1, 4 * s + height - 1), kAccent);
    EXPECT_EQ(img.rgb(x + 1, 4 * s + 1), blend(kPanel, 0, 230) & 0xFFFFFFu);
    EXPECT_EQ(img.rgb(x, 4 * s + height), 0u) << "nothing below the box";
    for (size_t i = 0; i < c.lines.size(); i++) {
        // Only a title has the accent; without one, the first body line is coloured like the rest.
        const uint32_t colour = i == 0 && c.title && c.title[0] ? kAccent : kSelectedText;
        // An empty line reads zero cells, so what proves its place is the box height and the line
        // after it: "BB" must appear at y 16 + 3 * 18 = 70.
        EXPECT_EQ(ui_read_text(img, x + 4 * s, 8 * s + 9 * s * (int)i, s, colour, c.lines[i].size()),
                  ui_drawn_text(c.lines[i]))
            << "line " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Toast, ::testing::Values(
    ToastCase{"nine_lines_show_eight", "", "L1\nL2\nL3\nL4\nL5\nL6\nL7\nL8\nL9",
              {"L1", "L2", "L3", "L4", "L5", "L6", "L7", "L8"}},
    ToastCase{"a_title_and_seven", "Disc", "L1\nL2\nL3\nL4\nL5\nL6\nL7\nL8\nL9",
              {"Disc", "L1", "L2", "L3", "L4", "L5", "L6", "L7"}},
    ToastCase{"a_final_break_adds_no_line", nullptr, "One\nTwo\n", {"One", "Two"}},
    ToastCase{"inner_empty_lines_stay", "T", "A\n\nBB", {"T", "A", "", "BB"}},
    ToastCase{"title_alone", "Only the title", nullptr, {"Only the title"}}),
    [](const auto &i) { return std::string(i.param.name); });

struct PaletteCase {
    const char *system;
    uint32_t accent;
};

// Ids match without regard to case and as a whole: "snes" does not get the accent of "nes", nor
// "p" that of "psx". "gbz", "p" and null give 0x9A5CFF, which "gbc" and "snes" share.
TEST(RuntimeUiImagePalette, TheSystemIdPicksTheAccent) {
    const PaletteCase cases[] = {{"psx", 0x2D7CFF}, {"PS2", 0x2D7CFF}, {"gba", 0x766CF0}, {"GbC", 0x9A5CFF},
                                 {"gbz", 0x9A5CFF}, {"ge", 0x16A1E6},  {"nds", 0x5392EC}, {"N64", 0x3473DF},
                                 {"nes", 0xE43127}, {"snes", 0x9A5CFF}, {"p", 0x9A5CFF},  {nullptr, 0x9A5CFF}};
    for (const PaletteCase &c : cases) {
        UiHost h;
        std::vector<ZorvekRuntimeUiItem> items = {ui_item("a", "S")};
        ZorvekRuntimeUiDesc d = h.desc(items.data(), 1);
        d.system = c.system;
        h.ui = zorvek_runtime_ui_create(&d);
        zorvek_runtime_ui_open(h.ui);
        UiImage img(640, 480);
        render(h, img);
        EXPECT_EQ(img.rgb(76, 12), c.accent) << (c.system ? c.system : "null");
    }
}

// The image a title alone draws (the rest of the menu the same).
std::vector<uint32_t> with_title(const char *title) {
    UiHost h;
    std::vector<ZorvekRuntimeUiItem> items = {ui_item("a", "S")};
    ZorvekRuntimeUiDesc d = h.desc(items.data(), 1);
    d.title = title;
    h.ui = zorvek_runtime_ui_create(&d);
    zorvek_runtime_ui_open(h.ui);
    UiImage img(640, 480);
    render(h, img);
    // The whole image is returned, so two equal results mean that the glyphs agree and that
    // nothing else moved.
    return img.px;
}

TEST(RuntimeUiImageText, TextRules) {
    EXPECT_EQ(with_title("\xC3\xA9"), with_title("")) << "bytes of 128 and above draw nothing";
    // The literal is split before B because a hex escape takes every hex digit that follows;
    // unsplit, B would become part of the escape.
    EXPECT_EQ(with_title("A\xC3\xA9" "B"), with_title("AB")) << "and take no room";
    EXPECT_EQ(with_title("menu"), with_title("MENU")) << "lower case draws as upper case";
    EXPECT_EQ(with_title("`{}~\x7f\x01"), with_title("??????")) << "the fallback glyph";
    EXPECT_EQ(with_title("\"$&*;@\\^"), with_title("????????"));
    // Null selects the default title, while an empty string stays empty.
    EXPECT_EQ(with_title(nullptr), with_title("Settings"));
}

TEST(RuntimeUiImageText, EveryGlyphOfItsOwnDiffers) {
    // The range is '!' to '_'. It stops before 96, since lower case is drawn with the upper case
    // glyphs.
    for (int a = 33; a < 96; a++)
        for (int b = a + 1; b < 96; b++) {
            // Characters without a glyph of their own share the value of '?', so pairs with one of
            // them, or with '?' itself, are left out.
            if (zorvek_ui_font_table(a) == zorvek_ui_font_table('?') || zorvek_ui_font_table(b) == zorvek_ui_font_table('?'))
                continue;
            EXPECT_NE(zorvek_ui_font_table(a), zorvek_ui_font_table(b)) << (char)a << " and " << (char)b;
        }
    EXPECT_EQ(zorvek_ui_font_table(' '), 0u);
}

// The 42 glyphs need 504 pixels, more than the 456 between L and R, so the subtitle gets a line of
// its own. Everything below the title moves by 10s = 20: the rule from 60 to 80, the first row
// from 76 to 96.
TEST_F(RuntimeUiImage, ALongSubtitleMovesThePanelDown) {
    std::vector<ZorvekRuntimeUiItem> one = {ui_item("a", "S")};
    ZorvekRuntimeUiDesc d = h.desc(one.data(), 1);
    d.subtitle = "Mounted: Disc 1 of a very long name indeed";
    UiHost moved;
    moved.ui = zorvek_runtime_ui_create(&d);
    zorvek_runtime_ui_open(moved.ui);
    UiImage img(640, 480);
    render(moved, img);
    EXPECT_EQ(img.rgb(92, 80), kLine) << "the header rule at 40s";
    EXPECT_NE(img.rgb(92, 60), kLine);
    EXPECT_EQ(ui_read_text(img, 92, 48, 2, kDimText, 8), "MOUNTED:") << "from L, 10s lower";
    EXPECT_EQ(ui_read_text(img, 92, 96, 2, kSelectedText, 1), "S") << "the first row at 48s";
    d.subtitle = "Disc 1";
    UiHost fits;
    fits.ui = zorvek_runtime_ui_create(&d);
    zorvek_runtime_ui_open(fits.ui);
    UiImage img2(640, 480);
    render(fits, img2);
    EXPECT_EQ(ui_read_text(img2, 548 - 6 * 12, 28, 2, kDimText, 6), "DISC 1") << "right-aligned on the title's line";
}

TEST_F(RuntimeUiImage, InsideAFolderTheHeaderNamesThePage) {
    // The slash makes Advanced a page inside the folder Graphics: entering Graphics shows it as a
    // row, and accepting that row opens it.
    std::vector<ZorvekRuntimeUiItem> nested = {ui_item("a", "Graphics/Advanced")};
    UiHost f;
    ASSERT_NE(f.create(nested), nullptr);
    f.enter("Graphics");
    f.input(ZORVEK_UI_IN_ACCEPT);
    UiImage img(640, 480);
    render(f, img);
    const std::string title = "GRAPHICS > ADVANCED";
    EXPECT_EQ(ui_read_text(img, 548 - (int)title.size() * 12, 28, 2, kDimText, title.size()), title);
}

// Except for the closed case, the menu is open and a toast is set, so only the bad geometry can
// keep the image as it was. Stride 2559 is below 640 * 4 = 2560; 2558 is enough for 639 pixels
// (2556) but no multiple of 4.
struct UntouchedCase {
    const char *name;
    bool open, toast;
    int width, height, stride;
};

class Untouched : public ::testing::TestWithParam<UntouchedCase> {};

TEST_P(Untouched, LeavesTheImageByteIdentical) {
    const UntouchedCase &c = GetParam();
    UiHost h;
    ASSERT_NE(h.create({ui_item("a", "S")}), nullptr);
    if (c.open) zorvek_runtime_ui_open(h.ui);
    if (c.toast) zorvek_runtime_ui_set_toast(h.ui, "T", "B");
    UiImage picture(640, 480);
    fill_picture(picture);
    UiImage img = picture;
    zorvek_runtime_ui_render_argb8888(h.ui, img.px.data(), c.width, c.height, c.stride);
    EXPECT_EQ(img.px, picture.px);
}

INSTANTIATE_TEST_SUITE_P(Cases, Untouched, ::testing::Values(
    UntouchedCase{"stride_2559", true, true, 640, 480, 2559},
    UntouchedCase{"closed_without_toast", false, false, 640, 480, 2560},
    UntouchedCase{"zero_width", true, true, 0, 480, 2560},
    UntouchedCase{"negative_height", true, true, 640, -1, 2560},
    UntouchedCase{"stride_not_whole_pixels", true, true, 639, 480, 2558}),
    [](const auto &i) { return std::string(i.param.name); });

struct ClipCase {
    const char *name;
    int width, height;
    bool open;
    const char *toast;
};

class Clipping : public ::testing::TestWithParam<ClipCase> {};

// A menu or toast that does not fit writes nothing outside the image: the columns beyond its
// width (inside the stride) and the rows below it keep their guard value.
TEST_P(Clipping, NothingLandsOutsideTheImage) {
    const ClipCase &c = GetParam();
    UiHost h;
    ASSERT_NE(h.create({ui_item("a", "S")}), nullptr);
    if (c.open) zorvek_runtime_ui_open(h.ui);
    // The body is set in every case, so a null title still leaves a toast to clip.
    zorvek_runtime_ui_set_toast(h.ui, c.toast, "and a body line that is long as well");
    const int stride_px = c.width + 16;
    // Drawn pixels are opaque, so the guard's alpha of 0x12 keeps it from being mistaken for one.
    const uint32_t guard = 0x12345678u;
    // The 16 extra columns and three extra rows belong to the buffer, so a stray write there is
    // found by comparison and does not hit foreign memory.
    std::vector<uint32_t> buf((size_t)stride_px * (c.height + 3), guard);
    zorvek_runtime_ui_render_argb8888(h.ui, buf.data(), c.width, c.height, stride_px * 4);
    bool drew = false;
    for (int y = 0; y < c.height + 3; y++)
        for (int x = 0; x < stride_px; x++) {
            const uint32_t p = buf[(size_t)y * stride_px + x];
            if (x >= c.width || y >= c.height) ASSERT_EQ(p, guard) << x << "," << y;
            else drew |= p != guard;
        }
    // Without this check, a renderer that gave up on small images would pass as well.
    EXPECT_TRUE(drew) << "the image itself is drawn";
}

// The wide toast has 47 glyphs, 282 pixels even at scale 1, against an image of 100, so its
// centred box runs over both sides.
INSTANTIATE_TEST_SUITE_P(Cases, Clipping, ::testing::Values(
    ClipCase{"narrower_than_12s", 20, 480, true, "Toast"},
    ClipCase{"one_pixel", 1, 1, true, "T"},
    ClipCase{"toast_wider_than_the_image", 100, 240, false, "A toast title far wider than the whole image is"},
    ClipCase{"short_and_wide", 640, 30, true, nullptr}),
    [](const auto &i) { return std::string(i.param.name); });

}  // namespace
