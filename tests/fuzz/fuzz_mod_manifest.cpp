// Package manifests: any file is read or refused with "<manifest path>: <reason>", never by an
// exception or a crash, and a manifest read holds what every later reader relies on. Beside the
// manifest lie an overlay payload ("payload.bin", the text "overlay payload") and a derived
// disc's patch ("patch.vcdiff"), so that seeds naming them read whole.
#include <cstdint>
#include <cstdlib>
#include <fstream>

#include "fuzz_toml_file.h"
#include "mod_package_manager.h"

using namespace PSXZorvekV4;

namespace {

void write_beside(const std::filesystem::path &manifest, const char *name, const char *text) {
    std::ofstream out(manifest.parent_path() / name, std::ios::binary | std::ios::trunc);
    out << text;
    // The flush brings a failed write to light here; the destructor would swallow it.
    if (!out.flush()) std::abort();
}

bool sound_patch(const ModPackage &p, const ModPatch &patch) {
    // Each test adds 0 or 1, so a patch with both literal bytes and fields gives 2 and is refused,
    // as is one with none.
    const int forms = !patch.replace.empty() + !patch.replace_from_option.empty() + !patch.fields.empty();
    const uint64_t end = (uint64_t)patch.address_or_offset + patch.expected.size();
    if (!find_feature(p, patch.feature) || patch.expected.empty() || forms != 1 || patch.address_or_offset < 0)
        return false;
    // The end is exclusive: four expected bytes at 0xFFFFFFFC end at exactly 2^32 and pass, at
    // 0xFFFFFFFD they do not.
    if (patch.target == ModPatchTarget::main_exe && end > (uint64_t(1) << 32)) return false;
    if (!patch.replace.empty() && patch.replace.size() != patch.expected.size()) return false;
    for (const ModPatchField &f : patch.fields) {
        // A field's offset counts from the start of the expected bytes. With 8 of them, a field at
        // 6 may be 2 wide but not 4.
        const uint64_t width = f.replace.empty() ? value_encoding_width(f.encoding) : f.replace.size();
        if (f.offset < 0 || (uint64_t)f.offset + width > patch.expected.size()) return false;
    }
    return true;
}

bool sound_overlay(const ModPackage &p, const ModOverlay &o) {
    // Exactly one of file and resource must be set. Both numbers are known to be non-negative
    // before the sum, so it cannot wrap in 64 bits and the comparison with INT64_MAX holds.
    return find_feature(p, o.feature) && o.offset >= 0 && o.size >= 1 && valid_lowercase_sha256(o.sha256) &&
           (o.file.empty() != o.resource.empty()) && (uint64_t)o.offset + (uint64_t)o.size <= (uint64_t)INT64_MAX;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::filesystem::path manifest = fuzz_toml_file("manifest.toml", data, size);
    // The static initializer runs on the first input only, ahead of the first manifest read.
    static const bool files_beside = [&] {
        write_beside(manifest, "payload.bin", "overlay payload");
        write_beside(manifest, "patch.vcdiff", "a patch");
        return true;
    }();
    (void)files_beside;
    ModPackage package;
    // A marker text: a successful read must leave it as it is, which is checked below.
    std::string error = "untouched";
    if (!ModPackageManager::read_manifest(manifest, package, &error)) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        if (error.rfind(manifest.string() + ": ", 0) != 0) std::abort();
        return 0;
    }
    const bool sound = error == "untouched" && package.format_version >= 1 && package.format_version <= 11 &&
                       valid_id(package.id) && parse_semver(package.version).valid && !package.name.empty() &&
                       !package.targets.empty() && !package.features.empty();
    if (!sound) std::abort();
    for (const ModOption &o : package.options)
        if (!find_feature(package, o.feature) || !valid_option_value(o, o.default_value)) std::abort();
    for (const ModPatch &patch : package.patches)
        if (!sound_patch(package, patch)) std::abort();
    for (const ModOverlay &o : package.overlays)
        if (!sound_overlay(package, o)) std::abort();
    for (const ModPlugin &plugin : package.plugins)
        if (!find_feature(package, plugin.feature) || !valid_id(plugin.id)) std::abort();
    // Indexing the first feature relies on the check above, which has already aborted on an empty
    // list.
    if (!package.derived_discs.empty() && !package.features[0].legacy) std::abort();
    return 0;
}
