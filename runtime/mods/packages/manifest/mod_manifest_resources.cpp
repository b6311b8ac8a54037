// The manifest's [[resource]] tables: files, folders and verified media a feature needs.
#include <initializer_list>

#include "mod_manifest_read.h"
#include "mod_package_files.h"

namespace PSXZorvekV4 {
namespace {

// A verified medium holds at most 512 MiB; a raw Mode 2 disc image 100 minutes of 75 sectors
// per second of 2336 bytes each.
constexpr int64_t kVerifiedMediaMaxBytes = int64_t(512) << 20;
// This comes to 450000 sectors, or 1051200000 bytes, the same figure as kModMode2DonorMaxBytes. If
// the two drift apart, a manifest could pass here and its medium still be refused on loading.
constexpr int64_t kMode2DiscMaxBytes = int64_t(100) * 60 * 75 * 2336;

// The match is exact and case counts, so "File" is not "file".
bool one_of(const std::string &text, std::initializer_list<const char *> texts) {
    for (const char *t : texts)
        if (text == t) return true;
    return false;
}

// Expects r.format to be set already, because both the size limit and the list of formats depend
// on it. A "directory" that declares a size or a hash is refused here.
void read_verified_media(const ManifestRead &read, const toml::value &entry, ModResource &r) {
    require_format_version(read, ManifestGate::verified_media);
    r.size = required_integer(entry, "size");
    r.sha256 = required_string(entry, "sha256");
    const int64_t largest = r.format == "psx-mode2" ? kMode2DiscMaxBytes : kVerifiedMediaMaxBytes;
    if (r.size < 1 || r.size > largest || !valid_lowercase_sha256(r.sha256) ||
        !one_of(r.format, {"file", "n64-rom", "psx-disc", "psx-mode2"}))
        manifest_fail("invalid verified media identity or format");
}

// A default shipped in the package, an input of the preparer, or a hidden resource; the
// first that applies decides.
void check_source_binding(const ManifestRead &read, const ModResource &r) {
    const char *const shared_message = "shared_source requires an input resource and valid id";
    if (!r.default_path.empty()) {
        // A shipped default cannot also be a preparer input or name a shared source, and the disc
        // and cartridge formats are ruled out. A verified "file" may still have one.
        if (!safe_archive_name(r.default_path) || r.input_only || !r.shared_source.empty() ||
            !one_of(r.format, {"file", "directory", "folder"}))
            manifest_fail("resource default must be a safe package-relative file or folder");
        if (r.hidden) require_format_version(read, ManifestGate::source_bindings);
    } else if (r.input_only) {
        require_format_version(read, ManifestGate::source_bindings);
        if (!r.shared_source.empty() && !valid_id(r.shared_source)) manifest_fail(shared_message);
        // prepare_resources passes over a package whose prepare is empty, so an input declared
        // there would never reach a provider.
        if (read.package.prepare.empty()) manifest_fail("source inputs require a trusted preparer");
    } else if (r.hidden) {
        require_format_version(read, ManifestGate::source_bindings);
        if (!r.shared_source.empty()) manifest_fail(shared_message);
    } else if (!r.shared_source.empty()) {
        // The resource is refused in either case; the gate comes first so that a version fault is
        // the one reported.
        require_format_version(read, ManifestGate::source_bindings);
        manifest_fail(shared_message);
    }
}

// Relies on features and options having been read by earlier steps, since conditions are read
// against p.options and the feature is looked up in the package.
ModResource read_resource(const ManifestRead &read, const toml::value &entry) {
    const ModPackage &p = read.package;
    ModResource r;
    r.feature = entry_feature(read, entry);
    r.id = required_string(entry, "id");
    r.label = required_string(entry, "label");
    r.description = lenient_string(entry, "description", "");
    r.file_patterns = lenient_string(entry, "file_patterns", "");
    r.file_description = lenient_string(entry, "file_description", "");
    r.texture_game_id = lenient_string(entry, "texture_game_id", "");
    r.format = lenient_string(entry, "format", "file");
    r.required = lenient_bool(entry, "required", false);
    read_conditions(entry, p.options, r.feature, r.conditions, "resource");
    if (!r.conditions.empty()) require_format_version(read, ManifestGate::conditional_resources);
    // The presence of either key is enough, so a "file" with a size but no hash is still held to
    // the full identity check. Without these keys a "file" keeps an empty hash, and
    // prepare_feature later refuses it as a preparer's output.
    const bool verified = manifest_key(entry, "size") || manifest_key(entry, "sha256") ||
                          one_of(r.format, {"n64-rom", "psx-disc", "psx-mode2"});
    if (verified) read_verified_media(read, entry, r);
    r.shared_source = lenient_string(entry, "shared_source", "");
    r.input_only = lenient_bool(entry, "input_only", false);
    r.hidden = lenient_bool(entry, "hidden", false);
    r.default_path = lenient_string(entry, "default", "");
    check_source_binding(read, r);
    if (!find_feature(p, r.feature)) manifest_fail("resource references unknown feature");
    // Ids are unique within a feature, so two features may use the same one. The resource being
    // read is not yet in the package and cannot collide with itself.
    if (!valid_id(r.id) || find_resource(p, r.feature, r.id)) manifest_fail("invalid or duplicate resource id");
    if (r.label.empty()) manifest_fail("resource label is empty");
    if (!one_of(r.format, {"file", "directory", "folder", "n64-rom", "psx-disc", "psx-mode2"}))
        manifest_fail("unsupported resource format");
    return r;
}

}  // namespace

void read_resources(ManifestRead &read) {
    // Leaving before the gate lets a manifest without resources pass whatever its format version.
    if (!manifest_key(read.doc, "resource")) return;
    require_format_version(read, ManifestGate::resources);
    // Appending one entry at a time lets the duplicate test see the entries before it.
    for (const toml::value &entry : manifest_entries(read.doc, "resource"))
        read.package.resources.push_back(read_resource(read, entry));
}

}  // namespace PSXZorvekV4
