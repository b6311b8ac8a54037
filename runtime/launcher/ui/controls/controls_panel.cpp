// The dashboard's controller panel: player tabs, the chosen player's card (pad picture, pad mode,
// input source, Configure, connection state) with its pak card, and the input-source items the
// card and the configuration view share.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "accessories.h"
#include "launcher_binds.h"
#include "launcher_choices.h"
#include "launcher_controls.h"
#include "launcher_frame.h"
#include "launcher_i18n.h"
#include "launcher_input_sources.h"
#include "launcher_panels.h"
#include "launcher_ui_widgets.h"

namespace {

const char *tr(const char *key) { return launcher_i18n_text(key); }
ImVec4 v4(const float c[4]) { return ImVec4(c[0], c[1], c[2], c[3]); }

// Safe without a profile or an id; neither matches a console.
bool profile_is(const LauncherModel *m, const char *id) {
    return m->profile && m->profile->id && !std::strcmp(m->profile->id, id);
}

// Pushes four colours, as push_normal_look does. The two must stay equal in number, because the
// callers pop 4 whichever one ran.
void push_selected_look(const LauncherUiTheme &t) {
    ImGui::PushStyleColor(ImGuiCol_Button, v4(t.accent));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, v4(t.accent));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, v4(t.accent));
    ImGui::PushStyleColor(ImGuiCol_Text, v4(t.on_accent));
}

void push_normal_look(const LauncherUiTheme &t, const float text[4]) {
    ImGui::PushStyleColor(ImGuiCol_Button, v4(t.control));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, v4(t.control_hover));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, v4(t.accent));
    ImGui::PushStyleColor(ImGuiCol_Text, v4(text));
}

void player_tabs(LauncherModel *m, const LauncherUiTheme &t, int n, int *tab) {
    const float avail = ImGui::GetContentRegionAvail().x;
    // Tabs share the width with 4 pixel gaps and are at most 120 wide. Eight tabs in 600 pixels
    // get (600 - 28) / 8 = 71.5 each.
    const float w = std::min(120.0f, (avail - (float)(n - 1) * 4.0f) / (float)n);
    for (int i = 0; i < n; ++i) {
        if (i) ImGui::SameLine(0.0f, 4.0f);
        char label[64];
        // With ### the id comes from the part after it alone, so a tab keeps its identity when the
        // translated word changes.
        std::snprintf(label, sizeof label, "%s %d###ptab%d", tr("PLAYER"), i + 1, i);
        // The look is chosen before the button changes *tab, so a newly selected tab is
        // highlighted from the next frame. A tab of a player without an input source has dim text.
        if (i == *tab) push_selected_look(t);
        else push_normal_look(t, m->settings.input_source[i] != LAUNCHER_INPUT_NONE ? t.text : t.text_dim);
        if (lui_button(label, ImVec2(w, 30.0f))) *tab = i;
        ImGui::PopStyleColor(4);
    }
    ImGui::Dummy(ImVec2(0.0f, t.gap_s));
}

const LauncherTexture &pad_picture(const LauncherModel *m, int player) {
    const LuiImages &img = lui_images();
    // Without a second pad image there is nothing to choose between, and the single picture is
    // used.
    if (!m->profile || !m->profile->pad_images[1]) return img.pad;
    // Mode 2 gives the digital picture. So does a keyboard on a console without its own mode
    // table, even when mode 1 is stored, which matches the Analog button that pad_modes locks in
    // that case.
    const bool analog = (m->settings.input_source[player] != LAUNCHER_INPUT_KEYBOARD || m->profile->pad_mode_count > 0) &&
                        m->settings.pad_mode[player] != 2;
    return analog ? img.pad_analog : img.pad_digital;
}

