/*
 * Builds the donor disc the media tests share: genisoimage writes one volume, and the raw, CHD and
 * cue sheet variants, the expected bytes and their hashes are derived from it. The order of steps
 * matters, because each copy reads what an earlier step wrote. The finished set sits in a
 * function-local static, whose temporary folder lives as long as the paths handed out.
 */
#include "mod_media_fixtures.h"

#include <stdexcept>

#include "disc_fixtures.h"
#include "mod_package_fixtures.h"
#include "psx_test_tempdir.h"

namespace {

struct DonorDiscFiles {
    PsxTempDir dir;
    ModTestDonorDisc disc;

    DonorDiscFiles() {
        disc.iso = disc_make_iso_files(dir.path(), "donor.iso",
                                       {{"DIR/FILE.BIN", std::string(3000, 'F')},
                                        {"DIR/SUB/NESTED.TXT", "nested text\n"},
                                        {"TOP.DAT", std::string(5000, 'T')}});
        if (disc.iso.empty()) throw std::runtime_error("genisoimage failed");
        disc.cooked = psx_test_read_file(disc.iso);
        disc.sectors = (uint32_t)(disc.cooked.size() / 2048);
        disc.raw = disc_cooked_to_form1(disc.cooked);
        disc.bin = disc_write(dir.path(), "donor.bin", disc.raw);
        disc.cue = disc_write(dir.path(), "donor.cue",
                              "FILE \"donor.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
        // chdman follows the cue sheet to donor.bin, so both must be on disk by now.
        disc.chd = disc_make_chd(disc.cue, "cdzl");
        if (disc.chd.empty()) throw std::runtime_error("chdman failed");
        disc_write(dir.path(), "music.bin", disc_audio_track(300, 7));
        disc.with_audio_cue = disc_write(dir.path(), "with_audio.cue",
                                         "FILE \"donor.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                                         "FILE \"music.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n"
                                         "    INDEX 01 00:02:00\n");
        disc.bodies = mod_test_mode2_bodies(disc.raw);
        disc.user_sha256 = mod_test_sha256_of_file(disc.iso);
        disc.mode2_sha256 = mod_test_sha256_of_file(disc_write(dir.path(), "bodies.bin", disc.bodies));
    }
};

}  // namespace

const ModTestDonorDisc &mod_test_donor_disc() {
    static const DonorDiscFiles files;
    return files.disc;
}

std::string mod_test_mode2_bodies(const std::string &raw) {
    std::string bodies;
    // A tail shorter than 2352 bytes is dropped. For the second sector at is 2352, and bytes 2368
    // to 4703 are kept.
    for (size_t at = 0; at + 2352 <= raw.size(); at += 2352) bodies.append(raw, at + 16, 2336);
    return bodies;
}

std::string mod_test_sha256_of_bytes(const std::string &bytes) {
    PsxTempDir dir;
    return mod_test_sha256_of_file(dir.write("bytes.bin", bytes));
}
