// Sites of the title's code that mods change without writing guest memory, from "game.toml":
// immediate-operand patch sites ([[mod_immediate.sites]]), grouped under 64 selectors that
// plug-ins choose during activation, and draw-distance clamp sites ([[draw_distance.clamp]]),
// where a register is capped before one instruction while a plug-in asks for the clamp. The
// interpreter consults both while they are live (psx_mod_points.h); translated code does not.
// Installed once at start-up. Main thread.
#pragma once
#include <cstddef>
#include <cstdint>

struct DrawDistanceClampSite;
namespace PSXZorvekV4 {
struct ModImmediateSite;
}

extern "C" {

// Immediate sites: up to 4096 kept (with a warning beyond), those with a group above 63 or with
// no or more than 15 values dropped; the number kept.
int psx_mod_immediate_set_sites(const PSXZorvekV4::ModImmediateSite *sites, size_t count);
int psx_mod_immediate_site_count(void);
// Every selector back to 0 and the session's flags cleared.
void psx_mod_immediate_reset(void);
// A session begins: selectors cleared, and for a netplay one (online) non-default selections
// refused; the online flag.
int psx_mod_immediate_begin_session(int online);
// Around the plug-ins' activation callbacks, the only time selectors may be set.
void psx_mod_immediate_begin_activation(void);
void psx_mod_immediate_end_activation(void);
// A plug-in's choice of value `selector` (1..15, 0 the game's own) for `group` (0..63): 1 when
// set and sites stand; 0 outside activation, for a bad group or selector, without sites (the
// selector is kept), and for a non-zero selector online (the session is then invalid).
int psx_mod_set_immediate_selector(uint32_t group, uint32_t selector);
// The selector of a group, 0 for one beyond 63 (two names: the second serves the save-state scope).
int psx_mod_immediate_selector(uint32_t group);
int psx_mod_immediate_select(uint32_t group);
// 0 when this session refused a non-default selection.
int psx_mod_immediate_session_valid(void);
// The word to execute in place of instruction at pc.
uint32_t psx_mod_immediate_patch(uint32_t pc, uint32_t instruction);

// Clamp sites: up to 256 kept (with a warning beyond); the number kept.
int psx_draw_distance_set_clamp_sites(const DrawDistanceClampSite *sites, size_t count);
int psx_draw_distance_clamp_site_count(void);
// The site for the physical form of pc and this instruction word, or null.
const DrawDistanceClampSite *psx_draw_distance_clamp_find(uint32_t pc, uint32_t instruction);
// A plug-in asks for the clamp (kept either way; 1 when sites stand), and the request.
int psx_mod_set_draw_distance_clamp(int on);
int psx_mod_draw_distance_clamp_enabled(void);

}  // extern "C"
