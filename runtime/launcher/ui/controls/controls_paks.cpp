// The accessory paks of cartridge consoles: the pak-kind combo, a pak card per player, the
// Transfer Pak body (cartridge picture, title, save line, cartridge and battery-save pickers) and
// the "tpak" panel of every player holding a pak.
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "accessories.h"
#include "launcher_choices.h"
#include "launcher_controls.h"
#include "launcher_frame.h"
#include "launcher_i18n.h"
#include "launcher_panels.h"
#include "launcher_pickers.h"
#include "launcher_ui_widgets.h"

namespace {

const char *tr(const char *key) { return launcher_i18n_text(key); }
ImVec4 v4(const float c[4]) { return ImVec4(c[0], c[1], c[2], c[3]); }

// The cartridge information the host's inspection fills in (the model keeps it as bytes).
struct CartInfo {
    // The fields mirror the bytes the model keeps, so their order and sizes are a contract with
    // whoever fills them in.
    int32_t valid;
    char title[96];
    char save[32];
    char id[16];
    int32_t colour;  // 1..4
};
// Stops the build if the sizes differ, since cart_info copies sizeof(CartInfo) bytes. It compares
// the size alone: swapping two fields of equal size would still compile, so the order must be kept
// by hand.
static_assert(sizeof(CartInfo) == sizeof(((LauncherModel *)nullptr)->tpak_info[0]), "cartridge information");

CartInfo cart_info(const LauncherModel *m, int port) {
    CartInfo c{};
    // Copies the bytes instead of casting the pointer, which avoids alignment and aliasing
    // trouble. The last byte of each text is then set to zero, so the texts can be printed even if
    // the source filled them to the end.
    std::memcpy(&c, m->tpak_info[port], sizeof c);
    c.title[sizeof c.title - 1] = c.save[sizeof c.save - 1] = c.id[sizeof c.id - 1] = 0;
    return c;
}

const char *file_name(const char *path) {
    // Accepts both kinds of separator: "a/b\c.gb" gives "c.gb". Without a separator the whole path
    // is returned. The result points into path and lives no longer than it does.
    const char *name = path;
    for (const char *s = path; *s; ++s)
        if (*s == '/' || *s == '\\') name = s + 1;
    return name;
}

void picture(const LauncherTexture &tex, float w, float h) {
    // A missing texture still takes up its box, so what is laid out after it doesn't move.
    if (tex.id) image_fit(tex, w, h);
    else ImGui::Dummy(ImVec2(w, h));
}

void elided_line(const char *text, float width, size_t max, const float colour[4]) {
    char shown[160];
    // max counts characters without the terminator, hence the + 1. A max of 127 allows 128 bytes,
    // and 159 uses the full buffer of 160.
    elide_left(text, width, shown, std::min(sizeof shown, max + 1));
    ImGui::TextColored(v4(colour), "%s", shown);
}

// The first number is compared with what launcher_model_tpak_enabled returns. A kind with a null
// body can be chosen in the combo but gets no card.
const LuiPakKind kPakKinds[2] = {{0, "None", nullptr}, {1, "Transfer Pak", pak_body_transfer}};

}  // namespace

// Null covers both a kind without a body and a value missing from the table, so callers need one
// test to know whether there is a card to draw.
const LuiPakKind *lui_pak_kind_with_body(const LauncherModel *m, int player) {
    const int kind = launcher_model_tpak_enabled(m, player);
    for (const LuiPakKind &k : kPakKinds)
        if (k.kind == kind) return k.body ? &k : nullptr;
    return nullptr;
}

