// The modals every launcher page shares, drawn after the page in a fixed order: each opens in the
// frame its model flag is set, sizes itself to its content, is centred when it appears and closes
// itself once its flag is cleared.
#include <imgui.h>

#include <cstdio>

#include "launcher_bios.h"
#include "launcher_choices.h"
#include "launcher_frame.h"
#include "launcher_i18n.h"
#include "launcher_jobs.h"
#include "launcher_lobby.h"
#include "launcher_moderation.h"
#include "launcher_netplay.h"
#include "launcher_pages.h"
#include "launcher_pickers.h"
#include "launcher_ui_widgets.h"

namespace {

const char *tr(const char *key) { return launcher_i18n_text(key); }

ImVec4 v4(const float c[4]) { return ImVec4(c[0], c[1], c[2], c[3]); }

// The modal of a title key: its identifier is the key, its title the key's text.
bool begin_modal(const char *key, bool flag, float width = 0.0f) {
    // ImGui derives the identifier from "###" onwards. For the key "Switch BIOS?", the id
    // "###Switch BIOS?" and the title with its translated text in front therefore name the same
    // popup, and a change of language does not lose an open modal.
    char id[96], title[256];
    std::snprintf(id, sizeof id, "###%s", key);
    // A popup that is still open although its flag is clear goes on past this line, because it has
    // to be begun once more before it can be closed.
    if (!flag && !ImGui::IsPopupOpen(id)) return false;
    std::snprintf(title, sizeof title, "%s###%s", tr(key), key);
    // Opened only when not open already, so a flag that stays set for many frames does not reopen
    // the modal each time.
    if (flag && !ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    // The pivot of 0.5, 0.5 places the window's middle on the viewport's centre. The condition
    // applies it only on appearing, so later frames do not force the position.
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    // A height of 0 lets ImGui fit that axis to the content. Without a given width,
    // AlwaysAutoResize fits both axes instead.
    if (width > 0.0f) ImGui::SetNextWindowSize(ImVec2(width, 0.0f));
    const ImGuiWindowFlags flags = width > 0.0f ? ImGuiWindowFlags_None : ImGuiWindowFlags_AlwaysAutoResize;
    // ImGui wants EndPopup only after a successful begin. Callers therefore return at once on
    // false and call EndPopup themselves on true.
    if (!ImGui::BeginPopupModal(title, nullptr, flags | ImGuiWindowFlags_NoSavedSettings)) return false;
    if (!flag) {
        // CloseCurrentPopup works only between begin and end, which is why the modal is begun even
        // when it is about to go. It is ended here because the caller, given false, will not do
        // so.
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return false;
    }
    return true;
}

void text_wrapped(const char *text, float width) {
    // The wrap position is measured in window coordinates, so the cursor's x is added: at x 8 a
    // width of 420 wraps at 428.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    // The text is translated here, so callers pass the untranslated key. TextUnformatted also
    // prints a percent sign as it is.
    ImGui::TextUnformatted(tr(text));
    ImGui::PopTextWrapPos();
}

void coloured(const float c[4], const char *text, float width) {
    // The text goes on through text_wrapped and is translated there, including messages taken from
    // the model. The push and pop have to stay paired, or the colour would leak into later
    // widgets.
    ImGui::PushStyleColor(ImGuiCol_Text, v4(c));
    text_wrapped(text, width);
    ImGui::PopStyleColor();
}

void gap(float h) { ImGui::Dummy(ImVec2(0.0f, h)); }

bool has_generate(const LauncherModel *m) { return m->host.generate || m->host.bios_prepare; }

// The prepare button, or Generate & rebuild with its reasons while disabled; true when pressed.
bool bios_prepare_button(const LauncherModel *m) {
    // When the model offers its own preparation, its label is used and the button is enabled
    // without the disc checks below.
    if (launcher_model_bios_prepare_available(m))
        return lui_button(tr(launcher_model_bios_prepare_button(m)), ImVec2(200.0f, 32.0f));
    // Generating needs a host callback for it, a selected ROM and a path that is not empty.
    const bool enabled = has_generate(m) && m->rom_selected && m->rom_path[0];
    ImGui::BeginDisabled(!enabled);
    const bool pressed = lui_button(tr("Generate & rebuild\xE2\x80\xA6"), ImVec2(200.0f, 32.0f));
    ImGui::EndDisabled();
    // ImGui reports no hover for a disabled item unless AllowWhenDisabled is given, and the
    // tooltip is wanted in just that state. The query refers to the last item, so no widget may
    // come between the button and this line.
    if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        const char *why = !has_generate(m)
                              ? "Generate is unavailable (project/SDK not found).\nLaunch from Vasko Launcher, or run "
                                "the game from its source tree (src/current)."
                          : !(m->rom_selected && m->rom_path[0]) ? "Select a disc image first"
                                                                 : "Generate is unavailable.";
        // The text is passed as an argument, not as the format, so a percent sign in a translation
        // is harmless.
        ImGui::SetTooltip("%s", tr(why));
    }
    return pressed;
}

void draw_bios_confirm(LauncherModel *m, const LauncherUiTheme &t) {
    if (!begin_modal("Switch BIOS?", m->bios_confirm_open)) return;
    if (launcher_model_bios_prepare_available(m)) text_wrapped(launcher_model_bios_prepare_note(m), 420.0f);
    else
        text_wrapped("This retail BIOS is not compiled into the current build yet. Generate & rebuild will emit its "
                     "BIOS C and rebuild the game binary with your current disc and toolchain. OpenBIOS switches "
                     "never need this \xE2\x80\x94 use Use OpenBIOS instead.",
                     420.0f);
    gap(8.0f);
    // An empty pending path stands for OpenBIOS, the same convention the Use OpenBIOS button
    // follows below.
    if (m->bios_pending_path[0]) {
        ImGui::TextColored(v4(t.text_dim), "%s", tr("Selected:"));
        ImGui::TextUnformatted(m->bios_pending_path);
    } else {
        ImGui::TextColored(v4(t.text_dim), "%s", tr("Selected: OpenBIOS"));
    }
    // The reason is shown only while the BIOS is unusable, so a message that accompanies a usable
    // one stays hidden.
    if (!m->bios_usable && m->bios_message[0]) {
        gap(6.0f);
        coloured(t.warn, m->bios_message, 420.0f);
    }
    gap(12.0f);
    if (bios_prepare_button(m)) launcher_model_bios_confirm_accept(m);
    ImGui::SameLine();
    if (lui_button(tr("Use OpenBIOS"), ImVec2(130.0f, 32.0f))) {
        // The pending choice is dropped before the empty path is requested. In the reverse order,
        // the cancel would act on whatever state the new request had just set up.
        launcher_model_bios_confirm_cancel(m);
        launcher_model_request_bios_path(m, "");
    }
    ImGui::SameLine();
    if (lui_button(tr("Cancel"), ImVec2(100.0f, 32.0f))) launcher_model_bios_confirm_cancel(m);
    ImGui::EndPopup();
}

void draw_bios_play_prompt(LauncherModel *m, const LauncherUiTheme &t) {
    if (!begin_modal("BIOS not ready to Play", m->bios_play_prompt_open)) return;
    text_wrapped("The selected retail BIOS is not compiled into this build. Generate & rebuild with it (same disc "
                 "and toolchain), switch to OpenBIOS to Play without rebuilding, or cancel and keep the current "
                 "selection.",
                 440.0f);
    gap(8.0f);
    // This prompt shows the BIOS path saved in the settings, whereas the switch confirmation shows
    // the pending one.
    if (m->settings.bios_path[0]) {
        ImGui::TextColored(v4(t.text_dim), "%s", tr("Current selection:"));
        ImGui::TextUnformatted(m->settings.bios_path);
    } else {
        ImGui::TextColored(v4(t.text_dim), "%s", tr("Current selection: OpenBIOS"));
    }
    if (!m->bios_usable && m->bios_message[0]) {
        gap(6.0f);
        coloured(t.warn, m->bios_message, 440.0f);
    }
    gap(12.0f);
    // The shared button only reports the press; each modal supplies its own action, here the one
    // for a blocked PLAY.
    if (bios_prepare_button(m)) launcher_model_bios_play_generate(m);
    ImGui::SameLine();
    if (lui_button(tr("Use OpenBIOS"), ImVec2(130.0f, 32.0f))) launcher_model_bios_play_use_openbios(m);
    ImGui::SameLine();
    if (lui_button(tr("Cancel"), ImVec2(100.0f, 32.0f))) launcher_model_bios_play_cancel(m);
    ImGui::EndPopup();
}

// A confirmation of three texts (plain, warn, dim) with its accept and cancel buttons.
struct Confirm {
    // The texts are translation keys that are looked up when drawn, so the constants below can
    // stay static while the language changes. title serves as the popup's identifier too and has
    // to differ from the other modals' keys.
    const char *title, *text, *warn, *dim, *accept;
    float wrap, accept_width;
};

// Neither button closes the popup directly. The callbacks work on the model, and begin_modal
// closes the popup once the open flag arrives as false.
void draw_confirm(const Confirm &c, bool open, LauncherModel *m, const LauncherUiTheme &t,
                  void (*accept)(LauncherModel *), void (*cancel)(LauncherModel *)) {
    if (!begin_modal(c.title, open)) return;
    text_wrapped(c.text, c.wrap);
    gap(8.0f);
    coloured(t.warn, c.warn, c.wrap);
    gap(6.0f);
    coloured(t.text_dim, c.dim, c.wrap);
    gap(12.0f);
    if (lui_button(tr(c.accept), ImVec2(c.accept_width, 32.0f))) accept(m);
    ImGui::SameLine();
    if (lui_button(tr("Cancel"), ImVec2(100.0f, 32.0f))) cancel(m);
    ImGui::EndPopup();
}

// The initialiser is positional: title, plain text, warning, dim note, accept label, then wrap
// width 460 and button width 160. Swapping two strings would still compile but show them in the
// wrong colour or place.
const Confirm kPgo = {
    "Optimize FMV Playback?",
    "This will rebuild an instrumented binary, run the intro FMV in PGO training mode (video window open \xE2\x80\x94 "
    "do not close or interact with it), then rebuild the game with those profiles. Existing generated C is reused; "
    "the setup wizard is not run.",
    "Expect several minutes. Keep this launcher open until training finishes, then the optimized binary relaunches.",
    "Each peer may run this independently for rollback netplay. Digests must still match.",
    "Start training",
    460.0f,
    160.0f};

// Its accept button is 180 wide instead of 160, as its label is longer than the one above.
const Confirm kFmvTiming = {
    "Apply FMV Timing Opt?",
    "This regenerates game C from game.toml (including load_charge_batch for VLC leaves), then rebuilds. It does not "
    "disable load-delay and does not run PGO training.",
    "Expect a few minutes for generate + rebuild. The launcher will relaunch the new binary when done.",
    "Both peers need the same load_charge_batch setting for matching rollback digests.",
    "Generate & rebuild",
    460.0f,
    180.0f};

// Two buttons under one text: the first cancels, the second accepts; both close the modal.
void draw_two_button(const char *title, const char *text, bool open, const char *cancel_label, float cancel_width,
                     const char *accept_label, float accept_width, LauncherModel *m, void (*cancel)(LauncherModel *),
                     void (*accept)(LauncherModel *)) {
    if (!begin_modal(title, open)) return;
    text_wrapped(text, 440.0f);
    gap(12.0f);
    if (lui_button(tr(cancel_label), ImVec2(cancel_width, 0.0f))) {
        // The callback runs before the popup is closed. If the model's flag were still set on the
        // next frame, begin_modal would open the modal again, so the callback has to clear it.
        cancel(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (lui_button(tr(accept_label), ImVec2(accept_width, 0.0f))) {
        accept(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void draw_blocklist(LauncherModel *m, const LauncherUiTheme &t) {
    // The fixed width of 520 leaves room for the 500 wrap of the note and gives the stretched name
    // column a width to fill.
    if (!begin_modal("Ignored & Blocked", m->blocklist_open, 520.0f)) return;
    // The count is taken once per frame, and the loop below relies on it only until an entry is
    // removed.
    const int n = zorvek_moderation_count();
    if (n == 0) {
        ImGui::TextUnformatted(tr("Nobody is ignored or blocked."));
        ImGui::TextColored(v4(t.text_dim), "%s", tr("Right-click a player's name to add one."));
    } else {
        coloured(t.text_dim, "Names are only labels -- the list follows the account, so renaming does not escape it.",
                 500.0f);
        const ImGuiTableFlags flags = ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg;
        // EndTable may be called only when BeginTable returned true, so it sits inside this
        // branch.
        if (ImGui::BeginTable("##mod_list", 3, flags)) {
            ImGui::TableSetupColumn(tr("Player"), ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn(tr("State"), ImGuiTableColumnFlags_WidthFixed, 90.0f);
            ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 90.0f);
            for (int i = 0; i < n; ++i) {
                char id[40], name[64];
                int level = 0;
                // A failed read ends the loop but still reaches EndTable. It comes before PushID,
                // so no identifier is left on the stack.
                if (!zorvek_moderation_get(i, id, sizeof id, name, sizeof name, &level)) break;
                // The Remove buttons share one label, so the row index is pushed to give each its
                // own ImGui identifier.
                ImGui::PushID(i);
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(name[0] ? name : tr("(unknown)"));
                ImGui::TableNextColumn();
                if (level == ZORVEK_MODERATION_BLOCKED) ImGui::TextColored(v4(t.warn), "%s", tr("Blocked"));
                else ImGui::TextColored(v4(t.text_dim), "%s", tr("Ignored"));
                ImGui::TableNextColumn();
                const bool removed = lui_button(tr("Remove"), ImVec2(84.0f, 0.0f));
                // Popped before the removal is handled, since the break below would otherwise
                // leave the stack unbalanced.
                ImGui::PopID();
                if (removed) {
                    // The entry is addressed by its id, not by row or name. The loop then stops
                    // because the count and the indices may no longer fit the list; the remaining
                    // rows are drawn again on the next frame.
                    zorvek_moderation_set(id, nullptr, 0);
                    break;
                }
            }
            ImGui::EndTable();
        }
    }
    // Only the flag is cleared here. The popup itself is closed by begin_modal on the next frame.
    if (lui_button(tr("Close"), ImVec2(120.0f, 0.0f))) m->blocklist_open = 0;
    ImGui::EndPopup();
}

}  // namespace

void lui_draw_global_modals(LauncherModel *m, const LauncherUiTheme *theme) {
    const LauncherUiTheme &t = *theme;
    // The wizard is called only while setup is active. The modals drawn through begin_modal are
    // called even with a clear flag, because that call is what closes a popup left open.
    if (m->setup_active) draw_setup_wizard_modal(m, theme);
    draw_builtin_picker_modal(m, theme);
    draw_bios_confirm(m, t);
    draw_bios_play_prompt(m, t);
    // The flag is passed by value, so an accept or cancel during this call takes effect on the
    // popup in the next frame.
    draw_confirm(kPgo, m->pgo_confirm_pending, m, t, launcher_model_pgo_confirm_accept, launcher_model_pgo_confirm_cancel);
    draw_confirm(kFmvTiming, m->fmv_timing_confirm_pending, m, t, launcher_model_fmv_timing_confirm_accept,
                 launcher_model_fmv_timing_confirm_cancel);
    draw_two_button("Skip the launcher on boot?",
                    "The launcher will no longer appear - the game boots straight in. Run with \"--launcher\" or set "
                    "\"SkipLauncher = 0\" in config.ini to bring it back.",
                    m->skip_confirm_pending, "Cancel", 120.0f, "Skip on Boot", 140.0f, m, launcher_model_skip_cancel,
                    launcher_model_skip_confirm);
    draw_netplay_player_modal(m, theme);
    draw_netplay_host_modal(m, theme);
    draw_netplay_automatch_modal(m, theme);
    draw_netplay_join_modals(m, theme);
    draw_blocklist(m, t);
    draw_netplay_report_modal(m, theme);
    draw_two_button("Restore default settings?",
                    "This resets display, audio, controller, and launcher choices. Your selected ROM, SRAM, and save "
                    "states are not changed.",
                    m->restore_confirm_open, "Cancel", 120.0f, "Restore Defaults", 150.0f, m,
                    launcher_model_cancel_restore_defaults, launcher_model_restore_defaults);
}
