// The first-run setup: the build tools, the BIOS, the game file and the generation job, each
// control forwarding to the model; and the progress modal of every model job.
#include <SDL3/SDL.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cstdio>
#include <cstring>

#include "launcher_bios.h"
#include "launcher_frame.h"
#include "launcher_game_file.h"
#include "launcher_gates.h"
#include "launcher_jobs.h"
#include "launcher_pages.h"
#include "launcher_pickers.h"
#include "launcher_setup_text.h"
#include "launcher_ui_widgets.h"
#include "launcher_verdict_block.h"

namespace {

// Both popup names serve as window title and as ImGui ID, so the calls that test, open and begin a
// popup must use the same string.
constexpr const char *kSetupPopup = "First-run setup";
constexpr const char *kProgressPopup = "Setup progress";
// Passed on with a literal count of 6 in draw_disc_set; the two have to change together.
const char *const kDiscPatterns[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"};

// The help links' web addresses by label; a label without one is drawn as plain text.
struct SetupLink {
    // The label is both the visible text and the key by which help_link finds the address.
    const char *label, *address;
};
constexpr std::array<SetupLink, 0> kSetupLinks{};

void help_link(const char *label) {
    for (const SetupLink &link : kSetupLinks) {
        if (std::strcmp(link.label, label) != 0) continue;
        const bool opened = ImGui::TextLink(label);
        lui_item_log_last(label);
        // An address goes to the desktop only after setup_link_opens has accepted its scheme.
        if (opened && setup_link_opens(link.address)) SDL_OpenURL(link.address);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", link.address);
        return;
    }
    ImGui::TextUnformatted(label);
}

ImVec4 v4(const float c[4]) { return ImVec4(c[0], c[1], c[2], c[3]); }

void wrapped(const float c[4], const char *text) {
    ImGui::PushStyleColor(ImGuiCol_Text, v4(c));
    // Printing through "%s" keeps a percent sign in a status message or file name from being read
    // as a format.
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}

// ImGui adds its own item spacing around the dummy, so the visible gap is larger than h.
void space(float h) { ImGui::Dummy(ImVec2(0.0f, h)); }

void tooltip(const char *text) {
    // Refers to the item drawn last, so it has to be called right after that item. The flag is
    // needed because ImGui otherwise reports a disabled item as not hovered. Null text shows
    // nothing.
    if (text && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

// Shows its tip only while disabled, typically the reason why; a caller that wants a tip on the
// enabled button adds it afterwards, as the OpenBIOS button does.
bool button(const char *label, ImVec2 size, bool enabled, const char *disabled_tip = nullptr) {
    ImGui::BeginDisabled(!enabled);
    const bool pressed = lui_button(label, size);
    ImGui::EndDisabled();
    if (!enabled) tooltip(disabled_tip);
    return pressed && enabled;
}

// "OK"/"Needed", then the value elided from the left.
void status_line(const LauncherUiTheme &t, bool ok, const char *value, const char *none, float width) {
    ImGui::TextColored(v4(ok ? t.ok : t.warn), "%s", ok ? "OK" : "Needed");
    ImGui::SameLine();
    char shown[512];
    elide_left(value && value[0] ? value : none, width, shown, sizeof shown);
    ImGui::TextColored(v4(value && value[0] ? t.text : t.text_dim), "%s", shown);
}

// Shows the outcome of the last action, status in the ok colour and message in the warning colour.
// The closing gap is added even when both are empty, so the buttons below keep their distance.
void messages(const LauncherModel *m, const LauncherUiTheme &t) {
    if (m->job_status[0]) {
        space(8.0f);
        wrapped(t.ok, m->job_status);
    }
    if (m->job_message[0]) {
        space(6.0f);
        wrapped(t.warn, m->job_message);
    }
    space(14.0f);
}

// inline_view makes setup_screen choose the browser screen, so the file list replaces the wizard's
// contents inside the same popup.
PickRequest embedded_open(const char *title, std::vector<std::string> patterns, const char *description) {
    PickRequest r;
    r.title = title;
    r.patterns = std::move(patterns);
    r.description = description;
    r.inline_view = true;
    return r;
}

// Serves both the first install and a later update of the toolchain; the choice between download
// and local zip is kept in the model, so it survives the switch to the file browser and back.
void draw_tools_screen(LauncherModel *m, const LauncherUiTheme &t) {
    // An update is offered only over a working toolchain and only until the user decides to keep
    // the current one. In all other cases the screen words itself as a first install.
    const bool update = m->toolchain_ready && m->toolchain_update_available && !m->toolchain_keep_current;
    char text[512];
    ImGui::TextColored(v4(t.accent), "%s", update ? "Toolchain update" : "Build tools");
    std::snprintf(text, sizeof text,
                  update ? "%s found a newer portable cmake/clang pack. Update now (recommended), keep your current "
                           "install for this session, or install from an offline zip."
                         : "%s builds game sources on your machine. Install the portable cmake/clang pack "
                           "(cmake-clang-v1), or provide a matching zip for offline setup.",
                  setup_game_title(m));
    wrapped(t.text_dim, text);
    space(12.0f);
    ImGui::TextUnformatted("1. Portable toolchain");
    wrapped(t.text_dim,
            "Automatic download pulls the latest cmake-clang-v1 release and caches it for reuse across titles (no "
            "per-game version pin). Uncheck to browse a local zip instead (for offline machines, grab a release asset "
            "from the repo below).");
    // Appears as soon as one of the two versions is known; the other then shows as a dash.
    if (update || m->toolchain_installed_version[0] || m->toolchain_latest_version[0]) {
        space(4.0f);
        ImGui::TextColored(v4(update ? t.warn : t.ok), "Installed: %s   Latest: %s",
                           m->toolchain_installed_version[0] ? m->toolchain_installed_version : "—",
                           m->toolchain_latest_version[0] ? m->toolchain_latest_version : "—");
    }
    space(4.0f);
    ImGui::TextColored(v4(t.text_dim), "%s", "Source / manual download:");
    ImGui::SameLine();
    help_link("tovrane-toolchains");
    space(6.0f);
    // The checkbox needs a bool while the model stores another type, so the value is copied out
    // and written back only on a change.
    bool automatic = m->toolchain_auto_download != 0;
    if (lui_checkbox(update ? "Download toolchain update##tc" : "Download latest portable toolchain##tc", &automatic)) {
        m->toolchain_auto_download = automatic;
        // Going back to the automatic download makes an earlier complaint about the zip path
        // pointless, so it is removed.
        if (automatic) m->job_message[0] = 0;
    }
    if (!automatic) {
        space(8.0f);
        ImGui::TextUnformatted("Toolchain zip");
        wrapped(t.text_dim, "Choose a cmake-clang-v1-*.zip from the tovrane-toolchains releases.");
        help_link("Open tovrane-toolchains releases");
        space(4.0f);
        status_line(t, m->toolchain_archive_path[0] != 0, m->toolchain_archive_path, "(none selected)", 320.0f);
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12.0f, 6.0f));
        if (lui_button("Browse zip…##tc", ImVec2(128.0f, 32.0f))) {
            PickRequest r = embedded_open("Select cmake-clang-v1 toolchain zip", {"*.zip"}, "Toolchain zip archives");
            // Starts the browser from the zip chosen before, if there is one.
            r.start_path = m->toolchain_archive_path;
            // Runs when the pick ends, after this function has returned. It therefore captures the
            // model pointer and none of the locals, and the model must outlive the pick. A null
            // path means nothing was chosen and keeps the earlier selection.
            r.on_done = [m](const char *path) {
                if (!path) return;
                // A cut path would name another file.
                if (std::strlen(path) >= sizeof m->toolchain_archive_path) {
                    std::snprintf(m->job_message, sizeof m->job_message, "%s", "That path is too long to use.");
                    return;
                }
                // The check above also refuses a path exactly as long as the buffer, so the
                // terminating zero copied here has room.
                std::memcpy(m->toolchain_archive_path, path, std::strlen(path) + 1);
                m->job_message[0] = 0;
            };
            ui_pick(m, std::move(r));
        }
        ImGui::PopStyleVar();
    }
    messages(m, t);
    if (button(update ? "Update##tc_next" : "Next##tc_next", ImVec2(140.0f, 34.0f), launcher_model_can_advance_toolchain(m),
               "Enable automatic download or select a toolchain zip")) {
        launcher_model_start_ensure_toolchain(m);
        // A started job makes setup_screen return the progress screen from the next frame on, so
        // this popup makes way. If no job started, it stays open and messages can show why.
        if (m->job_running) ImGui::CloseCurrentPopup();
    }
    if (update) {
        ImGui::SameLine();
        // The popup stays open here; the following frames draw whatever screen the changed model
        // then calls for.
        if (lui_button("Skip for now##tc_skip", ImVec2(140.0f, 34.0f))) launcher_model_skip_toolchain_update(m);
        tooltip("Keep the installed toolchain for this session.");
    }
    ImGui::SameLine();
    if (lui_button("Quit", ImVec2(100.0f, 34.0f))) m->result = 2;
}

// Starts from wording that suits any console and replaces it for the two systems with special
// needs. For PlayStation an empty path is a valid choice, so its placeholder names OpenBIOS
// instead of saying that nothing is selected.
void draw_bios_step(LauncherModel *m, const LauncherUiTheme &t, SetupSystem sys) {
    const char *label = "1. BIOS", *help = "Browse for a BIOS image required by this console.";
    const char *none = "(none selected)", *picker = "Select BIOS file";
    if (sys == SETUP_GBA) {
        label = "1. GBA BIOS (required)";
        help = "Browse for your gba_bios.bin dump (16 KB, SHA-1 300c20df… — dumped from a Game Boy Advance). Setup "
               "packages do not ship a redistributable GBA BIOS.";
        picker = "Select GBA BIOS (gba_bios.bin)";
    } else if (sys == SETUP_PSX) {
        label = "1. PlayStation BIOS (optional)";
        help = "Optional — OpenBIOS is used unless you browse for a retail dump (exactly 512 KB).";
        none = "OpenBIOS";
        picker = "Select PlayStation BIOS (SCPH1001.BIN)";
    }
    ImGui::TextUnformatted(label);
    wrapped(t.text_dim, help);
    status_line(t, m->bios_usable != 0, m->settings.bios_path, none, 300.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12.0f, 6.0f));
    if (lui_button("Browse BIOS##setup", ImVec2(120.0f, 32.0f))) request_bios_picker(m, picker, true);
    if (sys == SETUP_PSX) {
        ImGui::SameLine();
        const bool on = setup_use_openbios_enabled(m);
        if (button("Use OpenBIOS##setup", ImVec2(128.0f, 32.0f), on, setup_use_openbios_tooltip(m)))
            launcher_model_request_bios_path(m, "");
        // button shows its tip only while disabled, so the enabled state needs this second call.
        if (on) tooltip(setup_use_openbios_tooltip(m));
    }
    // Popped outside the PlayStation branch, because the padding was pushed for the Browse button
    // as well.
    ImGui::PopStyleVar();
    // The message takes the warning colour only when the checksum differs or a rebuild is due;
    // otherwise it is plain information.
    if (m->bios_message[0])
        wrapped(m->bios_crc_mismatch || launcher_model_setup_needs_bios_regen(m) ? t.warn : t.text_dim, m->bios_message);
    space(12.0f);
}

// The text buffer is reused for the heading, the Browse label and the track warning, each drawn
// before the next one is written.
void draw_single_game(LauncherModel *m, const LauncherUiTheme &t, SetupSystem sys, int step) {
    const char *noun = lui_media_noun(m);
    char text[256];
    std::snprintf(text, sizeof text, "%d. %s image", step, noun);
    ImGui::TextUnformatted(text);
    if (sys == SETUP_PSX)
        wrapped(t.text_dim,
                "Games of this family need a .cue + .bin dump of the disc, a .chd compressed dump or an official "
                "re-release image (.car). The number of tracks matters: multitrack discs are usually Redump-style "
                "dumps, which you can make from your own disc with a disc-dumping tool. You cannot convert a "
                "single-track .bin or .iso to multitrack.");
    else
        wrapped(t.text_dim, sys == SETUP_GBA    ? "Select your verified Game Boy Advance ROM (.gba)."
                            : sys == SETUP_SNES ? "Select your Super Nintendo ROM (.sfc / .smc)."
                                                : "Select your game ROM file.");
    // The file name can appear next to "Needed": a selected disc whose verdict is not accepted
    // still counts as missing.
    const bool needed = setup_game_needed(m);
    ImGui::TextColored(v4(needed ? t.warn : t.ok), "%s", needed ? "Needed" : "OK");
    ImGui::SameLine();
    char shown[512];
    elide_left(m->rom_selected && m->rom_path[0] ? m->rom_path : "(none selected)", 360.0f, shown, sizeof shown);
    ImGui::TextColored(v4(t.text), "%s", shown);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12.0f, 6.0f));
    // ImGui does not display what follows "##"; it only keeps the button's ID apart from others
    // with the same visible label.
    std::snprintf(text, sizeof text, "Browse %s##setup", noun);
    if (lui_button(text, ImVec2(128.0f, 32.0f))) {
        char title[160];
        std::snprintf(title, sizeof title, sys == SETUP_PSX ? "Select %s (.cue/.bin/.car/.chd)" : "Select %s", noun);
        const ZorvekLauncherCGameInfo &h = m->host;
        // The host's file patterns take precedence over the profile's. With neither, the picker is
        // given no patterns at all.
        if (h.game_patterns && h.game_pattern_count > 0)
            request_rom_picker(m, title, h.game_patterns, h.game_pattern_count, h.game_picker_label, true);
        else if (m->profile && m->profile->file_pattern_count > 0)
            request_rom_picker(m, title, m->profile->file_patterns, m->profile->file_pattern_count,
                               m->profile->picker_label, true);
        else
            request_rom_picker(m, title, nullptr, 0, nullptr, true);
    }
    ImGui::PopStyleVar();
    if (m->profile && m->profile->disc_system) draw_verdict_block(m, t, ImGui::GetContentRegionAvail().x);
    // The warning is written into text and returned as a pointer to it, so it has to be drawn
    // before the buffer is used again.
    if (const char *warning = setup_track_warning(m, text, sizeof text)) wrapped(t.warn, warning);
}

