// A mod package as its "manifest.toml" describes it: the records every user of packages reads
// (the manifest reader fills them, the store keeps them, selections and plans only read them),
// and the value rules they all share.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace PSXZorvekV4 {

// The numbers are what records hold; the names are the manifest's texts.
enum class ModChannel : uint32_t { stable = 0, experimental = 1, developer = 2 };
enum class ModPackageOrigin : uint32_t { bundled = 0, installed = 1 };
enum class ModPatchTarget : uint32_t { main_exe = 0, disc_raw = 1, disc_user = 2 };
enum class ModValueEncoding : uint32_t { u8 = 0, u16le = 1, u32le = 2, mips_lui_ori_u32 = 3 };
enum class ModIntegerPredicateOp : uint32_t { eq = 0, ne = 1, lt = 2, le = 3, gt = 4, ge = 5 };

// ModOption::type
constexpr uint32_t kModOptionBoolean = 0;
constexpr uint32_t kModOptionChoice = 1;
constexpr uint32_t kModOptionInteger = 2;
// ModConstraint::kind and ::direction
constexpr uint32_t kModConstraintOrderedInteger = 0;
constexpr uint32_t kModConstraintRequiresFeature = 1;
constexpr uint32_t kModOrderNondecreasing = 0;
constexpr uint32_t kModOrderNonincreasing = 1;

// Option id -> value text; an entry applies only while every listed option holds its value.
using ModConditions = std::map<std::string, std::string>;

struct ModAuthorLink {
    std::string name;  // non-empty, unique within the package
    std::string url;   // http:// or https://
};

struct ModTarget {
    std::string game_id;  // "*" for every game
    std::string exe_sha256;
    std::string disc_sha256;
};

// A dependency on another package.
struct ModRequirement {
    std::string id;
    std::string version = "*";  // a version requirement (version_satisfies)
};

struct ModFeature {
    std::string id;
    std::string name;
    std::string author;
    std::string description;
    std::string group = "General";
    ModChannel channel = ModChannel::stable;  // the package's unless the feature names one
    bool default_enabled = false;
    bool hidden = false;
    bool legacy = false;     // the one implicit feature of a package without [[feature]] tables
    bool quick = false;
    bool host_only = false;  // its only contributions are host-only plug-ins
    bool vsync_off = false;
};

struct ModChoice {
    std::string value;
    std::string label;
};

struct ModOption {
    std::string feature;
    std::string id;
    std::string label;
    std::string description;
    std::string group = "General";
    uint32_t type = kModOptionBoolean;
    std::string default_value;  // "true"/"false", a choice value or a canonical integer
    int64_t min = 0;
    int64_t max = 0;
    int64_t step = 1;
    std::vector<ModChoice> choices;
    std::string disabled_by;  // a boolean option of the same feature, empty for none
};

// A file, folder or verified medium that the player supplies or the package ships.
struct ModResource {
    std::string feature;
    ModConditions conditions;
    std::string id;
    std::string label;
    std::string description;
    std::string file_patterns;
    std::string file_description;
    std::string texture_game_id;
    std::string format = "file";  // file, directory, folder, n64-rom, psx-disc, psx-mode2
    bool required = false;
    int64_t size = 0;    // exact size of a verified medium, 0 when not verified
    std::string sha256;  // lower-case SHA-256 text of a verified medium
    std::string shared_source;
    bool input_only = false;  // an input of the media-preparation provider
    bool hidden = false;
    std::string default_path;  // package-relative default file or folder
};

struct ModConstraint {
    std::string feature;
    uint32_t kind = kModConstraintOrderedInteger;
    uint32_t direction = kModOrderNondecreasing;  // ordered_integer
    std::vector<std::string> options;             // ordered_integer: same-feature integer options
    std::string requires_feature;                 // requires_feature
    std::string requires_option;
    std::string requires_value;
};

// A feature's requirement on a feature of another package.
struct ModFeatureRequirement {
    std::string feature;
    std::string package;
    std::string version = "*";
    std::string requires_feature;
    ModConditions conditions;
};

// One sparse field inside a patch's guard: literal when `replace` is non-empty, else dynamic.
struct ModPatchField {
    int64_t offset = 0;
    std::vector<uint8_t> replace;
    std::string option;
    ModValueEncoding encoding = ModValueEncoding::u8;
    int64_t addend = 0;
};

// One guarded byte replacement, in exactly one form: literal, replace_from or sparse fields.
struct ModPatch {
    std::string feature;
    ModPatchTarget target = ModPatchTarget::main_exe;
    int64_t address_or_offset = 0;
    std::vector<uint8_t> expected;
    std::vector<uint8_t> replace;
    std::string replace_from_option;
    ModValueEncoding encoding = ModValueEncoding::u8;
    int64_t replace_from_offset = 0;
    int64_t addend = 0;
    bool omit_when_default = false;
    std::string when_option;  // the first entry of `conditions`, for one-condition readers
    std::string when_value;
    ModConditions conditions;
    bool has_when_integer = false;
    std::string when_integer_option;
    ModIntegerPredicateOp when_integer_op = ModIntegerPredicateOp::eq;
    int64_t when_integer_value = 0;
    std::vector<ModPatchField> fields;
    int64_t order = 0;  // the patch's index in the manifest unless given
};

