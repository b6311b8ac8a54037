// Donor media made at test time: an ISO 9660 image by genisoimage with its raw Mode 2 Form 1
// copy, cue sheets and a CHD copy by chdman (tests/disc/disc_fixtures.h, which also lays out bare
// volumes by hand), and the bytes each donor format loads, hashed by sha256sum.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

// The donor disc, made once per program: genisoimage's image of DIR/FILE.BIN (3000 bytes of
// 'F'), DIR/SUB/NESTED.TXT and TOP.DAT, and its copies.
struct ModTestDonorDisc {
    std::filesystem::path iso;  // cooked, 2048-byte sectors
    std::filesystem::path bin;  // the raw Mode 2 Form 1 copy
    std::filesystem::path cue;  // bin as its one track
    std::filesystem::path chd;  // chdman's copy of the cue sheet
    // bin as track 1, then an audio track 2 whose pregap starts where the data track ends.
    std::filesystem::path with_audio_cue;
    uint32_t sectors = 0;  // of the data track, which the volume fills exactly
    std::string cooked, raw;
    std::string bodies;  // what "psx-mode2" loads: each raw sector without sync and header
    std::string user_sha256, mode2_sha256;
};
const ModTestDonorDisc &mod_test_donor_disc();

// Each raw 2352-byte sector without its first 16 bytes.
std::string mod_test_mode2_bodies(const std::string &raw);
// The text sha256sum prints for the bytes (written to a temporary file).
std::string mod_test_sha256_of_bytes(const std::string &bytes);
