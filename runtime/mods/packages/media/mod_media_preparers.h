// Media preparers: providers that make a package's files from media the player owns. A package
// names one in its manifest key `prepare`; ModPackageManager::prepare_resources runs it for each
// enabled feature and binds what it produced. No preparer ships; registration is offered to the
// program's own modules. Not locked: registrations belong to start-up and must not overlap a
// preparation.
#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "mod_package.h"

namespace PSXZorvekV4 {

// Answers false to cancel; the fraction is -1 when none is known.
using ModPrepareProgress = std::function<bool(float fraction, const std::string &label)>;

// What a preparer is given for one feature.
struct ModPrepareContext {
    const ModPackage *package = nullptr;  // the selected version
    std::string feature;
    std::filesystem::path disc;
    std::filesystem::path imports;                        // where imported and generated media go
    std::filesystem::path base_dir;                       // the folder that holds the mods root
    std::map<std::string, std::filesystem::path> inputs;  // input resource id -> path, empty when unbound
    ModPrepareProgress progress;                          // may be empty
};

// Fills `outputs` (output resource id -> produced file) and answers true, or false with `error`.
using ModMediaPreparerCallback = std::function<bool(
    const ModPrepareContext &context, std::map<std::string, std::filesystem::path> &outputs, std::string &error)>;

struct MediaPreparer {
    ModMediaPreparerCallback primary;  // never empty
    ModMediaPreparerCallback secondary;
};

// Provider id -> preparer, in byte order.
const std::map<std::string, MediaPreparer> &media_preparers();
// False, registering nothing, for an invalid id, an empty primary or an id already registered
// (the first stays).
bool mod_register_media_preparer(const std::string &id, ModMediaPreparerCallback primary,
                                 ModMediaPreparerCallback secondary);
void mod_clear_media_preparers_for_tests();

}  // namespace PSXZorvekV4
