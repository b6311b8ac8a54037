/*
 * Turns the launcher model into the decisions and wording of the first-run setup, and leaves the
 * model unchanged. One function picks the screen, and another fills in the media screen's heading,
 * body and footer, starting from the console family recognised in the system name. Smaller helpers
 * supply labels, warnings and the reason a button is disabled. Several of these return either a
 * fixed string or the caller's buffer, so the result must be used before that buffer is written
 * again or goes away.
 */
#include "launcher_setup_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher_bios.h"
#include "launcher_gates.h"
#include "launcher_pages.h"
#include "launcher_pickers.h"
#include "psx_utf8.h"

namespace {

// Changes ASCII letters only; the bytes of multi-byte UTF-8 characters pass through as they are.
char lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

bool disc_system(const LauncherModel *m) { return m->profile && m->profile->disc_system; }
bool can_generate(const LauncherModel *m) { return m->host.generate || m->host.prepare_disc; }
// The build must first be generated from the disc: the setup then ends by itself.
bool generation_required(const LauncherModel *m) { return m->host.setup_media_confirm && !m->disc_prepared; }

// Writes heading and body but not the footer, which setup_media_texts chooses. A BIOS that can be
// prepared brings its own wording and takes precedence over the general rebuild text.
void regen_texts(const LauncherModel *m, SetupMediaTexts *out) {
    if (launcher_model_bios_prepare_available(m)) {
        std::snprintf(out->heading, sizeof out->heading, "%s", launcher_model_bios_prepare_title(m));
        std::snprintf(out->body, sizeof out->body, "%s", launcher_model_bios_prepare_note(m));
        return;
    }
    std::snprintf(out->heading, sizeof out->heading, "%s", "Rebuild required for this BIOS");
    std::snprintf(out->body, sizeof out->body,
                  "%s was built against a different BIOS. Keep your selection below and choose Generate & rebuild to "
                  "compile this one in (you need a disc image for that), or switch back to OpenBIOS to play now.",
                  setup_game_title(m));
}

}  // namespace

bool setup_plat_contains_ci(const char *haystack, const char *needle) {
    // Tested before the haystack, so an empty needle is found even in a null haystack.
    if (!needle || !needle[0]) return true;
    if (!haystack) return false;
    const size_t n = std::strlen(needle);
    // Tries each start position in turn: "PLAYSTATION" is found in "Sony PlayStation" at offset 5.
    // The check of h[i] in the inner loop stops it from reading past the end of the haystack.
    for (const char *h = haystack; *h; ++h) {
        size_t i = 0;
        while (i < n && h[i] && lower(h[i]) == lower(needle[i])) ++i;
        if (i == n) return true;
    }
    return false;
}

// The first matching family wins. A null model or name matches nothing and gives SETUP_OTHER, as
// does a system such as "Game Boy Color".
SetupSystem setup_system(const LauncherModel *m) {
    const char *name = m ? m->system_name : nullptr;
    if (setup_plat_contains_ci(name, "PLAYSTATION") || setup_plat_contains_ci(name, "PSX") ||
        setup_plat_contains_ci(name, "PS1"))
        return SETUP_PSX;
    if (setup_plat_contains_ci(name, "GAME BOY ADVANCE") || setup_plat_contains_ci(name, "GBA")) return SETUP_GBA;
    if (setup_plat_contains_ci(name, "SUPER NINTENDO") || setup_plat_contains_ci(name, "SNES")) return SETUP_SNES;
    return SETUP_OTHER;
}

const char *setup_game_title(const LauncherModel *m) {
    const char *t = m ? m->host.title : nullptr;
    return t && t[0] ? t : "this game";
}

// The tests are in order of priority. A running job comes before the setup_active test, so jobs
// started outside the setup get the progress screen too. An embedded pick hides the tools or media
// screen it was opened from until it closes.
SetupScreen setup_screen(const LauncherModel *m) {
    if (!m) return SETUP_SCREEN_NONE;
    if (m->job_running) return SETUP_SCREEN_PROGRESS;
    if (!m->setup_active) return SETUP_SCREEN_NONE;
    const BuiltinPickerState &p = builtin_picker_state();
    if (p.open && p.inline_view) return SETUP_SCREEN_BROWSER;
    if (m->host.toolchain_step && !m->toolchain_step_done) return SETUP_SCREEN_TOOLS;
    return SETUP_SCREEN_MEDIA;
}

