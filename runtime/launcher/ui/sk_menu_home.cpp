/*
 * Draws the launcher's controller-friendly menu and runs its home and settings pages, handing the
 * mods and network pages to other functions. Each frame, draw fits the layout to the viewport,
 * reads the input once and passes both to the page chosen by the model's view. A page moves its
 * cursor first, then draws, and acts on a click or key last, so an action never changes the list
 * being drawn. Cursor and scroll positions live in one shared state, indexed by page, and survive
 * switching views. Pages switch by writing the view, which takes effect on the next draw.
 */
#include "sk_menu_home.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "launcher_bios.h"
#include "launcher_choices.h"
#include "launcher_gates.h"
#include "launcher_i18n.h"
#include "launcher_input_sources.h"
#include "launcher_mod_commit.h"
#include "launcher_mods.h"
#include "launcher_pages.h"
#include "launcher_rom_patch.h"
#include "sk_menu_kit.h"
#include "sk_menu_net.h"

namespace sk_menu {

namespace {

// Static storage zeroes the arrays, so every page starts at its first row. The -1 makes the first
// draw count as a view change.
struct State {
    int cursor[6], scroll[6];
    int last_view = -1;
};
State g_state;

const char *tr(const char *key) { return launcher_i18n_text(key); }

// Key a must be a real key; b and c may be ImGuiKey_None, which is tested first because it must
// not reach IsKeyPressed.
bool pressed(ImGuiKey a, ImGuiKey b, ImGuiKey c, bool repeat) {
    return ImGui::IsKeyPressed(a, repeat) || (b != ImGuiKey_None && ImGui::IsKeyPressed(b, repeat)) ||
           (c != ImGuiKey_None && ImGui::IsKeyPressed(c, repeat));
}

Input read_input(const LauncherModel *m) {
    Input in{};
    // Returns with everything false, so pages need no check of their own while a popup, text field
    // or capture has the keys.
    if (!input_allowed(m)) return in;
    in.up = pressed(ImGuiKey_UpArrow, ImGuiKey_GamepadDpadUp, ImGuiKey_GamepadLStickUp, true);
    in.down = pressed(ImGuiKey_DownArrow, ImGuiKey_GamepadDpadDown, ImGuiKey_GamepadLStickDown, true);
    in.left = pressed(ImGuiKey_LeftArrow, ImGuiKey_GamepadDpadLeft, ImGuiKey_GamepadLStickLeft, true);
    in.right = pressed(ImGuiKey_RightArrow, ImGuiKey_GamepadDpadRight, ImGuiKey_GamepadLStickRight, true);
    // No repeat here or for back: a button still held from one page must not fire again on the
    // next. The directions do repeat, for scrolling.
    in.confirm = pressed(ImGuiKey_Enter, ImGuiKey_KeypadEnter, ImGuiKey_Space, false) ||
                 ImGui::IsKeyPressed(ImGuiKey_GamepadFaceDown, false);
    in.back = pressed(ImGuiKey_Escape, ImGuiKey_Backspace, ImGuiKey_GamepadFaceRight, false) ||
              ImGui::IsKeyPressed(ImGuiKey_GamepadFaceUp, false);
    in.x_action = pressed(ImGuiKey_Delete, ImGuiKey_GamepadFaceLeft, ImGuiKey_None, false);
    in.start = ImGui::IsKeyPressed(ImGuiKey_GamepadStart, false);
    in.page_up = pressed(ImGuiKey_PageUp, ImGuiKey_GamepadR1, ImGuiKey_None, true);
    in.page_down = pressed(ImGuiKey_PageDown, ImGuiKey_GamepadL1, ImGuiKey_None, true);
    return in;
}

// Lets hovering move the cursor only while the mouse moves. Otherwise a resting pointer would pull
// the cursor back after each key press.
bool mouse_moved(void) {
    const ImVec2 d = ImGui::GetIO().MouseDelta;
    return d.x != 0.0f || d.y != 0.0f;
}

struct HomeItem {
    // The number activate_home switches on, not the row position. Items that replace each other
    // share it: resume and start are 0, quit and exit are 4.
    int action;
    const char *label, *title, *help;
};

const HomeItem kResume = {0, "RESUME GAME", "RESUME", "Return to the game in progress."};
const HomeItem kStart = {0, "START GAME", "START", "Start Skarnwell with the settings and mods chosen here."};
const HomeItem kNetwork = {1, "NETWORK PLAY", "NETWORK",
                           "Versus over LAN or online, two players, each on their own full screen. The host is "
                           "player 1, the guest is player 2."};
const HomeItem kSettingsItem = {2, "SETTINGS", "SYSTEM OPT.", "Display, sound and controls."};
const HomeItem kModsItem = {3, "MODS", "MODS", "Switch installed mods on or off, and install new ones."};
const HomeItem kQuit = {4, "QUIT GAME", "QUIT", "Close the game."};
const HomeItem kExit = {4, "EXIT", "EXIT", "Close the launcher."};

// Writes at most five entries, which is the size of the caller's array. Resume or start must stay
// first, because the Start button picks index 0.
int home_items(const LauncherModel *m, const HomeItem **out) {
    int n = 0;
    out[n++] = m->resume_mode ? &kResume : &kStart;
    if (!m->resume_mode && m->np_available) out[n++] = &kNetwork;
    out[n++] = &kSettingsItem;
    if (m->mod_provider) out[n++] = &kModsItem;
    out[n++] = m->resume_mode ? &kQuit : &kExit;
    return n;
}

void draw_status(const Gfx &g, LauncherModel *m) {
    text(g, 352, 72, 11, kPhosphor, tr("DISC"));
    const bool ready = launcher_model_can_launch(m);
    const char *disc = tr(ready ? "READY" : "NOT FOUND");
    // Right-aligns by subtracting the text's width from the right edge at 584.
    text(g, 584.0f - text_width(g, 11, disc), 72, 11, ready ? kPaperWhite : kAlertRed, disc);
    float y = 90.0f;
    std::string src = upper(launcher_model_player_src_label(m, 0));
    if (src == "KEYBOARD") src = "PAD + KEYBOARD";
    status_line(g, &y, tr("CONTROLLER"), src.c_str(), 352, 584);
    char line[64];
    // One bit per block: the mask keeps the 15 lowest bits and popcount counts those set, so
    // 0x0007 gives 3.
    std::snprintf(line, sizeof line, tr("%u / 15 BLOCKS"),
                  (unsigned)std::popcount((unsigned)(launcher_model_memcard_blocks_used(m, 0) & 0x7FFF)));
    status_line(g, &y, tr("MEMORY CARD"), line, 352, 584);
    if (m->mod_provider) {
        int total = 0;
        const int on = enabled_mod_count(m->mod_provider, &total);
        std::snprintf(line, sizeof line, tr("%d ON OF %d"), on, total);
        status_line(g, &y, tr("MODS"), line, 352, 584);
    }
    const std::string aspect = upper(launcher_model_aspect_label(m));
    std::string screen = upper(launcher_model_fullscreen_label(m));
    // On its own, "OFF" next to the aspect would not say what is off, so windowed mode is named
    // instead.
    if (screen == "OFF") screen = "WINDOW";
    std::snprintf(line, sizeof line, "%s  %s", aspect.c_str(), screen.c_str());
    status_line(g, &y, tr("DISPLAY"), line, 352, 584);
}

void home_page(LauncherModel *m, const Gfx &g, const Input &in) {
    const HomeItem *items[5];
    const int n = home_items(m, items);
    // Passing n as the visible count too means this page never scrolls.
    move_cursor(Home, n, in.up, in.down, n);
    bezel(g, tr("SKARV WENNIK"));
    // Each shadow is drawn before its word and 2 units further right and down, so the white text
    // lands on top.
    text(g, 60, 68, 30, kLogoShadow, "SKARV");
    text(g, 58, 66, 30, kLogoWhite, "SKARV");
    text(g, 90, 96, 30, kLogoShadow, "WENNIK");
    text(g, 88, 94, 30, kLogoWhite, "WENNIK");
    int clicked = -1;
    for (int i = 0; i < n; ++i) {
        const float y = 148.0f + 30.0f * (float)i;
        // The mouse test needs screen pixels, so layout units are scaled and shifted by the
        // origin. A row covers y - 3 to y + 25, 28 of the 30 unit pitch, so neighbours don't
        // overlap.
        const ImVec2 a(g.origin.x + 48.0f * g.scale, g.origin.y + (y - 3.0f) * g.scale);
        const ImVec2 b(g.origin.x + 306.0f * g.scale, g.origin.y + (y + 25.0f) * g.scale);
        if (ImGui::IsMouseHoveringRect(a, b, false)) {
            if (mouse_moved()) g_state.cursor[Home] = i;
            if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) clicked = i;
        }
        const bool selected = g_state.cursor[Home] == i;
        if (selected) g.draw_list->AddRectFilled(a, b, kSelectFill, 3.0f * g.scale);
        text(g, 58, y, 19, selected ? kSelectBlue : kPhosphor, tr(items[i]->label));
    }
    draw_status(g, m);
    const HomeItem *cur = items[g_state.cursor[Home]];
    info_plate(g, 344, 278, 250, 120, tr(cur->title), tr(cur->help), kPaperWhite);
    hints(g, tr("SELECT"), nullptr, tr("START:START GAME"));
    // Start wins over confirm, and confirm over a click; -1 means nothing was chosen. Start picks
    // the first item wherever the cursor is.
    const int chosen = in.start ? 0 : in.confirm ? g_state.cursor[Home] : clicked;
    if (chosen < 0) return;
    g_state.cursor[Home] = chosen;
    // Goes through the item's action because positions shift: in resume mode index 1 is SETTINGS,
    // whose action is 2.
    activate_home(m, items[chosen]->action);
}

// The rows of kSettings shown for the model, in table order.
int shown_settings(const LauncherModel *m, const SettingRow **out) {
    int n = 0;
    // setting_row gives null past the table's end, which stops the loop. out needs room for the
    // whole table.
    for (int i = 0; setting_row(i); ++i)
        if (setting_row(i)->enabled(m)) out[n++] = setting_row(i);
    return n;
}

void settings_page(LauncherModel *m, const Gfx &g, const Input &in) {
    const SettingRow *rows[12];
    const int shown = shown_settings(m, rows);
    // Seven rows fit on the page. The same 7 is used by the loop and the scroll marks below and
    // must change with them.
    move_cursor(Settings, shown, in.up, in.down, 7);
    bezel(g, tr("SYSTEM OPTIONS"));
    // Read after move_cursor, which may just have scrolled to keep the cursor visible.
    const int top = g_state.scroll[Settings];
    int clicked = -1;
    for (int k = 0; k < 7 && top + k < shown; ++k) {
        const int i = top + k;
        const std::string value = upper(rows[i]->value(m));
        bool hovered = false;
        // A value of ">" marks a row that opens something or acts at once; it is passed on as
        // empty text.
        if (row(g, 66.0f + 30.0f * (float)k, g_state.cursor[Settings] == i, true, tr(rows[i]->label),
                value == ">" ? "" : value.c_str(), &hovered))
            clicked = i;
        if (hovered && mouse_moved()) g_state.cursor[Settings] = i;
    }
    scroll_marks(g, top > 0, top + 7 < shown);
    if (shown > 0) {
        char title[48];
        // The cursor counts from 0 and the title from 1, so the third of eleven rows reads 03/11.
        std::snprintf(title, sizeof title, tr("SYSTEM OPT.  %02d/%02d"), g_state.cursor[Settings] + 1, shown);
        info_plate(g, 304, 288, 290, 110, title, tr(rows[g_state.cursor[Settings]]->help), kPaperWhite);
        hints(g, tr("CHANGE"), tr("EXIT"), tr("LEFT/RIGHT:ADJUST"));
    }
    // Handled once the page is drawn. The return keeps a key pressed in the same frame from
    // adjusting a second time.
    if (clicked >= 0) {
        g_state.cursor[Settings] = clicked;
        rows[clicked]->adjust(m, 0);
        return;
    }
    if (shown > 0) {
        const SettingRow *r = rows[g_state.cursor[Settings]];
        if (in.confirm) r->adjust(m, 0);
        else if (in.right) r->adjust(m, +1);
        else if (in.left) r->adjust(m, -1);
    }
    if (in.back) m->view = LAUNCHER_VIEW_DASHBOARD;
}

const char *skip_value(const LauncherModel *m) { return m->settings.skip_launcher ? "On" : "Off"; }
const char *more(const LauncherModel *) { return ">"; }
const char *none(const LauncherModel *) { return ""; }
bool resolution_shown(const LauncherModel *m) {
    return launcher_model_internal_resolution_offered(m) && launcher_model_internal_resolution_count(m) > 0;
}
bool restore_shown(const LauncherModel *m) { return launcher_model_can_restore_defaults(m) != 0; }

// The second argument of adjust is 0 for confirm or a click, +1 for right and -1 for left. Rows
// that open or reset something ignore -1, so left can't trigger them, while plain cycles step the
// same way for each value. The size 12 is repeated in setting_row and in settings_page's row
// array.
const SettingRow kSettings[12] = {
    {"ASPECT", "The shape of the picture. 4:3 is the original; wider shapes show more of the stage.", always,
     launcher_model_aspect_label, [](LauncherModel *m, int) { launcher_model_cycle_aspect(m); }},
    {"FULLSCREEN", "Off, borderless or exclusive fullscreen.", always, launcher_model_fullscreen_label,
     [](LauncherModel *m, int) { launcher_model_cycle_fullscreen(m); }},
    {"WINDOW SIZE", "Size of the window when fullscreen is off.", always, launcher_model_window_size_label,
     [](LauncherModel *m, int) { launcher_model_cycle_window_size(m); }},
    {"RESOLUTION", "How finely the 3D picture is drawn. Higher is sharper and needs a faster graphics card.",
     resolution_shown, launcher_model_internal_resolution_label, internal_resolution_step},
    {"TEXTURE FILTER", "Smooths textures. Off keeps the original sharp pixels.", always,
     launcher_model_texture_filter_label, [](LauncherModel *m, int) { launcher_model_toggle_texture_filter(m); }},
    {"VSYNC", "Matches the picture to the display to avoid tearing.", always, launcher_model_vsync_label,
     [](LauncherModel *m, int) { launcher_model_cycle_vsync(m); }},
    {"VOLUME", "Overall sound level.", always, volume_value,
     [](LauncherModel *m, int d) { launcher_model_volume_delta(m, d < 0 ? -5 : 5); }},
    {"SKIP THIS MENU", "Start the game directly next time, without this menu.", always, skip_value,
     [](LauncherModel *m, int) { launcher_model_request_skip_toggle(m); }},
    {"BUTTON LAYOUT", "Choose the controllers for player 1 and player 2 and change which button does what.", always,
     more, [](LauncherModel *m, int d) { if (d >= 0) launcher_model_open_config(m, 0); }},
    {"ALL SETTINGS", "The full settings page: renderer, filters, hotkeys and everything else. Easiest with a mouse.",
     always, more, [](LauncherModel *, int d) { if (d >= 0) lui_home_flags().full_settings = true; }},
    {"RESTORE DEFAULTS", "Put every setting back to how it was first installed.", restore_shown, more,
     [](LauncherModel *m, int d) { if (d >= 0) launcher_model_request_restore_defaults(m); }},
    {"EXIT", "Back to the system menu.", always, none,
     [](LauncherModel *m, int d) { if (d >= 0) m->view = LAUNCHER_VIEW_DASHBOARD; }},
};

}  // namespace

