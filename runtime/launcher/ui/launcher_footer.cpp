// The footer of the generic pages: the divider, the page's own left-hand action, the secondary
// button (QUIT GAME or NETPLAY) and PLAY / RESUME with the reason it cannot start yet; the
// netplay pages' own rows come from the netplay folder.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher_bios.h"
#include "launcher_game_file.h"
#include "launcher_gates.h"
#include "launcher_i18n.h"
#include "launcher_lobby.h"
#include "launcher_mod_commit.h"
#include "launcher_pages.h"
#include "launcher_rom_patch.h"
#include "launcher_ui_widgets.h"

namespace {

const char *tr(const char *key) { return launcher_i18n_text(key); }

ImVec4 v4(const float c[4], float alpha_scale = 1.0f) { return ImVec4(c[0], c[1], c[2], c[3] * alpha_scale); }

// The format is translated before the noun goes in, so a translation must keep its single %s. The
// result is cut to size if too long, and buf itself is returned.
const char *noun_text(const char *format, const LauncherModel *m, char *buf, size_t size) {
    std::snprintf(buf, size, tr(format), lui_media_noun(m));
    return buf;
}

// Backspace, the pad's right face button or Start move keyboard focus into the bar when nothing
// else holds the keys.
void focus_shortcut(void) {
    const ImGuiIO &io = ImGui::GetIO();
    // Backspace must keep deleting text in an input field, and an open popup or active item keeps
    // its own keys.
    if (io.WantTextInput || ImGui::IsAnyItemActive() || ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) return;
    if (ImGui::IsKeyPressed(ImGuiKey_GamepadFaceRight, false) || ImGui::IsKeyPressed(ImGuiKey_GamepadStart, false) ||
        ImGui::IsKeyPressed(ImGuiKey_Backspace, false))
        ImGui::SetKeyboardFocusHere();
}

// Draws nothing when there is no reason to show. EndTooltip may be called only after BeginTooltip
// returned true, hence the early return.
void play_tooltip(const LauncherModel *m) {
    char reason[1200];
    if (!play_disabled_reason(m, reason, sizeof reason)) return;
    if (!ImGui::BeginTooltip()) return;
    ImGui::PushTextWrapPos(32.0f * ImGui::GetFontSize());
    ImGui::TextUnformatted(reason);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

}  // namespace

const char *lui_media_noun(const LauncherModel *m) { return m->media_noun && m->media_noun[0] ? m->media_noun : "ROM"; }

// Returns null when PLAY is usable, otherwise buf with the first reason that applies, so the order
// of tests decides what the player reads. A BIOS block counts as usable, because pressing PLAY
// then opens the BIOS prompt.
const char *play_disabled_reason(const LauncherModel *m, char *buf, size_t size) {
    if (!buf || size == 0) return nullptr;
    buf[0] = 0;
    if (launcher_model_can_launch(m) || launcher_model_bios_blocks_play(m)) return nullptr;
    if (m->required_bios_name && launcher_model_bios_missing(m)) {
        std::snprintf(buf, size, tr("Select the %s first"), m->required_bios_name);
        return buf;
    }
    if (m->host.bios_choice_offered && !m->bios_usable) {
        std::snprintf(buf, size, "%s", tr("Select a valid BIOS first (or Use OpenBIOS when this build allows it)."));
        return buf;
    }
    // A size text of "--" is treated the same as no file selected.
    if (!m->rom_selected || std::strcmp(m->rom_size_text, "--") == 0)
        return noun_text("Select a valid %s first", m, buf, size);
    // Disc systems also need a verdict: 0 and rejected both block, while other verdicts fall
    // through to the later reasons.
    if (m->profile && m->profile->disc_system &&
        (m->disc_verdict.verdict == 0 || m->disc_verdict.verdict == ZORVEK_DISC_REJECTED))
        return noun_text("Select a verified %s first", m, buf, size);
    if (m->job_running) {
        std::snprintf(buf, size, "%s", tr("Wait for the current setup job to finish"));
        return buf;
    }
    if (m->rom_message[0]) {
        char headline[64];
        launcher_model_rom_headline(m, headline, sizeof headline);
        std::snprintf(buf, size, "%s\n%s", headline, m->rom_message);
        return buf;
    }
    // Reached when launching is refused but no test above explains it, so the tooltip still has
    // text.
    return noun_text("Select a valid %s first", m, buf, size);
}

// The BIOS prompt comes before any patch work. If preparing the patch fails while patching is
// enabled, the player is taken to the mods page instead of launching.
void lui_play_pressed(LauncherModel *m) {
    if (launcher_model_bios_blocks_play(m)) {
        launcher_model_bios_play_prompt(m);
        return;
    }
    if (launcher_model_prepare_rom_patch(m)) {
        request_mod_commit_launch(m);
        return;
    }
    if (m->host.rom_patch_offered && m->settings.rom_patch_enabled) m->view = LAUNCHER_VIEW_MODS;
}

void draw_footer(LauncherModel *m, const LauncherUiTheme *theme) {
    const LauncherUiTheme &t = *theme;
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    const ImVec2 c0 = ImGui::GetCursorPos();
    const float w = ImGui::GetContentRegionAvail().x;
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const ImU32 left = ImGui::GetColorU32(v4(t.border, 0.2f)), right = ImGui::GetColorU32(v4(t.eyebrow, 0.7f));
    dl->AddRectFilledMultiColor(p0, ImVec2(p0.x + w, p0.y + 1.5f), left, right, right, left);
    const float y = c0.y + 1.5f + 22.25f;
    // Taken once, so a click on NETPLAY changes the page from the next frame and the rest of this
    // bar is still laid out for the current one.
    const int v = m->view;
    if (v == LAUNCHER_VIEW_NETPLAY || v == LAUNCHER_VIEW_LOBBY) {
        np_draw_footer(m, t, c0.x, y, w);
        ImGui::SetCursorPos(ImVec2(c0.x, y + 46.0f));
        // An empty item after moving the cursor makes the window's content reach the bar's bottom
        // edge; SetCursorPos alone doesn't extend it.
        ImGui::Dummy(ImVec2(0.0f, 0.0f));
        return;
    }
    if (v == LAUNCHER_VIEW_SETTINGS && launcher_model_can_restore_defaults(m)) {
        ImGui::SetCursorPos(ImVec2(c0.x, y + 6.0f));
        if (lui_button(tr("Restore Defaults"), ImVec2(150.0f, 33.0f))) launcher_model_request_restore_defaults(m);
    }
    focus_shortcut();
    // Laid out from the right edge: with w at 1000 the secondary button spans 608 to 778, then a
    // gap of 12, and PLAY starts at 790.
    ImGui::SetCursorPos(ImVec2(c0.x + w - 210.0f - 170.0f - 12.0f, y));
    if (m->resume_mode) {
        if (lui_button(tr("QUIT GAME"), ImVec2(170.0f, 46.0f))) m->result = 2;
    } else if (m->np_available && v <= LAUNCHER_VIEW_CONTROLLER) {
        if (lui_button(tr("NETPLAY"), ImVec2(170.0f, 46.0f))) m->view = LAUNCHER_VIEW_NETPLAY_MODE;
    }
    if (v != LAUNCHER_VIEW_NETPLAY_MODE) {
        ImGui::SetCursorPos(ImVec2(c0.x + w - 210.0f, y));
        // The same test opens play_disabled_reason; keep the two in step, or a disabled button
        // could lack its tooltip text.
        const bool enabled = launcher_model_can_launch(m) || launcher_model_bios_blocks_play(m);
        const bool pressed = neon_cta("##play", m->resume_mode ? "RESUME" : "PLAY", ImVec2(210.0f, 46.0f), enabled, true);
        // Applies to the item submitted last, so it must directly follow the PLAY button.
        ImGui::SetItemDefaultFocus();
        if (pressed) lui_play_pressed(m);
        // ImGui reports a disabled item as not hovered unless this flag is given. A click on the
        // disabled button opens the setup when a setup host is present.
        if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
            play_tooltip(m);
            if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && m->host.setup_host_present) m->setup_active = 1;
        }
    }
    ImGui::SetCursorPos(ImVec2(c0.x, y + 46.0f));
    ImGui::Dummy(ImVec2(0.0f, 0.0f));
}
