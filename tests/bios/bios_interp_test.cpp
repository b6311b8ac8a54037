// The interpreted retail back end: which images it takes and the descriptor it gives them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "bios_hle.h"
#include "bios_test_util.h"
#include "crc32.h"
#include "kit_abi.h"
#include "psx_bios_interp.h"
#include "psx_dispatch.h"
#include "psx_hex.h"
#include "psx_kernel.h"
#include "psx_sha256.h"
#include "psx_test_tempdir.h"

static_assert(KIT_ROM_DESC_OFFSET == PSX_BIOS_DESC_OFFSET, "the kit's boot ROM carries the descriptor block");

namespace {

// Writes in host byte order and does no bounds check, so at + 4 must not pass the end of b.
void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }

TEST(BiosInterp, KitRomNamesItsShellAndAnchor) {
    std::vector<uint8_t> rom(524288, 0);
    std::memcpy(&rom[PSX_BIOS_DESC_OFFSET], PSX_BIOS_DESC_MAGIC, 8);
    put32(rom, PSX_BIOS_DESC_SHELL, 0xBFC00300u);
    put32(rom, PSX_BIOS_DESC_DELIVER_RET, 0xBFC00310u);
    // These two words make the 32-bit sum wrap: 0xFFFFFFFF + 3 leaves 2. A wider or saturating
    // word sum would miss the expected value below.
    put32(rom, 0x1000, 0xFFFFFFFFu);
    put32(rom, 0x1004, 3);
    char err[256] = "";
    const PsxBiosBackend *b = psx_bios_interp_from_image(rom.data(), rom.size(), "kit", err, sizeof err);
    ASSERT_NE(b, nullptr) << err;
    EXPECT_STREQ(b->image->image_id, "KITROM");
    // The shell address is stored as a physical one: 0xBFC00300 with its top three bits cleared is
    // 0x1FC00300. The anchor on the next line keeps its virtual form, so the two must not be
    // converted alike.
    EXPECT_EQ(b->image->shell_entry_phys, 0x1FC00300u);
    EXPECT_EQ(b->image->deliver_event_ret, 0xBFC00310u);
    EXPECT_EQ(b->image->size, 524288u);
    EXPECT_EQ(b->image->crc32, crc32_compute(rom.data(), rom.size()));
    // The eight magic bytes count as two ordinary words in the image sum. The rest of the ROM is
    // zero, so the magic, the two descriptor words and the two words at 0x1000 make up the whole
    // total.
    uint32_t magic_sum = 0;
    for (int k = 0; k < 2; k++) {
        uint32_t w;
        std::memcpy(&w, &rom[PSX_BIOS_DESC_OFFSET + 4 * k], 4);
        magic_sum += w;
    }
    EXPECT_EQ(b->image->image_wordsum, magic_sum + 0xBFC00300u + 0xBFC00310u + 0xFFFFFFFFu + 3);
    uint8_t d[32];
    psx_sha256_compute(rom.data(), rom.size(), d);
    EXPECT_EQ(std::string(b->image->sha256), psx_hex_string(d, 32));
    EXPECT_EQ(b->image->bundled, 0);
    EXPECT_EQ(b->dispatch, OpenBIOS_psx_dispatch) << "runs through the fallback interpreter's dispatcher";
    EXPECT_EQ(b->dispatch_call, OpenBIOS_psx_dispatch_call);
    EXPECT_TRUE(psx_bios_backend_usable(b));
    // A second call with identical bytes must return the same pointer, so a caller may compare
    // back ends by address.
    EXPECT_EQ(psx_bios_interp_from_image(rom.data(), rom.size(), "kit", err, sizeof err), b) << "same image, same back end";
}

// Both files are random bytes forced to a chosen CRC, so only the CRC can tell them apart as
// images. The known one gets its own id and a shell entry of 0x30000; the other is still accepted,
// but as RETAIL with a shell entry of 0 and a warning that prints its CRC.
TEST(BiosInterp, KnownAndUnknownRetailImages) {
    PsxTempDir dir;
    auto known = dir.write("scph1001.bin", bios_test_as_string(bios_test_image_with_crc(524288, 0x37157331u, 5)));
    auto unknown = dir.write("mine.bin", bios_test_as_string(bios_test_image_with_crc(524288, 0x0BADF00Du, 6)));
    char err[256] = "";
    const PsxBiosBackend *k = psx_bios_interp_open(known.c_str(), err, sizeof err);
    ASSERT_NE(k, nullptr) << err;
    EXPECT_STREQ(k->image->image_id, "SCPH1001");
    EXPECT_EQ(k->image->shell_entry_phys, 0x30000u);
    EXPECT_EQ(k->image->deliver_event_ret, 0u);

    // Capture starts after the known image was opened, so the warning found below can only come
    // from the unknown one.
    testing::internal::CaptureStderr();
    const PsxBiosBackend *u = psx_bios_interp_open(unknown.c_str(), err, sizeof err);
    std::string log = testing::internal::GetCapturedStderr();
    ASSERT_NE(u, nullptr) << err;
    EXPECT_STREQ(u->image->image_id, "RETAIL");
    EXPECT_EQ(u->image->shell_entry_phys, 0u);
    EXPECT_NE(log.find("WARNING: "), std::string::npos) << log;
    EXPECT_NE(log.find("0BADF00D"), std::string::npos) << log;
}