bool input_allowed(const LauncherModel *m) {
    // Either flag set widens the popup test to any popup at any level. The capture flags matter
    // because the key being bound would otherwise also move the cursor or confirm.
    return !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel) &&
           !ImGui::GetIO().WantTextInput && !m->capture_active && !m->hotkey_capture_active &&
           !m->camera_capture_active && !m->setup_active;
}

void move_cursor(Page page, int count, bool up, bool down, int visible) {
    int &c = g_state.cursor[page], &s = g_state.scroll[page];
    if (count <= 0) {
        // An empty list resets both, so the page starts at the top when rows return.
        c = s = 0;
        return;
    }
    // Adding count before the modulo keeps the result from going negative: with 5 rows, up from 0
    // gives 4.
    if (up) c = (c + count - 1) % count;
    if (down) c = (c + 1) % count;
    // Clamps even without a key press, since the list may have shrunk or set_cursor may have
    // stored a value out of range.
    if (c < 0) c = 0;
    if (c > count - 1) c = count - 1;
    if (c < s) s = c;
    // Scrolls just far enough to show the cursor: with 7 visible, cursor 8 moves the scroll from 0
    // to 2.
    if (c >= s + visible) s = c - visible + 1;
    // Avoids blank rows after the end. With fewer rows than fit this goes negative, so the clamp
    // to 0 must come after it.
    if (s > count - visible) s = count - visible;
    if (s < 0) s = 0;
}

