/*
 * Draws the memory cards of a disc system or the save row of a cartridge, afresh on each call from
 * the LauncherModel. The profile's disc_system picks between the two, and a model without a
 * profile gets the save row. Clicks change the model through launcher_model functions, directly or
 * from the callback of a file picker. What has to outlive a draw sits in file-level statics: a
 * one-shot fill request, the password being typed and one note per card slot.
 */
#include "launcher_save_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "accessories.h"
#include "launcher_choices.h"
#include "launcher_frame.h"
#include "launcher_i18n.h"
#include "launcher_mods.h"
#include "launcher_panels.h"
#include "launcher_pickers.h"
#include "launcher_settings_layout.h"
#include "launcher_ui_widgets.h"

namespace {

// One-shot request: lui_save_fill_next sets it, panel_save_draw takes and clears it, so a page has
// to ask again before each draw that should fill.
bool g_save_fill_h = false;
// While true, draw_password shows the editor instead of the stored text. Neither this flag nor
// s_pw_buf is tied to a model, so an open edit lasts across draws until Save or Cancel.
bool s_pw_editing = false;
char s_pw_buf[128];
char s_card_note[2][96];

const char *tr(const char *key) { return launcher_i18n_text(key); }
ImVec4 v4(const float c[4], float alpha = 1.0f) { return ImVec4(c[0], c[1], c[2], c[3] * alpha); }
ImU32 col(const float c[4], float alpha = 1.0f) { return ImGui::GetColorU32(v4(c, alpha)); }

// Returns a pointer into path, just past the last slash of either kind, so it is valid only as
// long as path is. "/saves/a.mcd" gives "a.mcd", a path ending in a slash gives "". path must not
// be null.
const char *last_component(const char *path) {
    const char *name = path;
    for (const char *c = path; *c; ++c)
        if (*c == '/' || *c == '\\') name = c + 1;
    return name;
}

// The battery save's size by opening it; -1 without a path or when it does not open.
long save_size(const char *path) {
    if (!path || !path[0]) return -1;
    FILE *f = std::fopen(path, "rb");
    if (!f) return -1;
    // A file that opens but cannot be measured keeps -1 and so also reads as no save, while an
    // empty file gives 0 and counts as one.
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    std::fclose(f);
    return size;
}

// name cut from the end with "…" until it fits width.
std::string cut_end(const char *name, float width) {
    std::string s = name;
    if (ImGui::CalcTextSize(s.c_str()).x <= width) return s;
    while (!s.empty()) {
        // The popped byte may be the tail of a UTF-8 character, so its remaining continuation
        // bytes (10xxxxxx) and then its lead byte go too: "é" is C3 A9, and dropping A9 alone
        // would leave a broken C3 before the "…".
        s.pop_back();
        while (!s.empty() && ((unsigned char)s.back() & 0xC0) == 0x80) s.pop_back();
        if (!s.empty() && ((unsigned char)s.back() & 0xC0) == 0xC0) s.pop_back();
        if (ImGui::CalcTextSize((s + "…").c_str()).x <= width) return s + "…";
    }
    // Reached only when even the bare "…" is wider than width; it is returned all the same, so the
    // result is never empty once cutting has begun.
    return "…";
}

// Shows the password with Edit, or the input field with Save and Cancel. The typed text stays in
// s_pw_buf and reaches the model only through launcher_model_password_commit on Save, so Cancel
// needs no undo.
void draw_password(LauncherModel *m, const LauncherUiTheme &t) {
    const ZorvekLauncherCGameInfo &h = m->host;
    const char *label = h.password_label && h.password_label[0]       ? h.password_label
                        : h.password_label_alt && h.password_label_alt[0] ? h.password_label_alt
                                                                      : "Password";
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(v4(t.text_dim), "%s", tr(label));
    ImGui::SameLine(0.0f, t.pad_window);
    if (!s_pw_editing) {
        if (m->password_text[0])
            ImGui::TextUnformatted(m->password_text);
        else
            ImGui::TextColored(v4(t.text_dim), "%s", tr("(Not set)"));
        ImGui::SameLine();
        // Moves the 84-wide button to the right edge; the max keeps the cursor from going left
        // over the text when the row is too narrow.
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, ImGui::GetContentRegionAvail().x - 84.0f));
        if (lui_button(tr("Edit"), ImVec2(84.0f, 30.0f))) {
            // Each edit starts from the stored password, which also overwrites whatever a
            // cancelled edit left in the buffer.
            std::snprintf(s_pw_buf, sizeof s_pw_buf, "%s", m->password_text);
            s_pw_editing = true;
        }
        return;
    }
    // Leaves 168 for the two 84-wide buttons and a gap before each; the field itself never drops
    // below 80.
    ImGui::SetNextItemWidth(std::max(80.0f, ImGui::GetContentRegionAvail().x - 168.0f - 2.0f * t.gap_s));
    ImGui::InputText("##pwedit", s_pw_buf, sizeof s_pw_buf);
    ImGui::SameLine(0.0f, t.gap_s);
    if (lui_button(tr("Save"), ImVec2(84.0f, 30.0f))) {
        launcher_model_password_commit(m, s_pw_buf);
        s_pw_editing = false;
    }
    ImGui::SameLine(0.0f, t.gap_s);
    if (lui_button(tr("Cancel"), ImVec2(84.0f, 30.0f))) s_pw_editing = false;
}

