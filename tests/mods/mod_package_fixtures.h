// Package fixtures made at test time: package folders in temporary mods roots, and what outside
// tools make: file hashes by sha256sum, MIPS guard words by the mipsel binutils, and VCDIFF
// patches of derived discs by xdelta3.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class PsxTempDir;

// Writes <version_dir>/manifest.toml (version_dir relative to the temporary folder) for a
// minimal legacy package, `top` added to its top-level keys; answers the manifest's path.
std::filesystem::path write_package(const PsxTempDir &dir, const std::string &version_dir, const std::string &id,
                                    const std::string &version, const std::string &top = "");
// A package "mixed" 1.0.0 with a stable feature "stable" and a developer feature "dev", each
// owning an option, a resource, a patch, an overlay, a plug-in, a constraint and a requirement,
// with one target, one dependency and the conflict "rival".
void write_mixed_channel_package(const PsxTempDir &dir, const std::string &version_dir);

// The owning feature of each entry, in order.
template <class Entry>
std::vector<std::string> features_of(const std::vector<Entry> &entries) {
    std::vector<std::string> out;
    for (const Entry &e : entries) out.push_back(e.feature);
    return out;
}

// Every file, folder and link below `dir` as "path size sha256" (links as "path -> target"),
// sorted: equal listings mean an untouched tree.
std::vector<std::string> mod_test_tree_listing(const std::filesystem::path &dir);

// The lowercase SHA-256 text that sha256sum prints for the file.
std::string mod_test_sha256_of_file(const std::filesystem::path &file);

// The bytes mipsel-linux-gnu-as assembles `assembly` into (instructions separated by ';' or
// line ends, no reordering), as lowercase hexadecimal text.
std::string mod_test_mips_hex(const std::string &assembly);

// A derived disc: two small synthetic disc images and the VCDIFF patch that turns the stock one
// into the modded one, with the hashes and size a [[derived_disc]] table gives.
struct ModTestDerivedDisc {
    std::filesystem::path stock;   // "stock.bin"
    std::filesystem::path modded;  // "modded.bin", what decoding the patch against the stock image gives
    std::filesystem::path patch;
    std::string patch_sha256;
    std::string output_sha256;
    int64_t output_size = 0;
};
// Writes stock.bin, modded.bin and the patch (named `patch_name`) into `dir` with xdelta3.
ModTestDerivedDisc mod_test_make_derived_disc(const std::filesystem::path &dir, const std::string &patch_name);

// The text of a legacy package's manifest with one [[derived_disc]] of the fixture, whose patch
// lies in the package folder under `patch_name`.
std::string mod_test_derived_disc_manifest(const std::string &id, const std::string &version,
                                           const ModTestDerivedDisc &disc, const std::string &patch_name);