int cursor(Page page) { return g_state.cursor[page]; }
int scroll(Page page) { return g_state.scroll[page]; }
// Stores the value unchecked; the next move_cursor for the page brings it into range.
void set_cursor(Page page, int value) { g_state.cursor[page] = value; }

void activate_home(LauncherModel *m, int action) {
    switch (action) {
    case 0:
        // The checks run in order: a blocking BIOS prompts first, then a game that can't launch
        // opens the setup or shows a note, then the ROM patch is prepared. Only when all pass is
        // the launch requested; a failed patch leads to the mods page.
        if (launcher_model_bios_blocks_play(m)) launcher_model_bios_play_prompt(m);
        else if (!launcher_model_can_launch(m)) {
            if (m->host.setup_host_present) m->setup_active = 1;
            else note(tr("SELECT A DISC IMAGE FIRST"));
        } else if (launcher_model_prepare_rom_patch(m)) {
            request_mod_commit_launch(m);
        } else {
            m->view = LAUNCHER_VIEW_MODS;
        }
        break;
    case 1: m->view = LAUNCHER_VIEW_NETPLAY_MODE; break;
    case 2: m->view = LAUNCHER_VIEW_SETTINGS; break;
    case 3: m->view = LAUNCHER_VIEW_MODS; break;
    case 4: m->result = 2; break;
    default: break;
    }
}