// Used instead of the single-game step when the title has more than one disc. Each row fills its
// own slot, and the button at the end searches for the remaining discs.
void draw_disc_set(LauncherModel *m, const LauncherUiTheme &t, int step) {
    char text[256];
    std::snprintf(text, sizeof text, "%d. Disc images (%d)", step, m->disc_count);
    ImGui::TextUnformatted(text);
    const int located = launcher_model_discs_ready_count(m);
    ImGui::TextColored(v4(located < m->disc_count ? t.warn : t.ok), "%d of %d located", located, m->disc_count);
    ImGui::SameLine();
    ImGui::TextColored(v4(t.text_dim), "%s", "- all discs are required.");
    ImGui::SameLine();
    ImGui::TextColored(v4(t.text_dim), "%s", "(?)");
    if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32.0f);
        ImGui::TextUnformatted("Games of this family need a .cue + .bin dump, a .chd compressed dump or an official "
                               "re-release image (.car).");
        ImGui::TextUnformatted("A single-track .bin or .iso cannot be converted to multitrack. Redump-style dumps, "
                               "which you can make from your own disc with a disc-dumping tool, are the usual source.");
        ImGui::TextUnformatted("Always point Generate at the .cue when one exists.");
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    const ImGuiStyle &style = ImGui::GetStyle();
    // One framed row with spacing per disc, plus the padding above and below: with 8 units of
    // padding and rows of 23, three discs need 85. Scrolling is not offered, so the height has to
    // hold all of them.
    const float h = style.WindowPadding.y * 2.0f + ImGui::GetFrameHeightWithSpacing() * (float)m->disc_count;
    if (ImGui::BeginChild("##setup_discs", ImVec2(0.0f, h), ImGuiChildFlags_Borders, ImGuiWindowFlags_NoScrollbar)) {
        for (int i = 0; i < m->disc_count; ++i) {
            // Each row has a button labelled "Browse"; without the row's index in the ID, ImGui
            // could not tell them apart.
            ImGui::PushID(i);
            const float x0 = ImGui::GetCursorPosX(), row = ImGui::GetContentRegionAvail().x;
            const char *label = launcher_model_disc_label(m, i);
            ImGui::AlignTextToFramePadding();
            ImGui::TextColored(v4(t.text), "%s", label);
            ImGui::SameLine(x0 + 72.0f);
            char shown[512];
            // The label column takes 72 units and 100 are kept on the right for the 88-unit button
            // and a gap. A row of 600 leaves 428 for the path, which ends at 500, and the button
            // starts at 512.
            const float w = row - 72.0f - 100.0f;
            // Shows the path of a located disc, else a dimmed file name to look for, else a
            // placeholder. Only the first case counts towards the located total.
            if (launcher_model_disc_ready(m, i)) {
                const char *path = launcher_model_disc_path(m, i);
                elide_left(path, w, shown, sizeof shown);
                ImGui::TextColored(v4(t.text), "%s", shown);
                // The row may have cut the path on the left, so the tooltip gives it in full.
                tooltip(path);
            } else if (const char *suggested = launcher_model_disc_suggested_name(m, i); suggested && suggested[0]) {
                elide_left(suggested, w, shown, sizeof shown);
                ImGui::TextColored(v4(t.text_dim), "%s", shown);
                char tip[300];
                std::snprintf(tip, sizeof tip, "Look for a file named:\n%s", suggested);
                tooltip(tip);
            } else {
                ImGui::TextColored(v4(t.text_dim), "%s", "(not selected)");
            }
            ImGui::SameLine(x0 + row - 88.0f);
            if (lui_button("Browse", ImVec2(88.0f, 0.0f))) {
                char title[96];
                std::snprintf(title, sizeof title, "Select %s (.cue/.bin/.car/.chd)", label);
                request_disc_slot_picker(m, i, title, kDiscPatterns, 6, "Disc image (.cue .bin .img .iso .car .chd)", true);
            }
            ImGui::PopID();
        }
    }
    ImGui::EndChild();
    // The search starts from a disc already picked, so it needs at least one, and it has nothing
    // to do once all are there. With 0 of 3 the button explains itself; with 3 of 3 it is disabled
    // without a tip.
    const bool some = located > 0 && located < m->disc_count;
    if (button("Find other discs", ImVec2(150.0f, 28.0f), some,
               located == 0 ? "Pick one disc first, then this looks for the rest." : nullptr)) {
        // Both outcomes go into job_status, which messages draws further down the same screen, so
        // finding nothing is also shown in the ok colour.
        const int found = launcher_model_autofill_sibling_discs(m);
        if (found > 0) std::snprintf(m->job_status, sizeof m->job_status, "Located %d more disc image(s).", found);
        else
            std::snprintf(m->job_status, sizeof m->job_status, "%s",
                          "No sibling disc images found next to the one you picked -- browse for them.");
    }
}