void pad_modes(LauncherModel *m, const LauncherUiTheme &t, int player, float width) {
    static const LauncherPadMode kBuiltIn[2] = {{1, "Analog", 0}, {2, "D-Pad", 0}};
    // The profile's own modes are used when it has some, at most 8 of them. Otherwise the built-in
    // pair is used, whose ids 1 and 2 are the values stored in pad_mode.
    const bool table = m->profile && m->profile->pad_modes && m->profile->pad_mode_count > 0;
    const LauncherPadMode *modes = table ? m->profile->pad_modes : kBuiltIn;
    const int n = table ? std::min(8, (int)m->profile->pad_mode_count) : 2;
    const float w = (width - (float)(n - 1) * 4.0f) / (float)n;
    const bool keyboard = m->settings.input_source[player] == LAUNCHER_INPUT_KEYBOARD;
    for (int i = 0; i < n; ++i) {
        if (i) ImGui::SameLine(0.0f, 4.0f);
        ImGui::PushID(i);
        // A keyboard can't choose Analog from the built-in pair. The lock doesn't apply to a
        // profile's own table, where id 1 may stand for something else.
        const bool locked = !table && keyboard && modes[i].id == 1;
        // Each of the three branches pushes exactly four colours to match the PopStyleColor(4)
        // below. A locked button has the same colour in all its states, so it doesn't react to the
        // pointer.
        if (locked) {
            ImGui::PushStyleColor(ImGuiCol_Button, v4(t.control));
            ImGui::PushStyleColor(ImGuiCol_ButtonHovered, v4(t.control));
            ImGui::PushStyleColor(ImGuiCol_ButtonActive, v4(t.control));
            ImGui::PushStyleColor(ImGuiCol_Text, v4(t.text_dim));
        } else if (m->settings.pad_mode[player] == modes[i].id) {
            push_selected_look(t);
        } else {
            push_normal_look(t, t.text);
        }
        ImGui::BeginDisabled(locked);
        if (lui_button(tr(modes[i].label), ImVec2(w, 28.0f)) && !locked) launcher_model_set_pad_mode(m, player, modes[i].id);
        ImGui::EndDisabled();
        ImGui::PopStyleColor(4);
        ImGui::PopID();
    }
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
}

void connection_state(const LauncherModel *m, const LauncherUiTheme &t, int player, float half) {
    // The state is read from the player's saved source: None shows a hollow ring, and a keyboard
    // or gamepad source shows a filled dot.
    const bool none = m->settings.input_source[player] == LAUNCHER_INPUT_NONE;
    const char *word = tr(none ? "not assigned" : "connected");
    const float tw = ImGui::CalcTextSize(word).x;
    // Centres the dot and word in half the card. The 18 is 10 for the dot plus 8 for the gap, so
    // with half = 150 and a word 60 wide the shift is (150 - 78) / 2 = 36. A word that is too long
    // starts at the left edge.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (half - (tw + 18.0f)) * 0.5f));
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (32.0f - ImGui::GetTextLineHeight()) * 0.5f);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 centre(at.x + 5.0f, at.y + ImGui::GetTextLineHeight() * 0.5f);
    ImDrawList *dl = ImGui::GetWindowDrawList();
    if (none) dl->AddCircle(centre, 5.0f, ImGui::GetColorU32(v4(t.text_dim)), 0, 1.5f);
    else dl->AddCircleFilled(centre, 5.0f, ImGui::GetColorU32(v4(t.ok)));
    // Shapes in the draw list don't move the cursor, so this reserves the dot's space before the
    // word.
    ImGui::Dummy(ImVec2(10.0f, ImGui::GetTextLineHeight()));
    ImGui::SameLine(0.0f, 8.0f);
    ImGui::TextColored(v4(none ? t.text_dim : t.ok), "%s", word);
}

void source_item(LauncherModel *m, int player, const LuiSourceEntry &e, int index) {
    // The index in the hidden part keeps ids distinct when two pads have the same name.
    char label[160];
    if (e.connected) std::snprintf(label, sizeof label, "%s##src%d", e.name, index);
    else std::snprintf(label, sizeof label, "%s %s##src%d", e.name, tr("(disconnected)"), index);
    if (lui_source_taken(m, player, e.guid)) {
        lui_selectable(label, false, ImGuiSelectableFlags_Disabled);
        return;
    }
    // The entry is matched by GUID and not by device id, so a disconnected pad can still show as
    // the selected one.
    const bool selected = m->settings.input_source[player] == LAUNCHER_INPUT_GAMEPAD && !std::strcmp(m->settings.pad_guid[player], e.guid);
    if (!lui_selectable(label, selected)) return;
    // The source has to be set first, because the profile loaded next is for the pad just chosen.
    // The labels are refreshed last so that they show the result. Consoles not named below get
    // just the new source.
    launcher_model_set_source(m, player, LAUNCHER_INPUT_GAMEPAD, e.device_id, e.name, e.guid);
    if (profile_is(m, "psx")) {
        launcher_binds_apply_psx_pad_profile(m, player);
        launcher_binds_refresh(m);
    } else if (profile_is(m, "n64")) {
        launcher_binds_refresh(m);
    } else if (profile_is(m, "snes")) {
        launcher_binds_apply_snes_pad_profile(m, player + 1);
        launcher_binds_refresh(m);
    }
}