bool always(const LauncherModel *) { return true; }

const char *volume_value(const LauncherModel *m) {
    // The next call overwrites this buffer, so a caller must copy the text before asking again;
    // settings_page does so through upper.
    static char buf[16];
    std::snprintf(buf, sizeof buf, "%d", m->settings.volume);
    return buf;
}

void internal_resolution_step(LauncherModel *m, int d) {
    const int n = launcher_model_internal_resolution_count(m);
    if (n <= 0) return;
    const int i = launcher_model_internal_resolution_index(m) + (d < 0 ? -1 : 1);
    // Wraps at both ends: with 4 choices, a step up from 3 gives 0 and a step down from 0 gives 3.
    // A d of 0, from confirm or a click, steps up.
    launcher_model_set_internal_resolution(m, i < 0 ? n - 1 : i >= n ? 0 : i);
}

int enabled_mod_count(const ZorvekLauncherCModProvider *p, int *total) {
    int on = 0, all = 0;
    // A missing provider or callback counts as no mods, so both results are 0.
    const int n = p && p->feature_count && p->feature_get ? p->feature_count(p->user) : 0;
    for (int i = 0; i < n; ++i) {
        ZorvekLauncherCModFeature f{};
        if (!p->feature_get(p->user, i, &f)) continue;
        // Enabled features count even when hidden, hidden ones that are off don't, so on never
        // exceeds the total. One visible on, two visible off, one hidden on and one hidden off
        // give 2 of 4.
        if (f.enabled) {
            ++on;
            ++all;
        } else if (!f.hidden) {
            ++all;
        }
    }
    if (total) *total = all;
    return on;
}


