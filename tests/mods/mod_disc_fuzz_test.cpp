// Bounded-time fuzz of the mods' disc lookups: mutated ISO 9660 descriptors and directories, and
// mutated cue sheets, through the path lookup, the file reads and the raw image of a sheet. Any
// answer is fine; the sanitized build reports what goes out of bounds.
#include <string>

#include "disc_fixtures.h"
#include "iso_reader.h"
#include "mod_disc_digests.h"
#include "mod_disc_fixture.h"
#include "mod_runtime_disc.h"
#include "psx_test_fuzz.h"

using namespace PSXZorvekV4;

namespace {

constexpr double kSeconds = 3.0;

// Overwrites `edits` bytes at random places in [lo, hi) and keeps the length. Places may repeat,
// and a byte may be replaced by itself, so fewer bytes can really change.
void mutate(std::string &b, PsxFuzzRng &r, size_t lo, size_t hi, int edits) {
    static const uint8_t special[] = {0x00, 0x01, 0x02, 0x21, 0x22, 0x3B, 0x7F, 0x80, 0xFF};
    // Small images may end before `hi`; clipping keeps the index inside the string, and the next
    // check keeps below() from getting a zero range.
    hi = std::min(hi, b.size());
    if (lo >= hi) return;
    for (int e = 0; e < edits; e++) {
        const size_t at = lo + r.below((uint32_t)(hi - lo));
        // About half the edits draw from the table, the rest take any byte.
        b[at] = (r.next() & 1) ? (char)special[r.below(sizeof special)] : (char)r.next();
    }
}

}  // namespace

TEST_F(ModDiscTest, FuzzDirectoriesThroughTheLookups) {
    const ModDiscImages img = mod_disc_make_images(dir.path(), {{"DATA/A.BIN", std::string(3000, 'a')},
                                                                 {"DATA/SUB/B.BIN", std::string(10, 'b')},
                                                                 {"C.TXT", "c"}});
    ASSERT_FALSE(img.iso.empty()) << "genisoimage missing";
    install({});
    PsxFuzzRng rng{0x5eedf00dULL};
    const char *paths[] = {"DATA/A.BIN", "data\\sub\\b.bin", "C.TXT", "DATA/SUB", "X/Y/Z"};
    psx_fuzz_for_a_while(kSeconds, 20000, [&](int) {
        // Each round starts from the stock image, so damage does not pile up until nothing opens.
        std::string bytes = img.cooked;
        // The descriptor's root record, then the directory sectors after it.
        mutate(bytes, rng, 16 * 2048 + 156, 16 * 2048 + 190, (int)rng.below(3));
        // Sectors 18 to 25 get one to eight edits, while the root record above gets none to two.
        mutate(bytes, rng, 18 * 2048, 26 * 2048, 1 + (int)rng.below(8));
        const std::filesystem::path image = dir.write("fuzz.iso", bytes);
        mod_runtime_set_measured_disc_path(image);
        PS1::ISOReader reader;
        if (!reader.Open(image.string())) return;
        for (const char *p : paths) {
            uint32_t lba = 0, size = 0;
            bool d = false;
            uint64_t record = 0;
            find_effective_file(reader, p, lba, size, d, &record);
            uint32_t got = 0;
            // The call without a buffer asks for the size. A damaged record can claim a huge file,
            // so sizes above 1 MiB are not allocated or read.
            if (psx_mod_read_disc_file(p, nullptr, 0, &got) && got <= (1u << 20)) {
                std::vector<uint8_t> buf(got);
                psx_mod_read_disc_file(p, buf.data(), got, &got);
            }
        }
    });
}

TEST_F(ModDiscTest, FuzzCueSheets) {
    const ModDiscImages img = mod_disc_make_images(dir.path(), {{"A.BIN", "a"}});
    ASSERT_FALSE(img.iso.empty()) << "genisoimage missing";
    const std::string sheet =
        "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
        "FILE \"game.bin\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n";
    PsxFuzzRng rng{0xc0ffeeULL};
    psx_fuzz_for_a_while(kSeconds, 20000, [&](int) {
        std::string text = sheet;
        mutate(text, rng, 0, text.size(), 1 + (int)rng.below(6));
        // About one round in four also cuts the sheet, possibly in the middle of a line.
        if (rng.below(4) == 0) text.resize(rng.below((uint32_t)text.size()));
        // The sheet sits beside game.bin, so an undamaged FILE line still finds its image.
        const std::filesystem::path cue = dir.write("fuzz.cue", text);
        std::string error, sha;
        raw_image_path(cue, &error);
        sha256_disc_range(cue, ModPatchTarget::disc_user, rng.below(40000), rng.below(5000), sha, &error);
        // The file read below takes its disc from this path, not from an argument.
        mod_runtime_set_measured_disc_path(cue);
        std::vector<uint8_t> out;
        uint32_t lba = 0, size = 0;
        mod_runtime_read_disc_file_sectors("A.BIN", 0, out, lba, size, &error);
    });
}