// Offers to prepare or convert the disc, with the host's own title, note and label in preference
// to the built-in ones. It starts the job either on the game file already selected or on one
// picked just for this.
void draw_generation_step(LauncherModel *m, const LauncherUiTheme &t, SetupSystem sys) {
    const ZorvekLauncherCGameInfo &h = m->host;
    const bool psx = sys == SETUP_PSX;
    // Comes after the BIOS and game steps, or after the game step alone, so it must agree with
    // setup_game_step plus one.
    const int step = setup_bios_applies(m) ? 3 : 2;
    char text[256];
    space(12.0f);
    if (h.generate_title && h.generate_title[0]) std::snprintf(text, sizeof text, "%d. %s", step, h.generate_title);
    else std::snprintf(text, sizeof text, psx ? "%d. Generate from disc" : "%d. Convert raw dump (optional)", step);
    ImGui::TextUnformatted(text);
    wrapped(t.text_dim, h.prepare_disc_note && h.prepare_disc_note[0] ? h.prepare_disc_note
                        : psx ? "Uses the selected disc image (.cue + track .bin files, or a single-file .bin/.car) "
                                "with the local SDK, then verifies digests against the game identity. Always point "
                                "Generate at the .cue when one exists."
                              : "If your disc image is a raw dump that this game cannot boot directly, convert it "
                                "here. Output is written next to the game.");
    const char *label = h.prepare_disc_label && h.prepare_disc_label[0] ? h.prepare_disc_label
                        : h.rebuild                                    ? "Generate & rebuild…"
                        : psx                                          ? "Prepare disc…"
                                                                       : "Convert raw dump…";
    // With a prepare_disc callback the job works on the selected game file, so the button waits
    // for one with a known size. Otherwise the button asks for a disc of its own and does not
    // depend on the selection.
    if (h.prepare_disc) {
        const bool ready = m->rom_selected && m->rom_path[0] && std::strcmp(m->rom_size_text, "--") != 0;
        std::snprintf(text, sizeof text, "Select a verified %s first", lui_media_noun(m));
        if (button(label, ImVec2(240.0f, 32.0f), ready, text)) launcher_model_start_prepare_disc(m, m->rom_path);
    } else if (lui_button(label, ImVec2(240.0f, 32.0f))) {
        PickRequest r = psx ? embedded_open("Select disc (.cue/.bin/.car)", {"*.cue", "*.bin", "*.car"},
                                            "PlayStation disc (.cue/.bin/.car)")
                            : embedded_open("Select raw disc dump to convert",
                                            {"*.cue", "*.iso", "*.bin", "*.img", "*.car", "*.chd", "*.*"}, "Disc dump");
        // The job starts when the pick ends, not in this call; a null path leaves everything as it
        // was.
        r.on_done = [m](const char *path) {
            if (path) launcher_model_start_prepare_disc(m, path);
        };
        ui_pick(m, std::move(r));
    }
    // Covers a job started just above. draw_media_screen sees the same flag on return and draws
    // nothing more.
    if (m->job_running) ImGui::CloseCurrentPopup();
}

