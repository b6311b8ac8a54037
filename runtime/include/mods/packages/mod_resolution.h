// A plan: the one result of resolving the player's selections, with everything that changes
// the game (guarded writes, disc overlays, a derived disc, plug-ins, resources), what went
// wrong, and the effective selections it came from. Plain values, copied and moved freely.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mod_package.h"
#include "mod_selection.h"

namespace PSXZorvekV4 {

struct ModResolution {
    // One guarded write: `expected` must be present at `address` before anything is written.
    struct Write {
        struct Field {
            uint64_t offset = 0;  // from the start of `expected`
            std::vector<uint8_t> bytes;
        };
        ModPatchTarget target = ModPatchTarget::main_exe;
        // A guest address (main_exe), or a byte offset into the raw 2352-byte sectors
        // (disc_raw) or into the 2048-byte user data (disc_user).
        uint64_t address = 0;
        std::vector<uint8_t> expected;  // never empty in a plan
        std::vector<uint8_t> replace;   // as long as `expected` (dense); empty for a sparse write
        std::vector<Field> fields;      // sparse: sorted by offset, disjoint, inside `expected`
        std::string package;
        std::string feature;
    };

    // A byte range of the disc replaced by a payload.
    struct Overlay {
        ModPatchTarget target = ModPatchTarget::disc_raw;  // disc_raw or disc_user
        uint64_t offset = 0;
        std::vector<uint8_t> payload;
        std::string sha256;           // of the payload
        std::string expected_sha256;  // of the bytes replaced; empty when not given
        std::string package;
        std::string feature;
    };

    struct DerivedDisc {
        std::string kind;  // "vcdiff"
        std::filesystem::path patch;
        std::string patch_sha256;
        uint64_t output_size = 0;
        std::string output_sha256;
        std::string package;
    };

    struct Plugin {
        std::string id;  // a registered plug-in
        std::string package;
        std::string feature;
        bool netplay_local_view = false;
        bool netplay_input = false;
        bool netplay_host_output = false;
        bool netplay_host_only = false;
    };

    struct Resource {
        std::string package;
        std::string feature;
        std::string id;
        std::filesystem::path path;  // the effective path
        std::string format;
        std::string sha256;                                 // verified media only
        std::shared_ptr<const std::vector<uint8_t>> bytes;  // verified media only
    };

    // One problem, shown beside the features it concerns.
    struct Diagnostic {
        std::string message;  // the same text as in `errors`
        std::string code;     // what is contested, e.g. "requirement:<package>/<feature>"
        std::string package;  // the side the message is about
        std::string feature;
        std::string other_package;  // the side it clashed with, or the required feature
        std::string other_feature;
    };

    // A feature switched on by another package's requirement.
    struct ImplicitFeature {
        std::string package;
        std::string feature;
        std::string required_by_package;
        std::string required_by_feature;
    };

    bool ok = false;          // no error message
    std::string fingerprint;  // 64 lowercase hex digits; empty unless ok
    // Dependencies before dependents. Shared, immutable copies: the runtime holds a plan while
    // a rescan, an installation or a removal replaces the catalogue it was resolved from.
    std::vector<std::shared_ptr<const ModPackage>> packages;
    std::vector<Write> writes;
    std::vector<Overlay> overlays;
    std::vector<DerivedDisc> derived_discs;  // at most one in a usable plan
    std::vector<Plugin> plugins;             // in activation order
    std::vector<Resource> resources;
    std::vector<Diagnostic> diagnostics;
    std::vector<ImplicitFeature> implicit_features;
    std::map<std::string, ModSelection> selections;  // the effective selections; only when ok
    std::vector<std::string> errors;                 // in the order found
};

// What a built-in resolver reads: the enabled packages and the effective selections.
struct ModBuiltinResolverContext {
    const std::map<std::string, const ModPackage *> *packages = nullptr;
    const std::map<std::string, ModSelection> *selections = nullptr;
};

}  // namespace PSXZorvekV4
