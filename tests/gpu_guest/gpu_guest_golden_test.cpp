// Guest programs built from source draw through the GPU ports and DMA channel 2; the VRAM that
// psxrun writes as PNG must match the golden image pixel for pixel, and the transfer program's
// read-backs must match what it wrote.
//
// To regenerate the golden images after an intended change, run the test with
// PSX_UPDATE_GOLDEN=1 (it writes tests/gpu_guest/golden/<program>.png), look at them, and
// commit them with the change.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <stb/stb_image.h>

#include "psx_test_tempdir.h"

// Starts psxrun as a child process on a guest program and judges the run by its exit status, its
// output text and, for two of the programs, a PNG of VRAM. run_psxrun does the spawning,
// result_words turns the RAM dump on stdout into 32-bit words, and run_and_compare adds the pixel
// comparison for the tests that have a golden image. The result block opens with a marker, a pass
// word and a count, so the values the tests look at start at word 3.
extern char **environ;

namespace {

// The status is the child's exit code, or -1 when it could not be spawned or did not exit
// normally, for example when a signal ended it.
struct Run {
    int status;
    std::string out, err;
};

Run run_psxrun(std::vector<std::string> args) {
    args.insert(args.begin(), PSXRUN_BIN);
    std::vector<char *> argv;
    // The argv pointers refer to the strings' own buffers, so args must not change from here until
    // the spawn is done; that is why the program path is inserted first.
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    PsxTempDir dir;
    const std::string out = (dir.path() / "out").string(), err = (dir.path() / "err").string();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Output goes to files instead of pipes, so the child can't block on a full pipe while the
    // parent sits in waitpid, and both streams can be read after it has ended.
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    Run r{-1, "", ""};
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) {
        int st = 0;
        waitpid(pid, &st, 0);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    posix_spawn_file_actions_destroy(&fa);
    r.out = psx_test_read_file(out);
    r.err = psx_test_read_file(err);
    return r;
}

struct Image {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
};

bool load(const std::string &path, Image *img) {
    int n = 0;
    // The last argument makes stb_image deliver three bytes per pixel whatever the file holds; n
    // receives the file's own channel count and is not used.
    unsigned char *px = stbi_load(path.c_str(), &img->w, &img->h, &n, 3);
    if (!px) return false;
    img->rgb.assign(px, px + (size_t)img->w * img->h * 3);
    stbi_image_free(px);
    return true;
}

// Words of the kit's result block from psxrun's --ram dump ("addr: b0 b1 ..." lines).
std::vector<uint32_t> result_words(const std::string &dump) {
    std::vector<uint8_t> bytes;
    std::istringstream in(dump);
    std::string line;
    while (std::getline(in, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::istringstream hex(line.substr(colon + 1));
        unsigned b;
        while (hex >> std::hex >> b) bytes.push_back((uint8_t)b);
    }
    std::vector<uint32_t> words;
    // Four bytes make a word, lowest address in the low byte: 78 56 34 12 gives 0x12345678. One to
    // three bytes left over at the end are dropped. The cast on the fourth byte keeps a value of
    // 0x80 or more from being shifted into the sign bit of an int.
    for (size_t i = 0; i + 3 < bytes.size(); i += 4)
        words.push_back(bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 | (uint32_t)bytes[i + 3] << 24);
    return words;
}

// Runs the program, compares its VRAM with the golden image; returns the result block.
std::vector<uint32_t> run_and_compare(const std::string &program) {
    PsxTempDir dir;
    const std::string png = (dir.path() / "vram.png").string();
    Run r = run_psxrun({"--exe", std::string(PSX_GUEST_GPU_DIR) + "/" + program + ".exe", "--frames", "10",
                        "--png-vram", png, "--ram", "0x80100000:256"});
    // The checks in this function are EXPECT, because the ASSERT macros return without a value and
    // can't be used in a function that returns one.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("guest exited with code 0"), std::string::npos) << r.err;
    const std::string golden = std::string(PSX_GOLDEN_DIR) + "/" + program + ".png";
    const char *update = getenv("PSX_UPDATE_GOLDEN");
    // The copy comes before the images are loaded, so the comparison below then sees the new
    // golden image and matches; the added failure keeps an update run from passing as a normal
    // one. Values other than exactly 1 leave the golden image alone.
    if (update && std::string(update) == "1") {
        std::filesystem::copy_file(png, golden, std::filesystem::copy_options::overwrite_existing);
        ADD_FAILURE() << "golden image rewritten: " << golden << " (look at it before committing)";
    }
    Image got, want;
    EXPECT_TRUE(load(png, &got)) << png;
    EXPECT_TRUE(load(golden, &want)) << golden << " (PSX_UPDATE_GOLDEN=1 creates it)";
    EXPECT_EQ(got.w, 1024);
    EXPECT_EQ(got.h, 512);
    // Equal sizes are needed before one index can walk both buffers, and an empty buffer means
    // that the PNG did not load.
    if (got.w == want.w && got.h == want.h && !got.rgb.empty()) {
        int bad = 0, first = -1;
        // Steps one pixel of three bytes at a time. At i = 6150 the pixel number is 2050, which
        // the message reports as x 2, y 2 for rows of 1024.
        for (size_t i = 0; i < got.rgb.size(); i += 3)
            if (got.rgb[i] != want.rgb[i] || got.rgb[i + 1] != want.rgb[i + 1] || got.rgb[i + 2] != want.rgb[i + 2]) {
                if (first < 0) first = (int)(i / 3);
                bad++;
            }
        EXPECT_EQ(bad, 0) << program << ": first differing pixel at x " << first % 1024 << ", y " << first / 1024;
    } else {
        ADD_FAILURE() << "image sizes differ";
    }
    return result_words(r.out);
}

TEST(GpuGuest, DrawingProgramMatchesGolden) {
    std::vector<uint32_t> res = run_and_compare("gpu_draw");
    ASSERT_GE(res.size(), 4u);
    EXPECT_EQ(res[0], 0x5345524Bu);
    EXPECT_EQ(res[1], 1u) << "pass: every probed pixel held its colour";
    // The count covers words 3 to 15: the number of wrong pixels in word 3, then the twelve pixels
    // in 4 to 15. Colours have red in the low five bits, so 0x7C00 is full blue and 0x83E0 is full
    // green with bit 15 set.
    ASSERT_EQ(res[2], 13u) << "the count of wrong pixels and the twelve pixels read";
    EXPECT_EQ(res[3], 0u) << "probed pixels wrong";
    EXPECT_EQ(res[8], 0x7C00u) << "a triangle over the fill is drawn";
    EXPECT_EQ(res[9], 0x83E0u) << "the mask test keeps the masked green";
    EXPECT_EQ(res[14], 0x30C6u) << "outside the drawing area the fill is left";
}

TEST(GpuGuest, TransferProgramReadsBackWhatItWrote) {
    std::vector<uint32_t> res = run_and_compare("gpu_transfers");
    ASSERT_GE(res.size(), 11u);
    EXPECT_EQ(res[0], 0x5345524Bu);
    EXPECT_EQ(res[1], 1u) << "pass: every read-back matched";
    ASSERT_EQ(res[2], 8u);
    // Packs five bits per channel, red lowest. Two pixels share a word with the first in the low
    // half, so the ramp's 0x7C00 and 0x7402 read back as 0x74027C00.
    auto c15 = [](uint32_t r, uint32_t g, uint32_t b) { return r | g << 5 | b << 10; };
    // Per read-back: wrong pixels, then the first word read.
    EXPECT_EQ(res[3], 0u);
    EXPECT_EQ(res[4], c15(0, 0, 31) | c15(2, 0, 29) << 16) << "ramp at (16, 16)";
    EXPECT_EQ(res[5], 0u);
    EXPECT_EQ(res[6], res[4]) << "the copy reads like the ramp";
    EXPECT_EQ(res[7], 0u);
    EXPECT_EQ(res[8], c15(31, 0, 0) | c15(31, 3, 0) << 16) << "odd patch";
    EXPECT_EQ(res[9], 0u);
    EXPECT_EQ(res[10], c15(16, 31, 0) | c15(18, 31, 0) << 16) << "strip wrapped to x 0";
}

// Unknown GP0 and GP1 commands are guest input: the run goes on, each is logged once.
TEST(GpuGuest, UnknownCommandsAreLoggedAndTheProgramRunsOn) {
    // The leading :: is needed because a TEST body is a member of a class derived from
    // testing::Test, where plain Run would find that class's member function.
    const ::Run r = run_psxrun({"--exe", std::string(PSX_GUEST_GPU_DIR) + "/gpu_unknown.exe", "--frames", "10", "--ram",
                        "0x80100000:20"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("guest exited with code 0"), std::string::npos) << r.err;
    const std::vector<uint32_t> res = result_words(r.out);
    ASSERT_EQ(res.size(), 5u) << r.out;
    EXPECT_EQ(res[1], 1u) << "pass";
    EXPECT_EQ(res[3], 31u | 16u << 10) << "the fill after the unknown words";
    EXPECT_EQ(res[4], 2u) << "GP1(10h) version";
    for (const char *line : {"GPU GP1 unknown command 0x20 (word 0x20000504) ignored",
                             "GPU GP1 unknown command 0x0B (word 0x0B000000) ignored",
                             "GPU GP0 unknown command 0xF5 (word 0xF5000000) ignored",
                             "GPU GP0 unknown command 0xF0 (word 0xF0000000) ignored"})
        EXPECT_NE(r.err.find(line), std::string::npos) << line << " in\n" << r.err;
}

// GPUSTAT bit 15 follows GP0(E1h) bit 11 only while GP1(09h) allows it; GP1(00h) leaves
// GP1(09h) alone.
TEST(GpuGuest, TextureDisableReachesGpustatOnlyWhenGp1Allows) {
    const ::Run r = run_psxrun({"--exe", std::string(PSX_GUEST_GPU_DIR) + "/gpu_texture_disable.exe", "--frames", "10",
                                "--ram", "0x80100000:52"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<uint32_t> res = result_words(r.out);
    // The 52 bytes asked for are exactly 13 words: three header words and one word for each of the
    // ten cases.
    ASSERT_EQ(res.size(), 13u) << r.out;
    EXPECT_EQ(res[1], 1u) << "pass";
    const uint32_t want[10] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0};
    for (int i = 0; i < 10; i++) EXPECT_EQ(res[3 + i], want[i]) << "case " << i;
    EXPECT_EQ(r.err.find("unknown command 0x09"), std::string::npos) << r.err;
}

}  // namespace