// Chooses among three situations: the BIOS needs a rebuild, a finished build only needs its files
// confirmed, or this is a first setup. The footer starts from the confirm-only flag and may be
// replaced twice below.
void setup_media_texts(const LauncherModel *m, SetupMediaTexts *out) {
    const bool confirm_only = launcher_model_setup_media_confirm_only(m) != 0;
    const bool regen = launcher_model_setup_needs_bios_regen(m) != 0;
    const char *noun = lui_media_noun(m), *title = setup_game_title(m);
    const SetupSystem sys = setup_system(m);
    const bool bios = setup_bios_applies(m);
    out->footer = confirm_only ? SETUP_FOOTER_CONFIRM : SETUP_FOOTER_CONTINUE;
    if (regen) {
        regen_texts(m, out);
        // This is the exact opposite of the condition under which draw_media_screen shows the
        // generation step, so a rebuild is offered either in that step or in the footer, not in
        // both.
        if (confirm_only || !can_generate(m)) out->footer = SETUP_FOOTER_REGEN;
    } else if (confirm_only) {
        if (bios) std::snprintf(out->heading, sizeof out->heading, "Confirm BIOS and %s", noun);
        else std::snprintf(out->heading, sizeof out->heading, "Confirm %s", noun);
        if (sys == SETUP_PSX && bios)
            std::snprintf(out->body, sizeof out->body,
                          "This build is already generated. Select a PlayStation BIOS (or keep OpenBIOS) and a "
                          "Redump-style .cue with sibling .bin tracks so %s can launch. Your previous disc/BIOS picks "
                          "were cleared from settings.",
                          title);
        else if (bios)
            std::snprintf(out->body, sizeof out->body,
                          "This build is already ready. Confirm a BIOS image and a playable %s below — previous picks "
                          "were cleared from settings.",
                          noun);
        else
            std::snprintf(out->body, sizeof out->body,
                          "This build is already ready. Confirm a playable %s below — the previous pick was cleared "
                          "from settings.",
                          noun);
    } else {
        std::snprintf(out->heading, sizeof out->heading, "%s", "Setup required");
        const char *fmt;
        // Each variant takes the game title first and the media noun second, as the call below
        // passes them. The Super Nintendo test ignores the BIOS and has to precede the general
        // BIOS case.
        if (sys == SETUP_PSX && bios) fmt = "%s needs a %s to launch. You must legally own the dumps.";
        else if (sys == SETUP_GBA && bios)
            fmt = "%s needs a Game Boy Advance BIOS dump and a playable %s before you can launch. Pick both below (you "
                  "must legally own these dumps).";
        else if (sys == SETUP_SNES)
            fmt = "%s needs a playable Super Nintendo %s before you can launch. Pick your file below (you must legally "
                  "own this dump).";
        else if (bios)
            fmt = "%s needs a BIOS image and a playable %s before you can launch. Pick both below (you must legally own "
                  "these dumps).";
        else fmt = "%s needs a playable %s before you can launch. Pick your file below (you must legally own this dump).";
        std::snprintf(out->body, sizeof out->body, fmt, title, noun);
    }
    // Replaces the confirm and continue footers alike while the disc still has to be prepared, but
    // leaves the rebuild footer, whose buttons the user needs.
    if (out->footer != SETUP_FOOTER_REGEN && generation_required(m)) out->footer = SETUP_FOOTER_AUTO;
}

bool setup_bios_applies(const LauncherModel *m) { return m && m->host.bios_choice_offered; }

int setup_game_step(const LauncherModel *m) { return setup_bios_applies(m) ? 2 : 1; }

bool setup_use_openbios_enabled(const LauncherModel *m) { return m && m->settings.bios_path[0]; }

const char *setup_use_openbios_tooltip(const LauncherModel *m) {
    return setup_use_openbios_enabled(m) ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected.";
}

bool setup_game_needed(const LauncherModel *m) {
    // A size text of "--" counts as no usable file even when something is selected.
    if (!m || !m->rom_selected || std::strcmp(m->rom_size_text, "--") == 0) return true;
    // For disc systems a selected file is not enough: verdicts 0 and 3 still leave the step marked
    // as needed.
    return disc_system(m) && (m->disc_verdict.verdict == 0 || m->disc_verdict.verdict == 3);
}

