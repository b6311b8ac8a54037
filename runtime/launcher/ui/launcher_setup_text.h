// What the first-run setup shows, as pure functions of the model: its screen, headings, step
// numbers, button states and the reasons a button is disabled. The wizard's drawing holds no
// state of its own; free of ImGui.
#pragma once
#include <cstddef>

#include "launcher_model.h"
#include "psx_text.h"

enum SetupSystem { SETUP_PSX, SETUP_GBA, SETUP_SNES, SETUP_OTHER };
enum SetupScreen { SETUP_SCREEN_NONE, SETUP_SCREEN_PROGRESS, SETUP_SCREEN_BROWSER, SETUP_SCREEN_TOOLS, SETUP_SCREEN_MEDIA };
// The media screen's footer: the confirm button, the BIOS regeneration pair, "Continue to
// launcher", or none (the setup finishes by itself once it may).
enum SetupFooter { SETUP_FOOTER_CONFIRM, SETUP_FOOTER_REGEN, SETUP_FOOTER_CONTINUE, SETUP_FOOTER_AUTO };

// needle occurs in haystack ignoring ASCII case; an empty needle occurs everywhere.
bool setup_plat_contains_ci(const char *haystack, const char *needle);
SetupSystem setup_system(const LauncherModel *m);
const char *setup_game_title(const LauncherModel *m);  // "this game" without one
// The wizard's screen this frame (the browser: an embedded pick is open).
SetupScreen setup_screen(const LauncherModel *m);

struct SetupMediaTexts {
    char heading[256];
    char body[640];
    SetupFooter footer;
};
void setup_media_texts(const LauncherModel *m, SetupMediaTexts *out);
// The system takes a BIOS (the first step).
bool setup_bios_applies(const LauncherModel *m);
// The game file's step number (2, or 1 when the BIOS does not apply to the system).
int setup_game_step(const LauncherModel *m);
// "Use OpenBIOS##setup": enabled while a BIOS path is set; its tooltip either way.
bool setup_use_openbios_enabled(const LauncherModel *m);
const char *setup_use_openbios_tooltip(const LauncherModel *m);
// The game file's status is "Needed" (else "OK").
bool setup_game_needed(const LauncherModel *m);
// The warning for a PlayStation track image (.bin/.img) into buf; null for anything else.
const char *setup_track_warning(const LauncherModel *m, char *buf, size_t size);
// The confirm or continue button's label, and the first reason it is disabled (null: none).
const char *setup_continue_label(const LauncherModel *m, char *buf, size_t size);
const char *setup_continue_reason(const LauncherModel *m, char *buf, size_t size);
// The progress modal's status line: the longest prefix of text, ending on a UTF-8 character
// boundary, that fits with "…" after it (the whole text when it fits), into out.
void setup_status_fit(const char *text, bool (*fits)(const char *candidate, void *ctx), void *ctx, char *out,
                      size_t size);
// Only web addresses (http, https) are handed to the desktop's opener.
bool setup_link_opens(const char *address);
// The progress modal's heading and whether its status shows in the warning colour.
const char *setup_progress_heading(const LauncherModel *m);
bool setup_status_is_warning(const char *status);
