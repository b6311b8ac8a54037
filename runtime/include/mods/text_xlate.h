// Text translation: the game's Shift-JIS text in guest RAM and VRAM replaced from translation
// tables (TOML files in the "translations" folder of the title's configuration folder) while the
// game runs. The core tells it of dispatches (PsxModHooks::text_dispatched) and the GPU front end
// of uploads (GpuModHooks::vram_upload); psx_mods_install fills both. All state sits behind one
// mutex; the dispatch path reads two flags without it.
#pragma once
#include <cstdint>

struct CPUState;

// Start-up: the title's translation tables from its configuration folder, in the default language
// (PSX_LANG, when set and not empty, wins); PSX_XLATE_CAPTURE 1/0 switches string capture.
void text_xlate_init(const char *config_folder, const char *default_language);
// Session start: the player's language (PSX_LANG wins); the tables reload only when it changes.
void text_xlate_set_language(const char *language);

// Every dispatched guest function: capture and replacement of the text its argument registers
// point at, and every 512th call the fixed-address patches.
void text_xlate_on_dispatch(CPUState *cpu, uint32_t pc);
// After every completed CPU-to-VRAM transfer: the VRAM patches lying inside the rectangle.
void text_xlate_vram_upload(int x, int y, int w, int h);

// What the core's dispatch hook should hold now: text_xlate_on_dispatch while capture or
// replacement is on, else null (a set hook sends every dispatch down the core's rare path).
typedef void (*TextXlateDispatchFn)(CPUState *cpu, uint32_t pc);
TextXlateDispatchFn text_xlate_dispatch_hook(void);
// psx_mods_install has put the hook tables in place: every later load sets or clears the core's
// dispatch hook itself.
void text_xlate_hooks_installed(void);

// The diagnostics of the debug server's "xlate" command ("stats" when command is null): compact
// JSON in out, always complete; its length, 0 when out is missing or size not positive.
int text_xlate_debug_json(const char *command, char *out, int size);