const char *setup_track_warning(const LauncherModel *m, char *buf, size_t size) {
    if (!m || setup_system(m) != SETUP_PSX || !m->rom_selected) return nullptr;
    const char *slash = std::strrchr(m->rom_path, '/');
    // Searching after the last slash keeps a dot in a folder name out of it: "/dumps.v1/game" has
    // no extension, while "/dumps.v1/track01.bin" yields ".bin".
    const char *dot = std::strrchr(slash ? slash : m->rom_path, '.');
    if (!dot || !(lps_streq_ci(dot, ".bin") || lps_streq_ci(dot, ".img"))) return nullptr;
    std::snprintf(buf, size,
                  "You picked a track image (%s). Prefer the matching .cue in the same folder so multitrack discs are "
                  "handled correctly.",
                  dot);
    return buf;
}

// The buffer is written only for the confirm wording; otherwise a fixed string is returned and the
// buffer is left untouched.
const char *setup_continue_label(const LauncherModel *m, char *buf, size_t size) {
    if (!launcher_model_setup_media_confirm_only(m)) return "Continue to launcher";
    if (setup_bios_applies(m)) std::snprintf(buf, size, "Confirm BIOS and %s", lui_media_noun(m));
    else std::snprintf(buf, size, "Confirm %s", lui_media_noun(m));
    return buf;
}

// The tests run in a fixed order and the first that applies is reported, so with no file selected
// the user hears about that before any BIOS or disc problem.
const char *setup_continue_reason(const LauncherModel *m, char *buf, size_t size) {
    if (!m || launcher_model_can_finish_setup(m)) return nullptr;
    if (!m->rom_selected) {
        std::snprintf(buf, size, "Select a %s first", lui_media_noun(m));
        return buf;
    }
    if (m->job_running) return "Wait for the current job to finish";
    if (setup_bios_applies(m) && launcher_model_setup_needs_bios_regen(m))
        return launcher_model_bios_prepare_available(m) ? "Prepare this BIOS first, or switch to OpenBIOS"
                                                       : "Generate & rebuild with this BIOS first, or switch to OpenBIOS";
    if (setup_bios_applies(m) && !m->bios_usable) return "BIOS check required";
    if (disc_system(m) && m->host.netplay_offered && !m->disc_verdict.netplay_ok)
        return "Disc mount / track layout not accepted";
    // Setup may still be blocked here without a reason known to this function; the button is then
    // disabled without a tooltip.
    return nullptr;
}

// Tries the whole text first, then runs a binary search over the character boundaries. This relies
// on fits being monotone: once a prefix is too long, longer ones must be too.
void setup_status_fit(const char *text, bool (*fits)(const char *candidate, void *ctx), void *ctx, char *out,
                      size_t size) {
    const std::string t = text ? text : "";
    auto put = [&](const std::string &s) { std::snprintf(out, size, "%s", s.c_str()); };
    if (fits(t.c_str(), ctx)) {
        put(t);
        return;
    }
    // Character boundaries, so a cut never splits a sequence.
    std::vector<size_t> ends = {0};
    for (size_t i = 0; i < t.size();) {
        // Advances by at least one byte, so a sequence length of zero cannot stall the loop, and
        // the next line clamps a sequence cut off at the end. "aé" gives the boundaries 0, 1 and
        // 3.
        i += std::max<size_t>(psx_utf8_sequence_length(t, i), 1);
        ends.push_back(std::min(i, t.size()));
    }
    size_t lo = 0, hi = ends.size() - 1;  // ends[lo] fits (the bare "…" is taken as fitting)
    while (lo < hi) {
        // Rounds up so that lo = mid always makes progress: with lo 3 and hi 4 it tries 4, where
        // rounding down would try 3 for ever.
        const size_t mid = (lo + hi + 1) / 2;
        if (fits((t.substr(0, ends[mid]) + "…").c_str(), ctx)) lo = mid;
        else hi = mid - 1;
    }
    put(t.substr(0, ends[lo]) + "…");
}

// Falls back from the running job's title to the host's label for disc preparation, then to a
// fixed word.
const char *setup_progress_heading(const LauncherModel *m) {
    if (m->job_title[0]) return m->job_title;
    if (m->host.prepare_disc_label && m->host.prepare_disc_label[0]) return m->host.prepare_disc_label;
    return "Setup";
}

bool setup_status_is_warning(const char *status) {
    // "WARNING" counts only at the start, the other two phrases anywhere, and all three are
    // case-sensitive. The status must not be null.
    return std::strncmp(status, "WARNING", 7) == 0 || std::strstr(status, "Do not close") ||
           std::strstr(status, "DO NOT");
}

bool setup_link_opens(const char *address) {
    // The scheme must be in lower case and at the very start; a null address is refused.
    return address && (std::strncmp(address, "https://", 8) == 0 || std::strncmp(address, "http://", 7) == 0);
}