// Draws the numbered steps from top to bottom, then the messages, then one row of buttons. The
// texts are computed once at the start, so the footer belongs to the state before this frame's
// clicks.
void draw_media_screen(LauncherModel *m, const LauncherUiTheme &t) {
    const SetupSystem sys = setup_system(m);
    SetupMediaTexts texts;
    setup_media_texts(m, &texts);
    ImGui::TextColored(v4(t.accent), "%s", texts.heading);
    wrapped(t.text_dim, texts.body);
    space(10.0f);
    if (setup_bios_applies(m)) draw_bios_step(m, t, sys);
    // A disc count of 0 or 1 uses the single-file step.
    if (m->disc_count > 1) draw_disc_set(m, t, setup_game_step(m));
    else draw_single_game(m, t, sys, setup_game_step(m));
    // A build that only needs its files confirmed gets no generation step; if its BIOS needs a
    // rebuild, the footer offers that instead.
    if (!launcher_model_setup_media_confirm_only(m) && (m->host.generate || m->host.prepare_disc))
        draw_generation_step(m, t, sys);
    if (m->job_running) return;  // the generation step gave way to the progress modal
    messages(m, t);

    if (m->host.toolchain_step && lui_button("Back", ImVec2(100.0f, 34.0f))) {
        // With this flag cleared, setup_screen returns to the tools screen. Clearing
        // toolchain_keep_current as well lets an update that was skipped be offered again.
        m->toolchain_step_done = 0;
        m->toolchain_keep_current = 0;
        m->job_status[0] = m->job_message[0] = 0;
    }
    if (m->host.toolchain_step) ImGui::SameLine();
    char text[160];
    if (texts.footer == SETUP_FOOTER_REGEN) {
        // Null means the rebuild can start; otherwise the text both disables the button and serves
        // as its tooltip.
        const char *blocker = launcher_model_setup_bios_regen_blocker(m);
        const char *label = launcher_model_bios_prepare_available(m) ? launcher_model_bios_prepare_button(m)
                                                                      : "Generate & rebuild";
        if (button(label, ImVec2(220.0f, 34.0f), blocker == nullptr, blocker)) launcher_model_setup_start_bios_regen(m);
        ImGui::SameLine();
        if (lui_button("Use OpenBIOS", ImVec2(130.0f, 34.0f))) launcher_model_request_bios_path(m, "");
        tooltip("Play now with the bundled OpenBIOS (no rebuild).");
        ImGui::SameLine();
    } else if (texts.footer == SETUP_FOOTER_AUTO) {
        // No button here: the setup ends on the first frame on which the model allows it, unless
        // the result is already 3.
        if (launcher_model_can_finish_setup(m) && m->result != 3) {
            launcher_model_finish_setup(m);
            ImGui::CloseCurrentPopup();
        }
    } else {
        const bool ok = launcher_model_can_finish_setup(m) != 0;
        if (button(setup_continue_label(m, text, sizeof text), ImVec2(220.0f, 34.0f), ok,
                   setup_continue_reason(m, text, sizeof text))) {
            launcher_model_finish_setup(m);
            ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine();
    }
    // Available with each kind of footer; the caller learns of the request through the result
    // field.
    if (lui_button("Quit", ImVec2(100.0f, 34.0f))) m->result = 2;
}

}  // namespace