const SettingRow *setting_row(int index) { return index >= 0 && index < 12 ? &kSettings[index] : nullptr; }

void draw(LauncherModel *m, const LauncherUiTheme *theme) {
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    Gfx g{ImGui::GetWindowDrawList(), ImGui::GetFont(), 1.0f, ImVec2(0, 0)};
    fit(vp->Pos, vp->Size, &g.scale, &g.origin);
    // The false replaces the window's clip rectangle instead of intersecting with it, so the menu
    // can cover the whole viewport.
    g.draw_list->PushClipRect(vp->Pos, ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y), false);
    g.draw_list->AddRectFilled(vp->Pos, ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y), kBackground);
    const Input in = read_input(m);
    // Clears the old note before the page runs, so a note left by one view does not show on
    // another.
    if (m->view != g_state.last_view) {
        g_state.last_view = m->view;
        clear_note();
    }
    switch (m->view) {
    case LAUNCHER_VIEW_SETTINGS: settings_page(m, g, in); break;
    case LAUNCHER_VIEW_MODS: draw_mods_page(m, g, in); break;
    case LAUNCHER_VIEW_NETPLAY: draw_net_rooms(m, g, in); break;
    case LAUNCHER_VIEW_LOBBY: draw_lobby_page(m, *theme, g, in); break;
    case LAUNCHER_VIEW_NETPLAY_MODE: draw_net_mode(m, g, in); break;
    // Any view without a page here falls back to the home page.
    default: home_page(m, g, in); break;
    }
    g.draw_list->PopClipRect();
}

}  // namespace sk_menu