// Draws a row of 15 squares, one per block, with bit 0 of used at the left. The 14 gaps of 4 take
// 56, so a width of 266 gives squares of (266 - 56) / 15 = 14, and from 326 on they stay at 18.
void draw_block_map(const LauncherUiTheme &t, uint16_t used, bool enabled) {
    const float q = std::min((ImGui::GetContentRegionAvail().x - 56.0f) / 15.0f, 18.0f);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float alpha = enabled ? 1.0f : 0.4f;
    ImDrawList *dl = ImGui::GetWindowDrawList();
    for (int i = 0; i < 15; ++i) {
        const ImVec2 a(p.x + (float)i * (q + 4.0f), p.y), b(a.x + q, a.y + q);
        dl->AddRectFilled(a, b, col((used >> i) & 1 ? t.accent : t.control, alpha), 3.0f);
        dl->AddRect(a, b, col(t.border, alpha), 3.0f, 0, 1.0f);
    }
    // Draw-list shapes take no room in the layout; this item reserves it, so that what follows
    // lands under the map.
    ImGui::Dummy(ImVec2(15.0f * q + 56.0f, std::max(q, 0.0f)));
}

const std::vector<std::string> kCardPatterns = {"*.mcd", "*.mcr", "*.mc"};

// One card cell: picture, switch, name, used blocks, block map, Browse and New.
void draw_memcard_slot(LauncherModel *m, const LauncherUiTheme &t, int slot, bool fill) {
    // Both cards use the same button labels; the slot in the ID stack keeps their widgets apart.
    ImGui::PushID(slot);
    const ImVec2 origin = ImGui::GetCursorPos();
    float pic_h = 108.0f, pic_w = 97.46f;
    if (fill) {
        // The picture may take half the width, at 37:41, or the height left after 110 for the rows
        // below, whichever is smaller, then is held to 92..200. With 280 by 300 free: min(155.1,
        // 190) = 155.1 high and 140 wide.
        const float v = std::min(ImGui::GetContentRegionAvail().x * 0.5f * 41.0f / 37.0f,
                                 ImGui::GetContentRegionAvail().y - 110.0f);
        pic_h = v >= 92.0f ? std::min(v, 200.0f) : 92.0f;
        pic_w = pic_h * 37.0f / 41.0f;
    }
    // The image keeps its texture's own proportions, while the text column is placed from pic_w,
    // so the text does not move when no texture is loaded.
    const LauncherTexture &card = lui_images().memcard;
    if (card.id && card.width > 0 && card.height > 0)
        ImGui::Image(ImTextureRef((ImTextureID)(uintptr_t)card.id),
                     ImVec2(pic_h * (float)card.width / (float)card.height, pic_h));
    const bool enabled = m->settings.memcard_enabled[slot] != 0;
    const float x = origin.x + pic_w + 14.0f;
    ImGui::SetCursorPos(ImVec2(x, origin.y));
    // The checkbox works on a copy and the model does the switching. enabled was read before, so
    // the colours below follow a click on the next draw.
    bool on = enabled;
    if (lui_checkbox(tr("Enabled"), &on)) launcher_model_toggle_memcard(m, (unsigned)slot);
    lui_item_log_last("Enabled");
    float y = origin.y + ImGui::GetFrameHeight() + 10.0f;
    ImGui::SetCursorPos(ImVec2(x, y));
    const char *path = m->settings.memcard_path[slot];
    const char *name = last_component(path);
    if (name[0]) {
        ImGui::TextColored(v4(enabled ? t.accent : t.text_dim), "%s", name);
    } else {
        ImGui::TextColored(v4(enabled ? t.accent : t.text_dim), "%s %d", tr("Memory Card"), slot + 1);
    }
    y += ImGui::GetTextLineHeight() + 6.0f;
    ImGui::SetCursorPos(ImVec2(x, y));
    ImGui::TextColored(v4(t.text_dim), "%d / 15",
                       lui_memcard_used_count(launcher_model_memcard_blocks_used(m, (unsigned)slot)));
    ImGui::SetCursorPos(ImVec2(origin.x, origin.y + pic_h + 14.0f));
    draw_block_map(t, launcher_model_memcard_blocks_used(m, (unsigned)slot), enabled);
    if (lui_memcard_note(slot)[0]) {
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextColored(v4(t.warn), "%s", lui_memcard_note(slot));
        ImGui::PopTextWrapPos();
    }
    // When filling, the spacer takes the height left above the 32-high buttons and so pushes them
    // towards the bottom; it is never less than 16.
    ImGui::Dummy(ImVec2(0.0f, fill ? std::max(16.0f, ImGui::GetContentRegionAvail().y - 32.0f) : 16.0f));
    const float bw = (ImGui::GetContentRegionAvail().x - t.gap_s) * 0.5f;
    if (lui_button(tr("Browse"), ImVec2(bw, 32.0f)))
        ui_pick_file(m, "Select memory card image", kCardPatterns, "PS1 memory card (.mcd .mcr .mc)",
                     [m, slot](const char *p) {
                         // A null path changes nothing, so the slot keeps its card. The callback
                         // holds m as a plain pointer, so the model must still exist when the
                         // picker answers.
                         if (p) launcher_model_set_memcard_path(m, (unsigned)slot, p);
                     });
    ImGui::SameLine(0.0f, t.gap_s);
    if (lui_button(tr("New"), ImVec2(bw, 32.0f))) {
        PickRequest request;
        request.kind = PickKind::SaveFile;
        request.title = "Create new memory card";
        request.patterns = kCardPatterns;
        request.description = "PS1 memory card (.mcd)";
        // Null is passed on unchecked because lui_new_memcard_picked does its own checking of path
        // and slot.
        request.on_done = [m, slot](const char *p) { lui_new_memcard_picked(m, slot, p); };
        ui_pick(m, std::move(request));
    }
    ImGui::PopID();
}

}  // namespace