// Draws one frame of the progress display. It has no close button and starts nothing itself; it
// stays up for as long as the wizard keeps calling it, which is while a job runs.
void draw_setup_progress_modal(LauncherModel *m, const LauncherUiTheme *theme) {
    const LauncherUiTheme &t = *theme;
    if (!ImGui::IsPopupOpen(kProgressPopup)) ImGui::OpenPopup(kProgressPopup);
    // The pivot of one half centres the popup on the given point, and applying it on every frame
    // keeps it centred when the main window is resized.
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(480.0f, 0.0f), ImGuiCond_Always);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_AlwaysAutoResize;
    // ImGui allows EndPopup only after a successful begin, so this returns without it.
    if (!ImGui::BeginPopupModal(kProgressPopup, nullptr, flags)) return;
    ImGui::TextColored(v4(t.accent), "%s", setup_progress_heading(m));
    char text[320];
    std::snprintf(text, sizeof text, "Please wait — %s is working. Do not close this window.", setup_game_title(m));
    wrapped(t.text_dim, text);
    space(14.0f);
    const char *status = m->job_status[0] ? m->job_status : "Working…";
    // Room for two lines plus one unit of tolerance: with 16-unit lines that is 33, so two lines
    // of 32 fit and three of 48 do not.
    const float line = ImGui::GetTextLineHeight(), area = line * 2.0f + 1.0f;
    struct Fit {
        float wrap, area;
    } fit{ImGui::GetContentRegionAvail().x, area};
    // The ellipsis takes three bytes in UTF-8, so a status that fills its buffer still has room
    // for it.
    char shown[sizeof m->job_status + 4];
    setup_status_fit(
        status,
        [](const char *candidate, void *ctx) {
            const Fit *f = static_cast<const Fit *>(ctx);
            return ImGui::CalcTextSize(candidate, nullptr, false, f->wrap).y <= f->area;
        },
        &fit, shown, sizeof shown);
    const ImVec2 at = ImGui::GetCursorPos();
    wrapped(setup_status_is_warning(status) ? t.warn : t.accent, shown);
    // Moves on by the full two-line area whatever the status needed, so the bar does not jump when
    // the text changes length.
    ImGui::SetCursorPos(ImVec2(at.x, at.y + area));
    space(8.0f);
    // Negative progress means that the amount is unknown, and the pulse value drives the bar
    // instead: 0.4 fills 40 percent, while -1 shows the pulse.
    const float fraction = m->job_progress >= 0.0f ? m->job_progress : m->job_pulse;
    // The empty overlay text suppresses the percentage ImGui would print, which would mislead
    // while pulsing.
    ImGui::ProgressBar(fraction, ImVec2(-1.0f, 14.0f), "");
    if (m->job_message[0]) {
        space(8.0f);
        wrapped(t.warn, m->job_message);
    }
    ImGui::EndPopup();
}

