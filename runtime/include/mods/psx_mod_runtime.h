// Room mods (runtime/mods): the mod runtime's hook tables and the queries the machine core makes
// of it. It uses the GPU's HD session and the state layer's records.
//
// Mod runtime queries used by the machine core.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {
int psx_mod_function_entry_active(void);
// What the machine-state digests ask of the mod runtime: whether the title's netplay profile
// adds a game-state digest, and that digest.
int psx_mod_netplay_has_state_digest(void);
uint64_t psx_mod_netplay_state_digest(void);
}

// The mod runtime's named counters: up to max of them (name, count, frame of the last
// increment) into the arrays and the overflow count; returns the number held (may exceed max).
uint32_t psx_mod_counters_snapshot(const char **names, uint64_t *counts, uint64_t *last_frames, uint32_t max,
                                   uint64_t *overflow);
// The resident disc packs as a JSON array, and their event ring as one JSON object
// ({"total","capacity","entries":[...]}) within the frame range (frame_hi ~0: no bound) and
// max entries; nonzero when the text fitted in size bytes.
int psx_resident_status_json(char *dst, uint32_t size);
int psx_resident_events_json(char *dst, uint32_t size, uint64_t frame_lo, uint64_t frame_hi, uint32_t max);

// Title settings of the mod runtime, set once at start-up.
void mod_runtime_set_netplay_content_negotiation(int on);
void mod_runtime_set_hide_hidden_features(int on);
// The host tells the mod runtime that a plug-in's rate or blending turned vsync off, and that a
// state was loaded (the runtime re-applies its plan's executable writes and runs the plug-ins'
// savestate callbacks).
void mod_runtime_note_vsync_forced_off(void);
extern "C" void mod_runtime_on_savestate_loaded(void);
// 1 when the package takes part in the plug-in section of save states: under title netplay the
// profile's plug-in alone, else a package of the plan while it may act outside netplay view mode.
int mod_runtime_snapshot_package_active(const char *package);
// Each emulated VBlank while the plan has plug-ins (the GPU's mod hook): counted, and the plan's
// VBlank callbacks run.
void mod_runtime_on_vblank(void);
// The VBlanks counted since the process started.
uint64_t psx_mod_vblank_count(void);
// Every dispatched guest call target: the plan's executable writes at the entry point's first.
void mod_runtime_on_dispatch(uint32_t target);
// 1 when the registered title netplay profile asks for content negotiation (its plan carries
// settings or a loading choice).
int psx_mod_netplay_profile_wants_negotiation(void);
// A feature option of the package takes effect without a restart; the feature's active
// plug-ins are host-only (allowed to change under netplay).
int psx_mod_option_live_capable(const char *package, const char *feature);
int psx_mod_option_live_host_only(const char *package, const char *feature);
// An option of an active feature changed during play: 1 a plug-in of the feature took it, 0 not
// (nothing kept), -1 refused under netplay for a feature that is not host-only.
int psx_mod_set_option_live(const char *package, const char *feature, const char *option, const char *value);
// The in-game menu's changes to the player's choices, as the launcher makes them (1, or 0 with
// the reason as the last error), and "state.toml" written (0 before the catalogue is read, and
// during a netplay session, whose agreed selection is not the player's).
int psx_mod_feature_enable(const char *package, const char *feature, int enabled);
int psx_mod_feature_set_option(const char *package, const char *feature, const char *option, const char *value);
int psx_mod_save_selection(void);

#include <filesystem>
#include <functional>
#include <string>
namespace PSXZorvekV4 {
// Start-up: the store in the mods folder scanned and the selections loaded, with the game's
// identity; false with the store's reason in error (no catalogue then: commits install nothing).
bool mod_runtime_initialize(const std::filesystem::path &mods_dir, const std::string &game_id, uint32_t entry_pc,
                            const std::filesystem::path &exe_path, std::string &error);
// The player's selections resolved for the disc and made the plan in force, all or nothing.
// for_launch: the single-player start (the selections saved, the disc's digest reused for the
// same path); else the netplay form (nothing saved, every resource verified). False with the
// reason in *error (may be null) and as the last error.
bool mod_runtime_commit(const std::filesystem::path &disc, std::string *error, bool for_launch);
// The launch commit with `progress` as this thread's preparation callback (false cancels).
bool mod_runtime_prepare_for_launcher(const std::filesystem::path &disc, std::string *error,
                                      const std::function<bool(float fraction, const std::string &label)> &progress);
// The media preparers of the selected packages for the disc (measured first); false with the
// reason in *error (may be null).
bool mod_runtime_prepare_resources(const std::filesystem::path &disc, std::string *error);
// The plan in force replaced by an empty one and every plug-in effect dropped; always true.
bool mod_runtime_clear_for_netplay(std::string *error);
// The plan in force's fingerprint (empty when none), and the last failed operation's text.
const std::string &mod_runtime_fingerprint();
const std::string &mod_runtime_last_error();
// The host-only flag of the selected version's feature; false without a catalogue.
bool mod_runtime_feature_host_only(const std::string &package, const std::string &feature);
const std::filesystem::path &mod_runtime_root();
}  // namespace PSXZorvekV4