void keyboard_items(LauncherModel *m, int player, bool psx) {
    const int src = m->settings.input_source[player];
    // Where the mouse is offered, the first player gets two entries for one keyboard source, told
    // apart by mouse_aim. They replace the single Keyboard entry, hence the return.
    if (player == 0 && m->host.mouse_offered) {
        if (lui_selectable(tr("Keyboard + Mouse"), src == LAUNCHER_INPUT_KEYBOARD && m->settings.mouse_aim))
            launcher_model_set_mouse_source(m, 1);
        if (lui_selectable(tr("Keyboard"), src == LAUNCHER_INPUT_KEYBOARD && !m->settings.mouse_aim))
            launcher_model_set_mouse_source(m, 0);
        return;
    }
    if (lui_source_keyboard_refused(m, player)) {
        lui_selectable(tr("Keyboard"), false, ImGuiSelectableFlags_Disabled);
        // ImGui doesn't report hover on disabled items by default. The flag is needed for the
        // tooltip that explains the refusal.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", tr("Keyboard bindings are kept for players 1 to 5."));
        return;
    }
    if (!lui_selectable(tr("Keyboard"), src == LAUNCHER_INPUT_KEYBOARD)) return;
    launcher_model_set_source(m, player, LAUNCHER_INPUT_KEYBOARD, 0, nullptr, nullptr);
    if (psx) launcher_binds_refresh(m);
}

}  // namespace

void draw_source_selectables(LauncherModel *m, int player) {
    // player indexes arrays in the settings for eight players, so other values are turned away
    // before the first read.
    if (!m || player < 0 || player > 7) return;
    const bool psx = profile_is(m, "psx");
    // Read before the items are drawn. A choice made in this frame therefore shows as selected
    // from the next one in the entries that use src.
    const int src = m->settings.input_source[player];
    if (lui_selectable(tr("None"), src == LAUNCHER_INPUT_NONE)) {
        launcher_model_set_source(m, player, LAUNCHER_INPUT_NONE, 0, nullptr, nullptr);
        if (psx) launcher_binds_refresh(m);
    }
    keyboard_items(m, player, psx);
    const LauncherPadInfo *pads = nullptr;
    const int count = lui_connected_pads(&pads);
    if (profile_is(m, "nes")) {
        for (int k = 0; k < count; ++k) {
            ImGui::PushID(k);
            // pad_device holds the device id plus one, so that 0 can mean none stored: device 0 is
            // kept as 1. A stored id decides by itself, which tells two pads with the same GUID
            // apart; without one, the GUID is compared.
            const int stored = m->settings.pad_device[player];
            const bool selected = src == LAUNCHER_INPUT_GAMEPAD &&
                                  (stored ? stored == pads[k].device_id + 1
                                          : m->settings.pad_guid[player][0] && !std::strcmp(m->settings.pad_guid[player], pads[k].guid));
            if (lui_selectable(pads[k].name, selected))
                launcher_model_set_source(m, player, LAUNCHER_INPUT_GAMEPAD, pads[k].device_id, pads[k].name, pads[k].guid);
            ImGui::PopID();
        }
        if (!count) lui_selectable(tr("(no gamepad connected)"), false, ImGuiSelectableFlags_Disabled);
        return;
    }
    // Other consoles get a prepared list that, unlike the plain list of connected pads above, can
    // also hold disconnected ones. An empty list leaves one disabled line in place of the pads.
    LuiSourceEntry entries[kLuiMaxSources];
    const int n = lui_source_entries(m, player, pads, count, entries);
    if (!n) lui_selectable(tr("(no gamepad connected)"), false, ImGuiSelectableFlags_Disabled);
    for (int i = 0; i < n; ++i) source_item(m, player, entries[i], i);
}