void lui_save_fill_next(void) { g_save_fill_h = true; }

const char *lui_memcard_note(int slot) { return slot >= 0 && slot < 2 ? s_card_note[slot] : ""; }

// A card is never formatted over a file that exists: the player is asked for a new name.
void lui_new_memcard_picked(LauncherModel *m, int slot, const char *path) {
    if (!path || slot < 0 || slot > 1) return;
    // lstat looks at the name itself without following links, so a symbolic link counts as taken
    // even when its target is gone.
    struct stat st;
    if (::lstat(path, &st) == 0) {
        // The note stays under the card until a later New for the same slot gets past this check;
        // a cancelled picker or a Browse leaves it standing.
        std::snprintf(s_card_note[slot], sizeof s_card_note[slot], "%s",
                      tr("That file already exists. Pick a new name for the new card."));
        return;
    }
    s_card_note[slot][0] = 0;
    launcher_model_new_memcard(m, (unsigned)slot, path);
}

// Draws the password row when the host gives either password path, then the battery save row. With
// a password and a null save_path the second row is left out; without a password it is drawn even
// then, as "no save yet".
void draw_save_row(LauncherModel *m, const LauncherUiTheme &t) {
    const ZorvekLauncherCGameInfo &h = m->host;
    const bool password = (h.password_text_path && h.password_text_path[0]) ||
                          (h.password_save_path && h.password_save_path[0]);
    const char *save = h.save_path;
    if (password) {
        draw_password(m, t);
        if (!save) return;
        ImGui::Dummy(ImVec2(0.0f, 4.0f));
    }
    // The file is opened on each draw, so a save that appears or vanishes shows up on the next one
    // without any cached state.
    const long size = save_size(save);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(v4(t.text_dim), "%s", tr("Save"));
    ImGui::SameLine(76.0f);
    if (size < 0) {
        ImGui::TextColored(v4(t.text_dim), "%s", tr("no save yet"));
    } else {
        // Keeps the name clear of the two 84-wide buttons, the gap between them and a gap_m before
        // them. A size of 0 or more also means that save is not null here.
        const float room = ImGui::GetContentRegionAvail().x - (t.gap_s + 168.0f) - t.gap_m;
        ImGui::TextUnformatted(cut_end(last_component(save), room).c_str());
    }
    ImGui::SameLine();
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, ImGui::GetContentRegionAvail().x - 168.0f - t.gap_s));
    if (lui_button(tr("Import"), ImVec2(84.0f, 30.0f)))
        ui_pick_file(m, "Import SRAM save", {"*.srm", "*.sav"}, "Battery save (.srm .sav)", [m](const char *p) {
            if (p) launcher_model_import_sram(m, p);
        });
    ImGui::SameLine(0.0f, t.gap_s);
    // Clear is enabled only for a save that opened; Import stays available, since it can supply
    // the first one.
    ImGui::BeginDisabled(size < 0);
    if (lui_button(tr("Clear"), ImVec2(84.0f, 30.0f))) launcher_model_clear_sram(m);
    ImGui::EndDisabled();
}

