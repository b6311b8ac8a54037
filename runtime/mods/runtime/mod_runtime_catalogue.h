// Inside the mod runtime: the catalogue half of the runtime state (the package store rooted at
// the mods root, the game's identity, the measured disc's digest, the resolution last made for
// the catalogue and the last error), the plan installation, and the preparation services the
// commit runs. Main thread, except the per-thread preparation callback.
#pragma once
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "mod_package_manager.h"
#include "mod_resolution.h"
#include "mod_runtime_netplay.h"
#include "psx_mod_netplay_profile.h"

namespace PSXZorvekV4 {

struct ModCatalogue {
    ModPackageManager store{std::filesystem::path()};
    std::string game_id;
    std::string exe_sha256;  // lowercase hex, empty when the executable could not be hashed
    std::string disc_sha256;  // of the measured disc, empty when none was measured
    ModResolution catalogue_plan;
    std::string error;  // the last failed operation's text
    // The state file's path -> "sha256:" and its SHA-256, recorded after every save.
    std::map<std::string, std::string> selection_files;
};
ModCatalogue &mod_catalogue();

// The plan made the one in force: hooks, plug-in tables, function replacements and live values
// dropped, the executable writes unchecked, own-view mode as given (mod_runtime_state.cpp).
void mod_runtime_state_install(ModResolution plan, bool netplay_view);
// No plan, no catalogue, nothing installed; the boot entry as given (physical).
void mod_runtime_state_reset(uint32_t boot_entry);
void mod_runtime_state_set_initialized(bool initialized);
void mod_runtime_state_set_netplay_view(bool on);

// Checks a resolved plan and makes it the plan in force (see mod_runtime_commit); persist saves
// the selections, netplay_check asks every resource verified and the session plan to match.
bool install_plan(ModResolution plan, bool persist, bool netplay_check, std::string *error);

// The media preparers of the selected packages for the disc, measuring it first when `measure`
// and it is not the measured one; the calling thread's progress callback hears them.
bool prepare_resources(const std::filesystem::path &disc, std::string *error, bool measure);
// No cache of prepared resources exists: always false.
bool mod_runtime_try_prepare_cached(const std::filesystem::path &disc);
// The calling thread's progress callback asked (true without one); false sets
// "Preparation canceled." in *error.
bool preparation_continues(float fraction, const char *label, std::string *error);
using ModPrepareProgress = std::function<bool(float fraction, const std::string &label)>;
// The calling thread's callback, swapped; null for none.
const ModPrepareProgress *mod_runtime_swap_prepare_progress(const ModPrepareProgress *progress);
// Where preparers put the files they make: $XDG_DATA_HOME/psxzorvek/imports, else
// ~/.local/share/psxzorvek/imports; empty when neither is known.
std::filesystem::path mod_runtime_imports_folder();

// "state.toml" written (false with the store's reason) and its identity recorded.
bool mod_runtime_save_state_file(std::string &why);

// The feature's texture-pack resources are installed: every one naming a texture game id is
// validated (once per id and path unless revalidate), the first failure's status in error.
bool texture_install_check(const ModPackage &package, const std::string &feature, std::string &error,
                           bool revalidate);
// The cached check of one pack folder for a texture game id (validated on first sight): ok, with
// the validator's status text; and the cache emptied.
bool texture_install_status_of(const std::string &game_id, const std::string &path, std::string &status);
void texture_install_status_clear();

// The feature was noted during play as having turned vsync off.
bool mod_runtime_vsync_forced_off(const std::string &package, const std::string &feature);

// Title netplay's session values (active flag, loading mode, options identity) cleared.
void mod_netplay_profile_clear_session();
// A copy of the catalogue in which only the title profile's loading feature keeps the player's
// state: every other package and feature is off.
ModPackageManager title_loading_selection(const ModPackageManager &store);
// Every feature of the copy's selected packages (but legacy ones) not in `keep`
// ("<package>/<feature>") off and explicitly set.
void disable_features_except(ModPackageManager &store, const std::vector<std::string> &keep);
// The player's selection kept for the end of netplay, unless one is held already; and dropped
// (at initialisation).
void mod_netplay_save_offline_selection(const ModPackageManager &store);
void mod_netplay_forget_offline_selection();
// A text field of the room's record, cut at its zero or its end (the record is outside input).
template <size_t N>
std::string lobby_text(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}
// The room offers 0..12 packages; any other count is refused with kMalformedOffer.
bool lobby_offer_count_valid(const PsxLobbyMatchCaps &caps);
inline constexpr const char *kMalformedOffer = "Netplay mod plan offers more packages than a room holds.";
// Only the player's own-view features installed (host-only ones alone when host_only_only);
// never fails: without any the game runs without mods.
void commit_netplay_own_features(const std::filesystem::path &disc, std::string *error, bool host_only_only);
// The features of a plan that act only on the local player's view, as "<package>/<feature>"
// texts in ascending order.
std::vector<std::string> mod_runtime_netplay_view_features(const ModResolution &plan);

// The live option values set during play, by package, 0x1F, feature, 0x1F, option.
std::map<std::string, std::string> &live_option_values();
void reset_live_option_overrides();

// The netplay feature list: a token split at its first "=" into feature id and options; whether
// the list wants the feature (an empty list wants every one); the options of the feature's first
// token with options applied through the store ("opt~value" items joined by "+").
// The comma-separated tokens: an empty text has none, two commas in a row make an empty one.
std::vector<std::string> feat_csv_tokens(const char *list);
void feat_token_split(const std::string &token, std::string &feature, std::string &options);
bool feat_csv_wants(const char *list, const std::string &feature);
bool feat_csv_apply_options(ModPackageManager &store, const std::string &package, const std::string &feature,
                            const char *list, std::string *error);

// Test seam: the state file's save made to fail with `message` (empty: saved normally).
void mod_runtime_fail_state_save_for_tests(const std::string &message);

}  // namespace PSXZorvekV4