void draw_player_panel(LauncherModel *m, const LauncherUiTheme &t, int player, float width) {
    char id[16];
    std::snprintf(id, sizeof id, "player%d", player);
    if (ImGui::BeginChild(id, ImVec2(width, 0.0f), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY)) {
        ImGui::PushID(player);
        const float cw = ImGui::GetContentRegionAvail().x;
        char title[96];
        // In netplay the first card names the seat the local player has in the session, which may
        // differ from player 1.
        if (player == 0 && m->np_mode && m->np_callbacks)
            std::snprintf(title, sizeof title, "%s %d / %s", tr("PLAYER"), lui_netplay_seat(m), tr("NETPLAY"));
        else std::snprintf(title, sizeof title, "%s %d", tr("PLAYER"), player + 1);
        eyebrow_tracked(title);
        const LauncherTexture &pic = pad_picture(m, player);
        float pw = 120.0f, ph = 78.0f;
        if (pic.width > 0 && pic.height > 0) {
            // The smaller ratio keeps the whole picture inside 120 x 78 without distortion. A 300
            // x 200 picture gets min(0.4, 0.39) = 0.39 and becomes 117 x 78. The width is then
            // used to centre it.
            const float k = std::min(120.0f / (float)pic.width, 78.0f / (float)pic.height);
            pw = (float)pic.width * k;
            ph = (float)pic.height * k;
        }
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (cw - pw) * 0.5f));
        if (pic.id) image_fit(pic, 120.0f, 78.0f);
        else ImGui::Dummy(ImVec2(pw, ph));
        ImGui::Dummy(ImVec2(0.0f, 6.0f));
        if (m->host.pad_modes_offered && m->host.analog_allowed) pad_modes(m, t, player, cw);
        ImGui::SetNextItemWidth(cw);
        if (ImGui::BeginCombo("##src", tr(launcher_model_player_src_label(m, player)))) {
            draw_source_selectables(m, player);
            ImGui::EndCombo();
        }
        lui_item_log_last("##src");
        ImGui::Dummy(ImVec2(0.0f, 4.0f));
        const float half = (cw - t.gap_s) * 0.5f;
        if (lui_button(tr("Configure"), ImVec2(half, 32.0f))) launcher_model_open_config(m, player);
        ImGui::SameLine(0.0f, t.gap_s);
        // connection_state moves the cursor down to centre its text. The group turns the dot and
        // word into one item, so the layout continues from it as a whole.
        ImGui::BeginGroup();
        connection_state(m, t, player, half);
        ImGui::EndGroup();
        if (player < launcher_model_pak_ports(m)) {
            ImGui::Dummy(ImVec2(0.0f, 6.0f));
            pak_kind_picker(m, player, cw);
        }
        ImGui::PopID();
    }
    ImGui::EndChild();
}

void panel_controller_draw(LauncherModel *m, const LauncherUiTheme *theme) {
    // Kept between frames. If the number of visible players falls below the chosen tab, the first
    // one is selected again, so the index stays below n.
    static int s_player_tab = 0;
    if (!m || !theme || m->host.pak_panel_offered) return;
    const LauncherUiTheme &t = *theme;
    const int n = std::clamp(launcher_model_visible_player_count(m), 1, 8);
    if (s_player_tab >= n) s_player_tab = 0;
    if (n > 1) player_tabs(m, t, n, &s_player_tab);
    const int p = s_player_tab;
    const float g = t.gap_m, w = ImGui::GetContentRegionAvail().x;
    const bool port = p < launcher_model_pak_ports(m);
    // Looked up before the player card, whose combo can change the pak in this same frame.
    // draw_pak_card looks it up again and draws nothing if the pak has just been removed.
    const LuiPakKind *pak = port ? lui_pak_kind_with_body(m, p) : nullptr;
    // Depends on the port and not on the pak, so the player card keeps its width when a pak is
    // added or removed. With g = 16 the two-column layout starts at 616 pixels; at 916 each card
    // is (916 - 16) / 2 = 450 wide.
    const bool beside = port && w >= 600.0f + g;
    const float cw = beside ? (w - g) * 0.5f : w;
    if (begin_container("pc", ImVec2(cw, 0.0f), ImGuiChildFlags_AutoResizeY)) draw_player_panel(m, t, p, cw);
    ImGui::EndChild();
    ImGui::PopStyleColor();
    if (!pak) return;
    if (beside) ImGui::SameLine(0.0f, g);
    else ImGui::Dummy(ImVec2(0.0f, g));
    draw_pak_card(m, t, p, cw);
}