// Entry point for each frame: polls the job, asks setup_screen what to show and draws either the
// progress modal or the setup popup around the chosen screen. It also runs without an active setup
// while a job is in progress.
void draw_setup_wizard_modal(LauncherModel *m, const LauncherUiTheme *theme) {
    if (!m->setup_active && !m->job_running) return;
    // Polled before the screen is chosen, so a job that has just ended no longer counts as running
    // in this frame.
    launcher_model_poll_prepare_disc(m);
    const SetupScreen screen = setup_screen(m);
    if (screen == SETUP_SCREEN_PROGRESS) {
        draw_setup_progress_modal(m, theme);
        return;
    }
    // Reached when the poll has ended a job that did not belong to an active setup.
    if (screen == SETUP_SCREEN_NONE) return;
    const LauncherUiTheme &t = *theme;
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    // Opens the popup again whenever the setup still has a screen to show, which brings the wizard
    // back after a job for which it closed itself.
    if (!ImGui::IsPopupOpen(kSetupPopup)) ImGui::OpenPopup(kSetupPopup);
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(screen == SETUP_SCREEN_BROWSER ? 720.0f : 640.0f, 0.0f), ImGuiCond_Always);
    // Height follows the contents up to 92 percent of the work area, about 993 of 1080 units;
    // taller contents scroll.
    ImGui::SetNextWindowSizeConstraints(ImVec2(520.0f, 0.0f), ImVec2(FLT_MAX, vp->WorkSize.y * 0.92f));
    if (!ImGui::BeginPopupModal(kSetupPopup, nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize))
        return;
    // Zero wraps at the window's right edge. The pop below must come before EndPopup, since the
    // setting belongs to the popup's window.
    ImGui::PushTextWrapPos(0.0f);
    if (screen == SETUP_SCREEN_BROWSER) draw_builtin_rom_picker_contents(m, theme, false);
    else if (screen == SETUP_SCREEN_TOOLS) draw_tools_screen(m, t);
    else draw_media_screen(m, t);
    ImGui::PopTextWrapPos();
    ImGui::EndPopup();
}