// The session's log line names what runs the ROM: an unknown image and the built-in kernel run
// interpreted, with call emulation on where the image names its anchor (the kit's boot ROM).
TEST(BiosInterp, BackendNameSaysTheRomIsInterpreted) {
    std::vector<uint8_t> unknown = bios_test_image_with_crc(524288, 0x0BADF00Du, 7);
    std::vector<uint8_t> kit(524288, 0);
    std::memcpy(&kit[PSX_BIOS_DESC_OFFSET], PSX_BIOS_DESC_MAGIC, 8);
    put32(kit, PSX_BIOS_DESC_DELIVER_RET, 0xBFC00310u);
    // The expected name depends on two inputs together: call_hle has to be 1 and the image has to
    // carry an anchor. Only the kit row meets both; the second unknown row asks for call emulation
    // and still reads as LLE.
    struct Case {
        const char *image;
        const uint8_t *bytes;
        int call_hle;
        const char *want;
    } cases[] = {
        {"unknown", unknown.data(), 0, "LLE (interpreted BIOS)"},
        {"unknown", unknown.data(), 1, "LLE (interpreted BIOS)"},   // no anchor: no call emulation
        {"kernel", psx_kernel_rom(), 0, "LLE (interpreted BIOS)"},
        {"kit", kit.data(), 1, "HLE (interpreted LLE fallback)"},
    };
    char err[256] = "";
    testing::internal::CaptureStderr();
    for (const Case &c : cases) {
        const PsxBiosBackend *b = psx_bios_interp_from_image(c.bytes, 524288, c.image, err, sizeof err);
        ASSERT_NE(b, nullptr) << err;
        EXPECT_TRUE(psx_bios_interp_runs(b));
        // Activation switches the shortcuts off, so configuring has to come after it in each
        // round; the other way round the kit row would lose its call emulation.
        ASSERT_EQ(psx_bios_activate(b), 1);
        psx_bios_hle_configure(c.call_hle, 0);
        EXPECT_STREQ(psx_bios_hle_backend_name(), c.want) << c.image << " call_hle " << c.call_hle;
    }
    testing::internal::GetCapturedStderr();
    // The configuration and the registry are process-wide, so both are put back for the tests that
    // follow.
    psx_bios_hle_configure(0, 0);
    EXPECT_FALSE(psx_bios_interp_runs(&OpenBIOS_psx_bios_backend));
    psx_bios_registry_test_reset(nullptr, 0);
}

TEST(BiosInterp, WrongSizeIsRefusedWithoutReading) {
    PsxTempDir dir;
    auto small = dir.write("small.bin", std::string(1000, 'x'));
    auto big = dir.write("big.bin", "");
    // Extending an empty file leaves a hole, so no disk space is used. The size, 1 << 34, does not
    // fit in 32 bits and its low 32 bits are 0, so the message below is right only if the size
    // stays 64-bit throughout.
    ASSERT_EQ(truncate(big.c_str(), 1ll << 34), 0) << "a sparse 16 GiB file";
    struct Case {
        std::string path;
        std::string message;
    };
    // Wrong sizes are reported with the number of bytes found, while an absent file and a
    // directory share the "cannot read" text.
    const Case cases[] = {
        {small.string(), small.string() + " is 1000 bytes; a BIOS image is 524288"},
        {big.string(), big.string() + " is 17179869184 bytes; a BIOS image is 524288"},
        {(dir.path() / "none.bin").string(), "cannot read the BIOS file " + (dir.path() / "none.bin").string()},
        {dir.path().string(), "cannot read the BIOS file " + dir.path().string()},
    };
    for (const Case &c : cases) {
        char err[256] = "";
        EXPECT_EQ(psx_bios_interp_open(c.path.c_str(), err, sizeof err), nullptr);
        EXPECT_EQ(std::string(err), c.message);
    }
    std::string fifo = (dir.path() / "fifo.bin").string();
    std::string fifo_err;
    // Opening a FIFO for reading normally blocks until a writer turns up. The helper returns 0
    // only if the call came back by itself, and -1 if the FIFO could not be made, so the check on
    // waited covers both.
    const int waited = bios_test_fifo_needed_a_writer(fifo, [&] {
        char e[256] = "";
        EXPECT_EQ(psx_bios_interp_open(fifo.c_str(), e, sizeof e), nullptr);
        fifo_err = e;
    });
    EXPECT_EQ(waited, 0) << "a FIFO is refused without waiting for a writer";
    EXPECT_EQ(fifo_err, "cannot read the BIOS file " + fifo);

    char err[256] = "";
    // An image passed in memory goes through the same size rule, with the caller's label in the
    // place of the path.
    uint8_t b[4] = {};
    EXPECT_EQ(psx_bios_interp_from_image(b, sizeof b, "tiny", err, sizeof err), nullptr);
    EXPECT_STREQ(err, "tiny is 4 bytes; a BIOS image is 524288");
}

}  // namespace
