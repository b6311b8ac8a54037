// Donor media: each format loaded from the images that carry it (cooked, raw and CHD copies of
// one disc, a disc with an audio track after its data, the three byte orders of an N64 image),
// equal bytes and hashes whatever the container, and every refusal with its message, after
// which nothing is published.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cd_sector_writer.h"
#include "disc_fixtures.h"
#include "mod_media.h"
#include "mod_media_fixtures.h"
#include "mod_package_fixtures.h"
#include "psx_test_tempdir.h"

using namespace PSXZorvekV4;
namespace fs = std::filesystem;

namespace {

using Bytes = std::shared_ptr<const std::vector<uint8_t>>;

// A null pointer gives an empty string, so a load that published nothing can be compared without a
// crash.
std::string text_of(const Bytes &bytes) { return bytes ? std::string(bytes->begin(), bytes->end()) : std::string(); }

// Names the image by its bare file name, so the cue sheet has to be written to the same folder.
std::string cue_for(const fs::path &bin, const char *mode) {
    return "FILE \"" + bin.filename().string() + "\" BINARY\n  TRACK 01 " + mode + "\n    INDEX 01 00:00:00\n";
}

// One load that must succeed. An empty sha256 means that the test hashes the expected bytes
// itself.
struct Load {
    const char *name;
    fs::path file;
    const char *format;
    uint64_t size;
    std::string sha256;
    std::string bytes;  // expected
};

TEST(ModMedia, EachFormatLoadsAlikeFromEveryContainer) {
    const ModTestDonorDisc &disc = mod_test_donor_disc();
    PsxTempDir dir;
    // The same user data wrapped again as Mode 1 sectors. A sector is 2352 bytes in either mode,
    // hence the size taken from the raw copy; the user data of sector n comes from cooked byte n *
    // 2048.
    std::string mode1(disc.raw.size(), '\0');
    for (uint32_t lba = 0; lba < disc.sectors; lba++)
        cd_test_write_mode1((uint8_t *)mode1.data() + (size_t)lba * 2352, lba,
                            (const uint8_t *)disc.cooked.data() + (size_t)lba * 2048);
    const fs::path mode1_bin = dir.write("mode1.bin", mode1);
    // The smallest volume that loads: sectors 0 to 15 are the system area and sector 16 holds the
    // volume descriptor. One sector fewer is refused in the test below.
    const std::string smallest = disc_bare_volume(17);
    const fs::path smallest_bin = dir.write("smallest.bin", disc_cooked_to_form1(smallest));
    // One zero sector is appended and the size recorded in the volume raised by one, so volume and
    // track still agree. Without the second step the track would be longer than its volume.
    std::string wide = disc.cooked + std::string(2048, '\0');
    disc_set_volume_size(wide, disc.sectors + 1);
    const fs::path wide_iso = dir.write("wide.iso", wide);

    // The two disc formats keep different parts of a sector: 17 sectors give 39712 bytes as
    // "psx-mode2" and 34816 as "psx-disc".
    const uint64_t mode2_size = (uint64_t)disc.sectors * 2336, user_size = (uint64_t)disc.sectors * 2048;
    const std::vector<Load> loads = {
        {"mode2 from the cue sheet", disc.cue, "psx-mode2", mode2_size, disc.mode2_sha256, disc.bodies},
        {"mode2 from the raw image alone", disc.bin, "psx-mode2", mode2_size, disc.mode2_sha256, disc.bodies},
        {"mode2 from the CHD", disc.chd, "psx-mode2", mode2_size, disc.mode2_sha256, disc.bodies},
        {"mode2 up to track 2's pregap", disc.with_audio_cue, "psx-mode2", mode2_size, disc.mode2_sha256, disc.bodies},
        {"mode2 of 17 sectors", smallest_bin, "psx-mode2", 17 * 2336, "",
         mod_test_mode2_bodies(disc_cooked_to_form1(smallest))},
        {"disc from the cooked image", disc.iso, "psx-disc", user_size, disc.user_sha256, disc.cooked},
        {"disc from the raw copy", disc.cue, "psx-disc", user_size, disc.user_sha256, disc.cooked},
        {"disc from the CHD", disc.chd, "psx-disc", user_size, disc.user_sha256, disc.cooked},
        {"disc from Mode 1 sectors", mode1_bin, "psx-disc", user_size, disc.user_sha256, disc.cooked},
        {"disc up to track 2's pregap", disc.with_audio_cue, "psx-disc", user_size, disc.user_sha256, disc.cooked},
        {"disc whose volume covers its track", wide_iso, "psx-disc", user_size + 2048, "", wide},
        {"file", disc.iso, "file", disc.cooked.size(), disc.user_sha256, disc.cooked},
    };
    for (const Load &l : loads) {
        SCOPED_TRACE(l.name);
        const std::string sha = l.sha256.empty() ? mod_test_sha256_of_bytes(l.bytes) : l.sha256;
        Bytes out;
        // Starts non-empty so that the check below proves a successful load clears the text.
        std::string error = "untouched";
        ASSERT_TRUE(load_mod_media(l.file, l.format, l.size, sha, out, &error)) << error;
        EXPECT_EQ(error, "");
        ASSERT_TRUE(out);
        EXPECT_EQ(out->size(), l.size);
        // Compared inside EXPECT_TRUE, so a mismatch does not print whole images.
        EXPECT_TRUE(text_of(out) == l.bytes);
    }
}

TEST(ModMedia, AnN64ImageLoadsInBigEndianOrderFromEachByteOrder) {
    PsxTempDir dir;
    std::string big(4096, '\0');
    // i * 7 differs between neighbouring bytes, so a wrong swap shows, but it repeats every 256
    // bytes. The second term shifts each block: byte 1 is 7 and byte 257 is 8.
    for (size_t i = 0; i < big.size(); i++) big[i] = (char)(i * 7 + (i >> 8));
    // The opening word of a big-endian image, which tells the byte order.
    big.replace(0, 4, "\x80\x37\x12\x40", 4);
    std::string halves = big, words = big;
    for (size_t i = 0; i < big.size(); i += 4) {
        // The first word, 80 37 12 40, becomes 37 80 40 12 with its halves swapped and 40 12 37 80
        // with the whole word reversed.
        halves.replace(i, 4, std::string{big[i + 1], big[i], big[i + 3], big[i + 2]});
        words.replace(i, 4, std::string{big[i + 3], big[i + 2], big[i + 1], big[i]});
    }
    // Hash of the big-endian bytes. It is expected for all three files, so the hash must be
    // checked after the bytes have been put in order.
    const std::string sha = mod_test_sha256_of_file(dir.write("rom.z64", big));
    const std::vector<std::pair<std::string, std::string>> orders = {
        {"rom.z64", big}, {"rom.v64", halves}, {"rom.n64", words}};
    for (const auto &[name, bytes] : orders) {
        SCOPED_TRACE(name);
        Bytes out;
        std::string error;
        ASSERT_TRUE(load_mod_media(dir.write(name, bytes), "n64-rom", big.size(), sha, out, &error)) << error;
        EXPECT_TRUE(text_of(out) == big);
    }
}

struct Refusal {
    const char *name;
    fs::path file;
    const char *format;
    uint64_t size;
    std::string sha256;
    std::string message;  // the whole message, or its start when it ends in "..."
};

TEST(ModMedia, EveryRefusalSaysWhyAndPublishesNothing) {
    const ModTestDonorDisc &disc = mod_test_donor_disc();
    PsxTempDir dir;
    // Well formed, so it passes the check on the arguments; a donor that is sound in size and
    // structure then ends at the hash comparison.
    const std::string sha(64, 'a');
    const uint64_t mode2_size = (uint64_t)disc.sectors * 2336, user_size = (uint64_t)disc.sectors * 2048;

    // Sectors 0 to 15 alone, so the image ends just before the place of the volume descriptor.
    const fs::path sixteen = dir.write("sixteen.bin", disc_cooked_to_form1(disc_bare_volume(16)));
    const fs::path sixteen_iso = dir.write("sixteen.iso", disc_bare_volume(16));
    std::string split = disc.raw;
    // In a raw sector 16 bytes of sync and header come first, then the subheader at 16 to 19 and
    // its copy at 20 to 23.
    split[(size_t)20 * 2352 + 20] ^= 0x01;  // the second subheader copy differs
    const fs::path split_bin = dir.write("split.bin", split);
    // One sector more than the volume records. Its case passes the size of the longer track, so
    // the size check is met and the volume check refuses.
    const fs::path long_track = dir.write("long.bin", disc.raw + disc_cooked_to_form1(std::string(2048, '\0')));
    // The image holds 1001 sectors but the volume claims 1000. The case asks for 1001 * 2048
    // bytes, the length of the track, and is refused because the volume disagrees.
    std::string thousand = disc_bare_volume(17) + std::string((size_t)(1001 - 17) * 2048, '\0');
    disc_set_volume_size(thousand, 1000);
    const fs::path thousand_iso = dir.write("thousand.iso", thousand);
    std::string not_iso = disc.cooked;
    // The last character of the identifier "CD001" in the volume descriptor, which becomes
    // "CD002".
    not_iso[16 * 2048 + 5] = '2';
    const fs::path not_iso_path = dir.write("not.iso", not_iso);
    std::string small_blocks = disc.cooked;
    // High byte of the little-endian block size at offset 128: 0x0800 is 2048, and with 4 here it
    // reads 0x0400, or 1024.
    small_blocks[16 * 2048 + 129] = 4;
    const fs::path small_blocks_iso = dir.write("blocks.iso", small_blocks);
    std::string gap = disc.raw;
    // Byte 15 is the mode byte of the sector header. With mode 0 sector 17 no longer counts as
    // data, and both disc formats refuse the track.
    gap[(size_t)17 * 2352 + 15] = 0;
    const fs::path gap_bin = dir.write("gap.bin", gap);
    disc_write(dir.path(), "music.bin", disc_audio_track(20, 3));
    const fs::path audio_cue = dir.write("audio.cue", cue_for("music.bin", "AUDIO"));
    // lost.bin is never written, so the sheet itself exists and its image does not.
    const fs::path missing_bin_cue = dir.write("lost.cue", cue_for("lost.bin", "MODE2/2352"));
    const fs::path file = dir.write("file.bin", std::string(101, 'x'));
    // 60 bytes are whole words but below the minimum of 64; the 66 of the next file are above it
    // but leave 2 bytes over.
    const fs::path rom60 = dir.write("rom60.z64", "\x80\x37\x12\x40" + std::string(56, 'r'));
    const fs::path rom66 = dir.write("rom66.z64", "\x80\x37\x12\x40" + std::string(62, 'r'));
    const fs::path rom_huge = dir.write("huge.z64", "\x80\x37\x12\x40");
    fs::resize_file(rom_huge, 67108868);  // sparse: one word past the largest cartridge
    // The smallest size allowed, with zeros where the order marker belongs, so the size checks
    // pass and the byte order is what fails.
    const fs::path rom_odd = dir.write("odd.z64", std::string(64, '\0'));
    const std::string raw_needed = "donor requires raw Mode-2 sectors (BIN/CUE or raw ISO); cooked ISO loses XA media";

    // The limits are tested as pairs. 450000 * 2336 is 1051200000, which passes the limit and
    // fails later against the real track, while one byte more is refused at once. 536870912, which
    // is 512 MiB, does the same for "file".
    const std::vector<Refusal> refusals = {
        {"size zero", disc.bin, "psx-mode2", 0, sha, "invalid donor size or SHA-256"},
        {"mode2 above 450000 sectors", disc.bin, "psx-mode2", 1051200001, sha, "invalid donor size or SHA-256"},
        {"mode2 at 450000 sectors", disc.bin, "psx-mode2", 1051200000, sha,
         "Mode-2 donor data-track size does not match"},
        {"file above 512 MiB", file, "file", 536870913, sha, "invalid donor size or SHA-256"},
        {"file at 512 MiB", file, "file", 536870912, sha, "donor file size does not match"},
        {"upper-case hash", file, "file", 101, std::string(64, 'A'), "invalid donor size or SHA-256"},
        {"short hash", file, "file", 101, std::string(63, 'a'), "invalid donor size or SHA-256"},
        {"unknown format", file, "zip", 101, sha, "unsupported donor media format"},
        {"mode2 missing", dir.path() / "none.bin", "psx-mode2", mode2_size, sha, "cannot open Mode-2 donor disc"},
        {"mode2 cue of a missing file", missing_bin_cue, "psx-mode2", mode2_size, sha, "cannot open Mode-2 donor disc"},
        {"mode2 wrong size", disc.bin, "psx-mode2", mode2_size - 2336, sha,
         "Mode-2 donor data-track size does not match"},
        {"mode2 of 16 sectors", sixteen, "psx-mode2", 16 * 2336, sha, "Mode-2 donor data-track size does not match"},
        {"mode2 audio track 1", audio_cue, "psx-mode2", 20 * 2336, sha, "Mode-2 donor data-track size does not match"},
        {"mode2 cooked image", disc.iso, "psx-mode2", mode2_size, sha, raw_needed},
        {"mode2 subheader copies differ", split_bin, "psx-mode2", mode2_size, sha, raw_needed},
        {"mode2 gap in the track", gap_bin, "psx-mode2", mode2_size, sha, raw_needed},
        {"mode2 volume shorter than the track", long_track, "psx-mode2", mode2_size + 2336, sha,
         "Mode-2 donor has an invalid ISO9660 volume"},
        {"mode2 wrong hash", disc.bin, "psx-mode2", mode2_size, sha, "donor SHA-256 does not match"},
        {"disc missing", dir.path() / "none.iso", "psx-disc", user_size, sha, "cannot open donor disc"},
        {"disc without a volume", not_iso_path, "psx-disc", user_size, sha,
         "donor disc is not a 2048-byte ISO9660 volume"},
        {"disc of 1024-byte blocks", small_blocks_iso, "psx-disc", user_size, sha,
         "donor disc is not a 2048-byte ISO9660 volume"},
        {"disc of 16 sectors", sixteen_iso, "psx-disc", 16 * 2048, sha, "cannot read donor volume sector"},
        {"disc of 1000 sectors on a 1001-sector track", thousand_iso, "psx-disc", 1001 * 2048, sha,
         "donor data-track size does not match"},
        {"disc wrong size", disc.iso, "psx-disc", user_size + 2048, sha, "donor data-track size does not match"},
        {"disc gap in the track", gap_bin, "psx-disc", user_size, sha, "donor volume contains a non-data sector"},
        {"disc wrong hash", disc.chd, "psx-disc", user_size, sha, "donor SHA-256 does not match"},
        {"file one byte longer", file, "file", 100, sha, "donor file size does not match"},
        {"file missing", dir.path() / "none", "file", 100, sha, "filesystem error: cannot get file size..."},
        {"file wrong hash", file, "file", 101, sha, "donor SHA-256 does not match"},
        {"rom below 64 bytes", rom60, "n64-rom", 60, sha, "invalid N64 ROM size"},
        {"rom not whole words", rom66, "n64-rom", 66, sha, "invalid N64 ROM size"},
        {"rom above 64 MiB", rom_huge, "n64-rom", 67108868, sha, "invalid N64 ROM size"},
        {"rom size on disk differs", rom66, "n64-rom", 64, sha, "donor file size does not match"},
        {"rom of unknown order", rom_odd, "n64-rom", 64, sha, "unrecognized N64 ROM byte order"},
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.name);
        // Starts with three bytes in it, so the check below shows that a refused load resets the
        // pointer and does not merely leave it alone.
        Bytes out = std::make_shared<const std::vector<uint8_t>>(3, 0);
        std::string error;
        EXPECT_FALSE(load_mod_media(r.file, r.format, r.size, r.sha256, out, &error));
        EXPECT_FALSE(out);
        // The length test comes first because size() is unsigned, and subtracting 3 from a shorter
        // message would wrap round.
        if (r.message.size() > 3 && r.message.compare(r.message.size() - 3, 3, "...") == 0)
            EXPECT_EQ(error.rfind(r.message.substr(0, r.message.size() - 3), 0), 0u) << error;
        else
            EXPECT_EQ(error, r.message);
    }
    Bytes out;
    // A null error pointer is accepted, and the failure is then told by the return value alone.
    EXPECT_FALSE(load_mod_media(file, "file", 100, sha, out, nullptr));
}

}  // namespace
