// Memory cards through the kernel: the sector calls and "bu00:" files of kernel_card (see its
// header) on a card file the emulator creates, a save loaded back by a second run over the
// same file, and a card whose directory holds a frame with a bad checksum (kernel_card_list).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "kernel_test_util.h"
#include "psx_test_tempdir.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kCardSize = 131072;

const char *const kSaveRun =
    "card 1 1 1\n"
    "new card 1 2000\n"
    "write test 1 4\n"
    "info 4 empty slot 100\n"
    "status after 1 11\n"
    "write 1 busy 4 4 wait 1\n"
    "read 1 busy 2 4 same 1\n"
    "header MC 0 0\n"
    "load 1 auto 1\n"
    "create 1 write 1024\n"
    "reread 128 1\n"
    "seek 512 256 1\n"
    "unaligned -1 16 past end -1\n"
    "again -1 11\n"
    "long name -1 16\n"
    "missing -1 2\n"
    "two blocks 256\n"
    "across 256 1\n"
    "list: BESLUS-99999KERNEL/50/8192 TWOBLOCKS/50/16384\n"
    "rename 1 0 11\n"
    "erase 1 0\n"
    "after erase: BESLUS-99999KERNEL/50/8192\n"
    "deleted: RENAMED/a0/16384\n"
    "find mode 1\n"
    "undelete 1\n"
    "undeleted: BESLUS-99999KERNEL/50/8192 RENAMED/50/16384\n"
    "async 1024 1 1\n"
    "format absent 0\n"
    "saved: BESLUS-99999KERNEL/50/8192\n"
    "stop 1\n";

const char *const kLoadRun =
    "card 1 1 1\n"
    "new card 1 2000\n"
    "loaded 1024 1\n"
    "erased 1\n"
    "left:\n"
    "stop 1\n";

// Card files where every sector write is published quickly: tmpfs when the machine has one.
struct CardDir {
    PsxTempDir fallback;
    fs::path dir = access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm") : fallback.path();
    fs::path card = dir / ("kernel-card-" + std::to_string(getpid()) + ".mcd");
    ~CardDir() {
        std::error_code ec;
        fs::remove(card, ec);
    }
};

uint8_t checksum(const std::string &image, size_t frame) {
    uint8_t x = 0;
    for (size_t i = 0; i < 127; i++) x ^= (uint8_t)image[frame * 128 + i];
    return x;
}

TEST(KernelCard, SaveThenLoadThroughBu00) {
    CardDir d;
    const PsxRunOutput save = kernel_psxrun({"--bios", kernel_guest_rom("kernel_card"), "--card1", d.card.string()});
    EXPECT_NE(save.err.find("guest exited with code 0"), std::string::npos) << save.err;
    EXPECT_EQ(save.out, kSaveRun);

    const std::string image = psx_test_read_file(d.card);
    ASSERT_EQ(image.size(), kCardSize);
    EXPECT_EQ(image.substr(128 + 10, 18), "BESLUS-99999KERNEL") << "the save's frame is block 1's";
    EXPECT_EQ((uint8_t)image[128], 0x51);
    EXPECT_EQ((uint8_t)image[128 + 127], checksum(image, 1));
    for (size_t i = 0; i < 1024; i++)
        ASSERT_EQ((uint8_t)image[8192 + i], (uint8_t)(i * 13 + (i >> 7))) << "save byte " << i;

    const PsxRunOutput load = kernel_psxrun({"--bios", kernel_guest_rom("kernel_card"), "--card1", d.card.string()});
    EXPECT_EQ(load.out, kLoadRun);
}

// A frame whose checksum does not match is neither listed nor taken for a new file, and it is
// left as it was.
TEST(KernelCard, AFrameWithABadChecksumIsLeftAlone) {
    CardDir d;
    std::string image(kCardSize, '\0');
    auto frame = [&](size_t i, uint32_t state, const char *name, bool good) {
        std::string f(128, '\0');
        for (int k = 0; k < 4; k++) f[k] = (char)(state >> (8 * k));
        if (name) {
            f[5] = 0x20;   // 8192 bytes
            std::memcpy(&f[10], name, std::strlen(name));
        }
        f[8] = f[9] = (char)0xFF;
        image.replace(i * 128, 128, f);
        image[i * 128 + 127] = (char)(checksum(image, i) ^ (good ? 0 : 0x5A));
    };
    image[0] = 'M';
    image[1] = 'C';
    image[127] = (char)checksum(image, 0);
    frame(1, 0x51, "BROKEN", false);
    frame(2, 0x51, "GOOD", true);
    for (size_t i = 3; i < 16; i++) frame(i, 0xA0, nullptr, true);
    std::FILE *f = std::fopen(d.card.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(image.data(), 1, image.size(), f), image.size());
    std::fclose(f);

    const PsxRunOutput r = kernel_psxrun({"--bios", kernel_guest_rom("kernel_card_list"), "--card1", d.card.string()});
    EXPECT_EQ(r.out, "files: GOOD@128\nnew 1\nfiles: GOOD@128 NEW@192\n") << r.err;
    const std::string after = psx_test_read_file(d.card);
    ASSERT_EQ(after.size(), kCardSize);
    EXPECT_EQ(after.substr(128, 128), image.substr(128, 128)) << "the broken frame is untouched";
}

}  // namespace
