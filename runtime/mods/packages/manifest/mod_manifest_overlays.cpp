// The manifest's [[overlay]] tables: a byte range of the disc replaced by a payload file of the
// package or by a slice of a verified resource. A payload file is read once and hashed here, so
// that a package whose payload is not what its manifest says never reaches the catalogue; a
// resource slice is only checked against its resource, whose bytes the resolution reads.
#include <limits>

#include "mod_manifest_read.h"
#include "mod_package_files.h"
#include "psx_hex.h"
#include "psx_sha256.h"

namespace PSXZorvekV4 {
namespace {

// Turns each overlay table into a ModOverlay record appended to the package. read_overlays walks
// the entries, and read_overlay fills one record, taking its size either from hashing a payload
// file or from a checked slice of a declared resource. Both ways must have set the size before the
// common test of the disc range. The package's targets, features, options and resources have to be
// read beforehand, because the records are checked against them. A failed check throws out of the
// whole read, so no partial record is appended.
void read_resource_payload(const ManifestRead &read, const toml::value &entry, ModOverlay &o) {
    require_format_version(read, ManifestGate::resource_overlays);
    o.resource = required_string(entry, "resource");
    const ModResource *r = find_resource(read.package, o.feature, o.resource);
    if (!r || r->format != "file" || r->input_only || r->size <= 0 || !valid_lowercase_sha256(r->sha256))
        manifest_fail("overlay requires a verified same-feature file resource");
    o.resource_offset = lenient_integer(entry, "resource_offset", 0);
    o.size = required_integer(entry, "size");
    if (o.resource_offset < 0 || o.size < 1 || (uint64_t)o.resource_offset + (uint64_t)o.size > (uint64_t)r->size)
        manifest_fail("overlay resource slice is out of bounds");
}

void check_file_payload(ModOverlay &o) {
    uint8_t digest[32];
    uint64_t size = 0;
    std::string err;
    if (!hash_file(o.file, digest, &size, &err)) manifest_fail(err);
    // An empty file hashes without error and could match its declared digest, so its length is
    // refused separately; the range replaced on the disc is then at least one byte long.
    if (size == 0) manifest_fail("overlay payload is empty");
    // The declared hash must already be in the record here, which is why read_overlay reads and
    // checks sha256 before it calls this function.
    if (psx_hex_string(digest, sizeof digest) != o.sha256) manifest_fail("overlay payload checksum failed");
    // A file overlay has no size key of its own: the length counted while hashing becomes the
    // length of the disc range.
    o.size = (int64_t)size;
}

void read_when_feature(const ManifestRead &read, const toml::value &entry, ModOverlay &o) {
    require_format_version(read, ManifestGate::overlay_when_feature);
    const toml::value &when = toml::find(entry, "when_feature");
    // A misspelt key such as "enable" is refused here by name, before the required keys are looked
    // up.
    refuse_unknown_keys(when, {"package", "feature", "enabled"}, "overlay when_feature");
    o.has_when_feature = true;
    o.when_feature_package = required_string(when, "package");
    o.when_feature_feature = required_string(when, "feature");
    // There is no default: a missing or non-boolean value makes the TOML library throw, so the
    // author has to state which state of the other feature is meant.
    o.when_feature_enabled = toml::find<bool>(when, "enabled");
    // Just the form of the two ids is tested. Whether that package and feature exist is not looked
    // up here, since they may belong to another package.
    if (!valid_id(o.when_feature_package) || !valid_id(o.when_feature_feature))
        manifest_fail("overlay when_feature references an invalid id");
}

ModOverlay read_overlay(const ManifestRead &read, const toml::value &entry, int64_t index) {
    const ModPackage &p = read.package;
    ModOverlay o;
    o.feature = required_string(entry, "feature");
    if (!find_feature(p, o.feature)) manifest_fail("overlay references unknown feature");
    const std::string target = required_string(entry, "target");
    if (target == "disc_raw") o.target = ModPatchTarget::disc_raw;
    else if (target == "disc_user") o.target = ModPatchTarget::disc_user;
    else manifest_fail("overlay target must be disc_raw or disc_user");
    o.offset = required_integer(entry, "offset");
    if (o.offset < 0) manifest_fail("overlay offset is negative");
    const bool from_file = manifest_key(entry, "file") != nullptr;
    // Equal flags mean that both keys are present or that neither is, so one comparison refuses
    // both cases.
    if (from_file == (manifest_key(entry, "resource") != nullptr))
        manifest_fail("overlay requires exactly one file or resource");
    if (from_file) {
        const std::string file = required_string(entry, "file");
        if (!safe_archive_name(file)) manifest_fail("overlay file path is unsafe");
        o.file = p.directory / file;
    } else {
        read_resource_payload(read, entry, o);
    }
    o.sha256 = required_string(entry, "sha256");
    o.expected_sha256 = optional_string(entry, "expected_sha256", "");
    if (!valid_lowercase_sha256(o.sha256) || (!o.expected_sha256.empty() && !valid_lowercase_sha256(o.expected_sha256)))
        manifest_fail("overlay hashes must be lowercase SHA-256");
    if (o.expected_sha256.empty() && !from_file) manifest_fail("resource overlay requires expected_sha256");
    // For a resource slice the declared sha256 has so far been checked for its form alone; this
    // call compares a digest with real bytes for payload files.
    if (from_file) check_file_payload(o);
    // The range's end must be a position the records can hold.
    if ((uint64_t)o.offset + (uint64_t)o.size > (uint64_t)std::numeric_limits<int64_t>::max())
        manifest_fail("overlay range overflows");
    // Without an integer order key the entry takes its position in the manifest, counted from 0.
    o.order = lenient_integer(entry, "order", index);
    read_conditions(entry, p.options, o.feature, o.conditions, "overlay");
    if (manifest_key(entry, "when_feature")) read_when_feature(read, entry, o);
    return o;
}

}  // namespace

void read_overlays(ManifestRead &read) {
    if (!manifest_key(read.doc, "overlay")) return;
    // An overlay names its feature through a required key, which has meaning just when the
    // manifest declares its features itself.
    if (!read.explicit_features) manifest_fail("disc overlays require explicit [[feature]] ownership");
    ModPackage &p = read.package;
    int64_t index = 0;
    for (const toml::value &entry : manifest_entries(read.doc, "overlay")) p.overlays.push_back(read_overlay(read, entry, index++));
    // An overlay key holding an empty array gets this far and adds nothing, so it does not make
    // the targets need a disc hash.
    if (p.overlays.empty()) return;
    // read_targets accepts a target without disc_sha256, so the stricter demand is made here, once
    // it is known that overlays exist. With the targets not yet read, this loop would pass without
    // testing anything.
    for (const ModTarget &t : p.targets)
        if (!valid_lowercase_sha256(t.disc_sha256))
            manifest_fail("feature disc overlays require an exact disc_sha256 on every [[target]]");
}

}  // namespace PSXZorvekV4
