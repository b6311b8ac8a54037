// The settings menu drawn into a caller's 32-bit image with the built-in font: the backdrop
// over the game, the panel with its header, rows and footer, the status line and the toast.
// Every length is a multiple of s = max(1, height / 224).
#include <cstring>

#include "zorvek_runtime_ui.h"
#include "zorvek_runtime_ui_internal.h"
#include "zorvek_ui_draw.h"

namespace {

struct Palette {
    const char *prefix;   // of the system id, letters compared case-insensitively
    uint32_t panel, selection, line, selected_text, dim_text, accent;
};

// The first matching prefix wins, so "GBA" and "GBC" have to stay ahead of "GB", which would match
// both.
const Palette kPalettes[] = {
    {"PS", 0x121725, 0x202C45, 0x283147, 0xE8EBF5, 0x7D89A2, 0x2D7CFF},
    {"GBA", 0x17152A, 0x292545, 0x342F52, 0xEBEAF4, 0x8582A4, 0x766CF0},
    {"GBC", 0x1A121D, 0x2D1F34, 0x3B2943, 0xEEEAF0, 0x97899E, 0x9A5CFF},
    {"GB", 0x141A0F, 0x232C18, 0x2D381F, 0xE9ECDF, 0x8A9279, 0x9A5CFF},
    {"GE", 0x111725, 0x1F2C43, 0x25344B, 0xE9ECF5, 0x7E8AA3, 0x16A1E6},
    {"NDS", 0x13151A, 0x212A30, 0x343B44, 0xEBEFF4, 0x8E97A2, 0x5392EC},
    {"N64", 0x181A1D, 0x2C2E34, 0x34363B, 0xECEDF0, 0x898E97, 0x3473DF},
    {"NES", 0x181B1E, 0x2C2F36, 0x33373C, 0xEBEBED, 0x898E95, 0xE43127},
};
const Palette kDefaultPalette = {"", 0x131A28, 0x242F46, 0x2B3550, 0xEBEDF6, 0x8690A8, 0x9A5CFF};

// Handles ASCII letters only and does not depend on the locale.
char upper(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c; }

// Matches by prefix, so "gba" and "GBA-x" both pick the GBA row. A system id shorter than the
// prefix stops at its terminator without matching, and a null id gets the default palette.
const Palette &palette_for(const char *system) {
    for (const Palette &p : kPalettes) {
        size_t i = 0;
        while (system && p.prefix[i] && upper(system[i]) == p.prefix[i]) i++;
        if (system && !p.prefix[i]) return p;
    }
    return kDefaultPalette;
}

const char kFooterDefault[] = "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT";
const char kFooterFolder[] = "ENTER OPEN  ESC BACK";

// Positions are in pixels with the scale s already applied.
struct Layout {
    int s;
    int x0, panel_w, bottom;   // panel
    int left, right;           // text inset
};

int at_least(int v, int floor) { return v < floor ? floor : v; }

// The header; returns how far it moved the rest of the panel down.
int draw_header(const ZorvekCanvas &c, const ZorvekRuntimeUi *ui, const Layout &l, const Palette &pal) {
    const int s = l.s;
    const char *title = ui->desc.title ? ui->desc.title : "Settings";
    zorvek_ui_text(c, l.left, 14 * s, title, pal.accent, l.right, s);
    char page[256];
    const char *right = ui->desc.subtitle ? ui->desc.subtitle : "";
    // Inside a folder the page title takes the place of the subtitle.
    if (ui->in_section && ui->folder[0]) {
        zorvek_runtime_ui_page_title(ui, page, sizeof page);
        right = page;
    }
    if (!right[0]) return 0;
    const int width = zorvek_ui_text_width(right, s);
    // The right-hand text drops to a second line when both do not fit side by side. At s = 1 in a
    // 244 wide panel there is room for 228: widths 60 and 170 need 234 with the gap, so the shift
    // is 10.
    const int shift = zorvek_ui_text_width(title, s) + width + 4 * s > l.panel_w - 16 * s ? 10 * s : 0;
    // Text wider than the panel starts at the left inset and is cut on the right, rather than
    // starting outside the frame.
    zorvek_ui_text(c, at_least(l.right - width, l.left), 14 * s + shift, right, pal.dim_text, l.right, s);
    return shift;
}

// Label at the left, value right-aligned; the label stops 8s before the value.
void draw_item_row(const ZorvekCanvas &c, const ZorvekRuntimeUi *ui, const ZorvekRuntimeUiItem *item, int y,
                   bool selected, const Layout &l, const Palette &pal) {
    char value[96];
    zorvek_ui_value_text(ui, item, 0, value, sizeof value);
    // A disabled item stays dim even when selected; only the bar behind it shows the selection.
    const bool lit = selected && zorvek_runtime_ui_item_enabled(ui, item);
    const int vx = l.right - zorvek_ui_text_width(value, l.s);
    zorvek_ui_text(c, l.left, y, item->label, lit ? pal.selected_text : pal.dim_text, vx - 8 * l.s, l.s);
    zorvek_ui_text(c, vx, y, value, lit ? pal.accent : pal.dim_text, l.right, l.s);
}

// A section or a folder: its name and ">".
void draw_named_row(const ZorvekCanvas &c, const char *name, int y, bool selected, const Layout &l,
                    const Palette &pal) {
    const int arrow = l.right - 5 * l.s;
    zorvek_ui_text(c, l.left, y, name, selected ? pal.selected_text : pal.dim_text, arrow, l.s);
    zorvek_ui_text(c, arrow, y, ">", selected ? pal.accent : pal.dim_text, l.right, l.s);
}

void draw_rows(const ZorvekCanvas &c, const ZorvekRuntimeUi *ui, int shift, const Layout &l, const Palette &pal) {
    const int s = l.s, first_y = 38 * s + shift;
    // At height 224 and s = 1, bottom is 218 and first_y is 38, so (218 - 28 - 38) / 15 gives 10
    // rows. The minimum of 1 also keeps a negative result on a tiny image from becoming a huge
    // unsigned count.
    const size_t visible = (size_t)at_least((l.bottom - 28 * s - first_y) / (15 * s), 1);
    const size_t count = zorvek_runtime_ui_view_row_count(ui), selected = zorvek_runtime_ui_view_selected_row(ui);
    // Scrolls just far enough to keep the selection as the last visible row: with 10 visible and
    // row 12 selected, drawing starts at row 3.
    const size_t first = selected < visible ? 0 : selected - visible + 1;
    for (size_t i = first; i < count && i < first + visible; i++) {
        const int y = first_y + (int)(i - first) * 15 * s;
        const bool lit = i == selected;
        if (lit) zorvek_ui_rect(c, l.x0 + 4 * s, y - 3 * s, l.panel_w - 8 * s, 15 * s, pal.selection, 255);
        if (!ui->in_section) {
            draw_named_row(c, ui->sections[i], y, lit, l, pal);
            continue;
        }
        char folder[kZorvekUiFolderMax];
        const ZorvekRuntimeUiItem *item = zorvek_runtime_ui_page_entry(ui, i, folder, sizeof folder);
        if (item) draw_item_row(c, ui, item, y, lit, l, pal);
        else draw_named_row(c, folder, y, lit, l, pal);
    }
}

// An item's help text replaces the key hints when it has one.
const char *footer_text(const ZorvekRuntimeUi *ui) {
    if (!ui->in_section) return kFooterDefault;
    bool folder = false;
    const ZorvekRuntimeUiItem *item = zorvek_ui_selected_entry(ui, &folder);
    if (folder) return kFooterFolder;
    return item && item->help && item->help[0] ? item->help : kFooterDefault;
}

void draw_menu(const ZorvekCanvas &c, ZorvekRuntimeUi *ui, int s, const Palette &pal) {
    const int W = c.width, H = c.height;
    // The default dim gives an alpha of 130, and a dim of 1 gives about 221.
    int backdrop = (int)(130.0f * ui->dim / kZorvekUiDefaultDim);
    zorvek_ui_rect(c, 0, 0, W, H, 0, backdrop > 255 ? 255 : backdrop);
    Layout l;
    l.s = s;
    // Leaves at least 6s on both sides: a 240 wide image at s = 1 gets a 228 wide panel starting
    // at x = 6.
    l.panel_w = 244 * s < W - 12 * s ? 244 * s : W - 12 * s;
    l.x0 = (W - l.panel_w) / 2;
    l.bottom = H - 6 * s;
    l.left = l.x0 + 8 * s;
    l.right = l.x0 + l.panel_w - 8 * s;
    zorvek_ui_rect(c, l.x0, 6 * s, l.panel_w, H - 12 * s, pal.panel, (int)(238.0f * ui->opacity));
    zorvek_ui_outline(c, l.x0, 6 * s, l.panel_w, H - 12 * s, s, pal.accent);
    // The header comes first because the line and the rows below it need its shift.
    const int shift = draw_header(c, ui, l, pal);
    zorvek_ui_rect(c, l.left, 30 * s + shift, l.panel_w - 16 * s, s, pal.line, 255);
    draw_rows(c, ui, shift, l, pal);
    zorvek_ui_rect(c, l.left, l.bottom - 32 * s, l.panel_w - 16 * s, s, pal.line, 255);
    zorvek_ui_text(c, l.left, l.bottom - 25 * s, footer_text(ui), pal.dim_text, l.right, s);
    if (ui->status_ticks > 0) {
        // Kept inside the panel like the header's right-hand text: a long status is cut at the
        // right edge rather than drawn over the frame.
        const int x = at_least(l.right - zorvek_ui_text_width(ui->status, s), l.left);
        zorvek_ui_text(c, x, l.bottom - 12 * s, ui->status, pal.accent, l.right, s);
        // Status time is counted in drawn menus, so a message set for 180 ticks lasts 180 calls
        // with the menu open. A pending confirmation expires by the same count.
        ui->status_ticks--;
    }
}

struct Line {
    const char *text;
    size_t len;
};

void draw_toast(const ZorvekCanvas &c, const ZorvekRuntimeUi *ui, int s, const Palette &pal) {
    Line lines[8];
    size_t n = 0;
    const bool titled = ui->toast_title[0] != 0;
    if (titled) lines[n++] = {ui->toast_title, std::strlen(ui->toast_title)};
    // At most 8 lines are shown, the title included; the rest of the body is dropped. A newline at
    // the very end adds no empty line, while one in the middle of the text does.
    for (const char *p = ui->toast_body; *p && n < 8;) {
        const char *end = std::strchr(p, '\n');
        const size_t len = end ? (size_t)(end - p) : std::strlen(p);
        // Lines point into the toast buffers and are not terminated, which is why they are
        // measured and drawn with explicit lengths.
        lines[n++] = {p, len};
        if (!end) break;
        p = end + 1;
    }
    int width = 0;
    for (size_t i = 0; i < n; i++) {
        const int w = zorvek_ui_text_width_n(lines[i].text, lines[i].len, s);
        if (w > width) width = w;
    }
    width += 8 * s;
    // A long line is cut so the box keeps a margin of s on both sides of the image.
    if (width > c.width - 2 * s) width = c.width - 2 * s;
    // Nine s per line plus 3s of padding above and below: three lines at s = 2 give 54 + 12 = 66.
    const int height = 9 * s * (int)n + 6 * s, x = (c.width - width) / 2;
    zorvek_ui_rect(c, x, 4 * s, width, height, pal.panel, (int)(230.0f * ui->opacity));
    zorvek_ui_outline(c, x, 4 * s, width, height, s == 1 ? 1 : s / 2, pal.accent);
    for (size_t i = 0; i < n; i++) {
        const uint32_t colour = i == 0 && titled ? pal.accent : pal.selected_text;
        zorvek_ui_text_n(c, x + 4 * s, 8 * s + 9 * s * (int)i, lines[i].text, lines[i].len, colour,
                         x + width - 4 * s, s);
    }
}

}  // namespace

// The stride is in bytes and must cover at least width pixels of 4 bytes; unusable arguments leave
// the image untouched. Call it once per frame, since drawing the open menu also counts down the
// status.
void zorvek_runtime_ui_render_argb8888(ZorvekRuntimeUi *ui, uint32_t *pixels, int width, int height, int stride) {
    // A stride that is not a whole number of pixels would misalign every row.
    if (!ui || !pixels || width <= 0 || height <= 0 || (int64_t)stride < 4 * (int64_t)width || stride % 4) return;
    const ZorvekCanvas c{pixels, width, height, (size_t)stride / 4};
    // Whole-number scale: height 448 gives 2, 700 gives 3, and anything under 448 gives 1.
    const int s = height / 224 > 1 ? height / 224 : 1;
    const Palette &pal = palette_for(ui->desc.system);
    if (ui->open) draw_menu(c, ui, s, pal);
    // Drawn last so it lies over the menu, and also shown while the menu is closed.
    if (zorvek_runtime_ui_toast_visible(ui)) draw_toast(c, ui, s, pal);
}