// A byte range of the disc replaced by a payload from a file or a verified resource.
struct ModOverlay {
    std::string feature;
    ModPatchTarget target = ModPatchTarget::disc_raw;
    int64_t offset = 0;
    std::filesystem::path file;
    std::string resource;
    int64_t resource_offset = 0;
    std::string sha256;
    std::string expected_sha256;  // of the stock bytes replaced; empty for no test
    int64_t size = 0;
    ModConditions conditions;
    bool has_when_feature = false;
    std::string when_feature_package;
    std::string when_feature_feature;
    bool when_feature_enabled = true;
    int64_t order = 0;
};

struct ModPlugin {
    std::string feature;
    std::string id;
    ModConditions conditions;
    int64_t order = 0;
    // From the manifest's `netplay` value; at most one is set.
    bool netplay_local_view = false;
    bool netplay_input = false;
    bool netplay_host_output = false;
    bool netplay_host_only = false;
};

// A disc image built from the game disc by a VCDIFF patch.
struct ModDerivedDisc {
    std::string kind = "vcdiff";
    std::filesystem::path patch;
    std::string patch_sha256;
    int64_t output_size = 0;
    std::string output_sha256;
    std::string when_option;
    std::string when_value;
    ModConditions conditions;
};

// One parsed manifest.
struct ModPackage {
    uint32_t format_version = 0;
    std::string id;
    std::string version;
    std::string name;
    std::string author;
    std::vector<ModAuthorLink> author_links;
    std::string description;
    std::string license;
    std::string source_name;
    std::string source_url;
    std::string resolver = "declarative";  // or "builtin:<id>"
    std::string prepare;                   // media-preparation provider id, empty for none
    std::string save_compatibility = "shared";
    ModChannel channel = ModChannel::stable;
    ModPackageOrigin origin = ModPackageOrigin::installed;  // set by the store
    std::filesystem::path directory;                         // the folder of "manifest.toml"
    std::vector<ModTarget> targets;
    std::vector<ModRequirement> dependencies;
    std::vector<std::string> conflicts;
    std::vector<ModFeature> features;
    std::vector<ModOption> options;
    std::vector<ModConstraint> constraints;
    std::vector<ModFeatureRequirement> requirements;
    std::vector<ModPatch> patches;
    std::vector<ModOverlay> overlays;
    std::vector<ModPlugin> plugins;
    std::vector<ModResource> resources;
    std::vector<ModDerivedDisc> derived_discs;
};

// Value rules

// 1 to 96 bytes of a-z, 0-9, '.', '_', '-', neither beginning nor ending with '.'.
bool valid_id(const std::string &id);

struct ParsedVersion {
    int64_t major = 0;
    int64_t minor = 0;
    int64_t patch = 0;
    std::string prerelease;  // everything after the first '-', unchecked
    bool valid = false;
};
// MAJOR.MINOR.PATCH of ASCII digits (leading zeros allowed), optionally "-" and a prerelease.
ParsedVersion parse_semver(const std::string &text);
// Negative, zero or positive. Two valid versions compare by numbers, then a prerelease sorts
// before none and two prereleases compare as text; otherwise the whole texts compare as bytes.
int compare_semver(const std::string &a, const std::string &b);

// 64 characters of 0-9 and a-f.
bool valid_lowercase_sha256(const std::string &text);

// Hex digit pairs (either case) with blanks and '_' ignored; replaces `out`. An odd digit count
// leaves `out` untouched; a bad digit leaves the bytes decoded before it. "" gives no bytes.
bool parse_hex_bytes(const std::string &text, std::vector<uint8_t> &out);

// A signed 64-bit decimal written exactly as decimal formatting writes it (no '+', no leading
// zeros, no blanks, no "-0"). `out` takes any in-range number read, also from a text refused.
bool parse_canonical_int64(const std::string &text, int64_t &out);

// "true"/"false", one of the choices' values, or a canonical integer inside the range and on
// the step.
bool valid_option_value(const ModOption &option, const std::string &value);

// Whether every value of an integer option, plus addend, is encodable (no overflow allowed).
bool option_range_fits_encoding(const ModOption &option, ModValueEncoding encoding, int64_t addend);

// The manifest texts of the enumerations; lookups take exact texts and leave `out` untouched
// when they fail.
const char *mod_channel_name(ModChannel channel);  // "stable" for an unknown value
bool mod_channel_from_name(const std::string &name, ModChannel &out);
bool parse_value_encoding(const std::string &text, ModValueEncoding &out);
bool parse_integer_predicate_op(const std::string &text, ModIntegerPredicateOp &out);

// Bytes a value of the encoding occupies in a guard: 1, 2, 4, or 8 for the LUI/ORI pair.
uint32_t value_encoding_width(ModValueEncoding encoding);

// First match in manifest order, or null.
const ModFeature *find_feature(const ModPackage &package, const std::string &feature_id);
const ModOption *find_option(const ModPackage &package, const std::string &feature_id, const std::string &option_id);
const ModResource *find_resource(const ModPackage &package, const std::string &feature_id,
                                 const std::string &resource_id);

}  // namespace PSXZorvekV4
