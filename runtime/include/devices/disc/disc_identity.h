// What a disc image is before it is mounted: whether it opens, its ISO 9660 volume, the game
// serial named by its boot file and the region it implies, an expected serial found in it,
// its CRC-32, its track layout with the TOC fingerprint, and whether it meets the build's
// netplay requirements. Never throws for a bad image: every problem is a flag and a sentence.
// Stateless; any thread (one thread per DiscImage).
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

namespace PS1 {
class ISOReader;
}

namespace PSXZorvekV4 {

// First line of every TOC fingerprint text; fingerprints are comparable only under one line.
extern const char kDiscTocFingerprintVersion[];

struct DiscIdentity {
    bool image_opened = false;
    bool iso_header_found = false;
    std::string volume_id;
    std::string boot_serial;   // "ABCD-12345"
    std::string region;        // "NTSC-U", "PAL", "NTSC-J" or empty
    bool serial_expected = false;
    bool serial_matched = false;
    bool crc_computed = false;
    uint32_t crc32 = 0;
    bool crc_expected = false;
    bool crc_matched = false;
    bool used_cue = false;
    bool fell_back = false;
    bool bin_to_cue = false;
    bool toc_opened = false;
    int track_count = 0;
    uint32_t sector_count = 0;  // lead-out LBA
    std::string toc_fingerprint;
    bool netplay_ok = true;
    std::string netplay_error;
    std::string error;
};

struct NetplayDiscExpect {
    bool require_cue = false;
    int required_tracks = 0;  // 0 or less: no requirement
    bool has_required_leadout_lba = false;
    uint32_t required_leadout_lba = 0;
    std::string required_disc_fp;  // empty: no requirement
};

class DiscImage;

// With compute_crc and content_sha256 given, the CRC-32 pass also yields the disc's content
// SHA-256 (as disc_content_sha256 defines it) so that a caller needing both reads the image once;
// it stays empty when the pass did not run to the end. The image's own reader and data file are
// read; the path form opens the path once for the call.
DiscIdentity identify_disc(DiscImage &image, const std::string &expected_serial, uint32_t expected_crc, bool check_crc,
                           bool compute_crc, const NetplayDiscExpect *netplay_expect,
                           std::string *content_sha256 = nullptr);
DiscIdentity identify_disc(const std::filesystem::path &path, const std::string &expected_serial, uint32_t expected_crc,
                           bool check_crc, bool compute_crc, const NetplayDiscExpect *netplay_expect,
                           std::string *content_sha256 = nullptr);
void apply_netplay_disc_expect(DiscIdentity &identity, const NetplayDiscExpect &expect);
// SHA-256 (64 lower-case hex digits) of the reader's track-layout text.
std::string disc_toc_fingerprint(PS1::ISOReader &reader);
// The text that disc_toc_fingerprint hashes.
std::string disc_toc_text(PS1::ISOReader &reader);

}  // namespace PSXZorvekV4
