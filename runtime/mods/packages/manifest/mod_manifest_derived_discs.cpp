// The manifest's [[derived_disc]] tables: a whole disc image that the mod runtime builds from the
// game disc with a VCDIFF patch of the package. Only packages converted from the old layout,
// without [[feature]] tables, carry one.
#include <system_error>

#include "mod_manifest_read.h"
#include "mod_package_files.h"

namespace PSXZorvekV4 {
namespace {

ModDerivedDisc read_derived_disc(const ManifestRead &read, const toml::value &entry) {
    const ModPackage &p = read.package;
    ModDerivedDisc d;
    d.kind = lenient_string(entry, "kind", "vcdiff");
    const std::string patch = required_string(entry, "patch");
    d.patch_sha256 = required_string(entry, "patch_sha256");
    d.output_size = required_integer(entry, "output_size");
    d.output_sha256 = required_string(entry, "output_sha256");
    if (d.kind != "vcdiff") manifest_fail("derived_disc kind must be vcdiff");
    if (!safe_archive_name(patch)) manifest_fail("derived_disc patch path is unsafe");
    if (!valid_lowercase_sha256(d.patch_sha256) || !valid_lowercase_sha256(d.output_sha256))
        manifest_fail("derived_disc hashes must be lowercase SHA-256");
    if (d.output_size < 1) manifest_fail("derived_disc output_size must be positive");
    read_conditions(entry, p.options, "legacy", d.conditions, "derived_disc");
    copy_first_condition(d.conditions, d.when_option, d.when_value);
    d.patch = p.directory / patch;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(d.patch, ec)) manifest_fail("derived_disc patch asset is missing: " + patch);
    return d;
}

}  // namespace

void read_derived_discs(ManifestRead &read) {
    if (!manifest_key(read.doc, "derived_disc")) return;
    if (read.explicit_features)
        manifest_fail("derived_disc is a legacy conversion artifact and may not be used by feature-style packages");
    for (const toml::value &entry : manifest_entries(read.doc, "derived_disc"))
        read.package.derived_discs.push_back(read_derived_disc(read, entry));
}

}  // namespace PSXZorvekV4