void panel_save_draw(LauncherModel *m, const LauncherUiTheme *theme) {
    const LauncherUiTheme &t = *theme;
    // Taken before the cartridge branch returns, so that a request cannot linger and stretch the
    // cards of some later draw.
    const bool fill_request = g_save_fill_h;
    g_save_fill_h = false;
    if (!m->profile || m->profile->disc_system != 1) {
        if (ImGui::BeginChild("save", ImVec2(0.0f, 0.0f), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY)) {
            eyebrow_tracked("SAVES");
            draw_save_row(m, t);
        }
        ImGui::EndChild();
        return;
    }
    const int slots = lui_memcard_slots(m);
    // Quick Mods, when offered, is the last cell, which is why an index below slots means a card
    // in the loop.
    const int cells = slots + (m->quick_mods_offered ? 1 : 0);
    const float avail = ImGui::GetContentRegionAvail().x;
    const int columns = lui_memcard_columns(avail, t.gap_s, cells);
    // Cells are 300 wide and shrink only when a single column has less than that to offer.
    const float cell_w = columns == 1 && avail < 300.0f ? avail : 300.0f;
    const bool fill = fill_request && ImGui::GetContentRegionAvail().y > 180.0f;
    for (int i = 0; i < cells; ++i) {
        if (i > 0) {
            if (i % columns)
                ImGui::SameLine(0.0f, t.gap_s);
            else
                ImGui::Dummy(ImVec2(0.0f, t.gap_s));
        }
        char outer[16], inner[16];
        std::snprintf(outer, sizeof outer, "mcc%d", i);
        std::snprintf(inner, sizeof inner, "mcp%d", i);
        const bool card = i < slots;
        // A height of 0 with the auto-resize flag lets a card grow to its content; Quick Mods gets
        // a fixed 250 unless the cells fill the panel.
        const float h = fill ? ImGui::GetContentRegionAvail().y : card ? 0.0f : 250.0f;
        if (begin_container(outer, ImVec2(cell_w, h), fill || !card ? ImGuiChildFlags_None : ImGuiChildFlags_AutoResizeY)) {
            const bool open = fill ? ImGui::BeginChild(inner, ImVec2(0.0f, 0.0f), ImGuiChildFlags_Borders,
                                                       ImGuiWindowFlags_NoScrollbar)
                                   : ImGui::BeginChild(inner, ImVec2(0.0f, 0.0f),
                                                       ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
            if (open) {
                if (card)
                    draw_memcard_slot(m, t, i, fill);
                else
                    draw_quick_mods(m);
            }
            ImGui::EndChild();
        }
        // ImGui wants EndChild after each BeginChild, even one that returned false, and the style
        // colour is popped on both paths as well; moving either into the if would unbalance the
        // stacks.
        ImGui::EndChild();
        ImGui::PopStyleColor();
    }
}