void pak_kind_picker(LauncherModel *m, int player, float width) {
    ImGui::PushID("pak");
    const int kind = launcher_model_tpak_enabled(m, player);
    ImGui::SetNextItemWidth(width);
    if (ImGui::BeginCombo("##pakkind", tr(kind == 1 ? "Transfer Pak" : "None"))) {
        // Choosing the kind already set must do nothing, since the model call is a toggle and
        // would switch it off. The toggle is enough because there are two kinds; a third one would
        // need a call that sets the kind.
        for (const LuiPakKind &k : kPakKinds)
            if (lui_selectable(tr(k.label), k.kind == kind) && k.kind != kind) launcher_model_toggle_tpak(m, player);
        ImGui::EndCombo();
    }
    lui_item_log_last("##pakkind");
    ImGui::PopID();
}

void draw_pak_card(LauncherModel *m, const LauncherUiTheme &t, int player, float width) {
    const LuiPakKind *kind = lui_pak_kind_with_body(m, player);
    if (!kind) return;
    char id[16];
    std::snprintf(id, sizeof id, "pk%d", player);
    if (begin_container(id, ImVec2(width, 0.0f), ImGuiChildFlags_AutoResizeY)) {
        std::snprintf(id, sizeof id, "pak%d", player);
        if (ImGui::BeginChild(id, ImVec2(width, 0.0f), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY)) {
            ImGui::PushID(player);
            char title[128];
            std::snprintf(title, sizeof title, "%s %d - %s", tr("PLAYER"), player + 1, tr(kind->label));
            // Changes ASCII letters only. The bytes of a multi-byte UTF-8 character lie outside
            // a..z, so translated text isn't damaged.
            for (char *c = title; *c; ++c)
                if (*c >= 'a' && *c <= 'z') *c = (char)(*c - 'a' + 'A');
            eyebrow_tracked(title);
            kind->body(m, t, player);
            ImGui::PopID();
        }
        // ImGui wants EndChild even when BeginChild returned false, so it stands outside the if.
        // The same goes for the outer container below.
        ImGui::EndChild();
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

void pak_body_transfer(LauncherModel *m, const LauncherUiTheme &t, int player) {
    const LuiImages &img = lui_images();
    const ImVec2 o = ImGui::GetCursorPos();
    // The body is placed by offsets from o, with the pak picture on the left and the text and
    // buttons from x + 100. At most 420 wide, the body leaves T = 320 for the buttons; with 300
    // available, T is 200. T never drops below 80.
    const float L = std::min(420.0f, ImGui::GetContentRegionAvail().x), T = std::max(80.0f, L - 100.0f);
    const char *rom = m->settings.tpak_rom[player];
    const bool cart = rom[0] != 0;
    const CartInfo info = cart_info(m, player);
    picture(img.tpak, 88.0f, 112.0f);
    ImGui::SetCursorPos(ImVec2(o.x + 100.0f, o.y));
    // Picture 0 serves for an empty slot, an uninspected cartridge and a colour outside 1..4,
    // which keeps the index within the range checked here.
    const int colour = cart && info.valid && info.colour >= 1 && info.colour <= 4 ? info.colour : 0;
    picture(img.cart[colour], 28.0f, 28.0f);
    const float line = ImGui::GetTextLineHeight();
    const float col_w = T - 32.0f;
    ImGui::SetCursorPos(ImVec2(o.x + 132.0f, o.y + 2.0f));
    if (cart) {
        // A cartridge whose inspection gave no title is shown by its file name.
        elided_line(info.valid && info.title[0] ? info.title : file_name(rom), col_w, 127, t.text);
        char second[96];
        if (info.valid && info.save[0]) {
            if (info.id[0]) std::snprintf(second, sizeof second, "%s  \xC2\xB7  ID %s", info.save, info.id);
            else std::snprintf(second, sizeof second, "%s", info.save);
        } else {
            std::snprintf(second, sizeof second, "%s", tr("No save data"));
        }
        ImGui::SetCursorPos(ImVec2(o.x + 132.0f, o.y + 2.0f + line + 4.0f));
        elided_line(second, col_w, 127, t.text_dim);
    } else {
        elided_line(tr("Empty"), col_w, 127, t.text_dim);
        ImGui::SetCursorPos(ImVec2(o.x + 132.0f, o.y + 2.0f + line + 4.0f));
        elided_line(tr("No cartridge"), col_w, 127, t.text_dim);
    }
    ImGui::SetCursorPos(ImVec2(o.x + 100.0f, o.y + 48.0f));
    if (lui_button(tr(cart ? "Change cartridge..." : "Insert cartridge..."), ImVec2(T, 28.0f))) {
        // The callback holds copies of the model pointer and the player number, not references to
        // this frame's locals. The model must outlive the pick. A null path leaves the current
        // cartridge as it is.
        ui_pick_file(m, "Select Game Boy cartridge", {"*.gb", "*.gbc"}, "Game Boy cartridge (.gb .gbc)",
                     [m, player](const char *path) {
                         if (path) launcher_model_set_tpak_rom(m, player, path);
                     });
    }
    if (!cart) {
        // Moving the cursor alone doesn't enlarge an ImGui window, so an empty item is placed
        // there. It makes the card reach below the 112 pixel picture even though the save section
        // is skipped.
        ImGui::SetCursorPos(ImVec2(o.x, o.y + 122.0f));
        ImGui::Dummy(ImVec2(0.0f, 0.0f));
        return;
    }
    ImGui::SetCursorPos(ImVec2(o.x + 100.0f, o.y + 80.0f));
    if (lui_button(tr("Remove"), ImVec2(T, 26.0f))) {
        launcher_model_clear_tpak(m, player);
        // Taking the cartridge out should leave an empty Transfer Pak. If clearing also switched
        // the pak off, it is switched on again, so the card stays and offers Insert cartridge.
        if (launcher_model_tpak_enabled(m, player) == 0) launcher_model_toggle_tpak(m, player);
    }
    ImGui::SetCursorPos(ImVec2(o.x, o.y + 122.0f));
    ImGui::TextColored(v4(t.text_dim), "%s", tr("Battery save"));
    const char *save = m->settings.tpak_save[player];
    elided_line(save[0] ? file_name(save) : tr("Default (runtime chooses)"), L, 159, t.text);
    const float bw = (L - t.gap_s) * 0.5f;
    if (lui_button(tr("Browse save..."), ImVec2(bw, 26.0f))) {
        ui_pick_file(m, "Select battery save", {"*.srm"}, "Game Boy battery save (.srm)", [m, player](const char *path) {
            if (path) launcher_model_set_tpak_save(m, player, path);
        });
    }
    ImGui::SameLine(0.0f, t.gap_s);
    // An empty path stands for the default save, which the line above the buttons shows as
    // "Default (runtime chooses)".
    if (lui_button(tr("Use default"), ImVec2(bw, 26.0f))) launcher_model_set_tpak_save(m, player, "");
}

void panel_tpak_draw(LauncherModel *m, const LauncherUiTheme *theme) {
    if (!m || !theme) return;
    // Room for four players; the loop's n < 4 keeps the writes inside the array even if more ports
    // are reported.
    int players[4], n = 0;
    const int ports = launcher_model_pak_ports(m);
    for (int p = 0; p < ports && n < 4; ++p)
        if (lui_pak_kind_with_body(m, p)) players[n++] = p;
    if (!n) return;
    const float g = theme->gap_m;
    int columns = 1;
    float cw = 0.0f;
    lui_pak_columns(ImGui::GetContentRegionAvail().x, g, n, &columns, &cw);
    for (int k = 0; k < n; ++k) {
        // Cards in the same row are joined with SameLine, and each new row except the first gets a
        // gap above it. With 3 cards in 2 columns, card 1 sits beside card 0 and card 2 starts the
        // second row.
        if (k % columns) ImGui::SameLine(0.0f, g);
        else if (k) ImGui::Dummy(ImVec2(0.0f, g));
        draw_pak_card(m, *theme, players[k], cw);
    }
}
