// Package fixtures made at test time by outside tools: file hashes by sha256sum, MIPS guard
// words by the mipsel binutils, and VCDIFF patches of derived discs by xdelta3.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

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
