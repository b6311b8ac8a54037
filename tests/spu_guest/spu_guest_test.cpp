// Kit programs drive the SPU through the real bus and DMA channel 4 under psxrun: register and
// sound-RAM read-backs, the IRQ from a playing loop, and a 24-voice tune whose WAV output must
// match a committed checksum, sample by sample or in large passes alike.
//
// To regenerate the checksum after an intended change, run the test with PSX_UPDATE_GOLDEN=1
// (it writes tests/spu_guest/golden/spu_tune.txt and leaves the WAV in the working folder),
// listen to the WAV, and commit the checksum.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "crc32.h"
#include "spu/spu_dma_late.h"
#include "psx_test_psxrun.h"
#include "psx_test_tempdir.h"

namespace {

const std::string kGuest = PSX_GUEST_SPU_DIR;

PsxRunOutput psxrun(const std::vector<std::string> &args) { return psx_test_psxrun(PSXRUN_BIN, args); }

// Words of the result block from psxrun's --ram dump.
std::vector<uint32_t> result_words(const std::string &out, size_t words) {
    const std::vector<uint8_t> b = psx_test_ram_dump(out, 0x80100000, 4 * words);
    std::vector<uint32_t> w;
    for (size_t i = 0; i + 3 < b.size(); i += 4) w.push_back(b[i] | b[i + 1] << 8 | b[i + 2] << 16 | (uint32_t)b[i + 3] << 24);
    return w;
}

TEST(SpuGuest, RegistersDmaAndIrqThroughTheBus) {
    PsxRunOutput r = psxrun({"--exe", kGuest + "/spu_regs.exe", "--frames", "200", "--ram", "0x80100000:80"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("guest exited with code 0"), std::string::npos) << r.err;
    std::vector<uint32_t> w = result_words(r.out, 20);
    ASSERT_GE(w.size(), 19u);
    EXPECT_EQ(w[0], 0x5345524Bu);
    EXPECT_EQ(w[1], 1u) << "pass";
    ASSERT_EQ(w[2], 16u);
    const uint32_t *v = &w[3];
    EXPECT_EQ(v[0], 3u) << "ENDX: both voices reached an end block";
    EXPECT_EQ(v[1], 0u) << "the one-shot voice released to 0";
    EXPECT_EQ(v[2], 0x3FFFu) << "the looping voice holds its sustain (one decay step from 0x7FFF)";
    EXPECT_EQ(v[3], 0x1010u >> 3) << "repeat register written back by the loop-start block";
    EXPECT_EQ(v[4], 0u) << "SPUSTAT before the IRQ";
    EXPECT_EQ(v[5], 1u) << "I_STAT bit 9";
    EXPECT_EQ(v[6], 0x40u) << "SPUSTAT bit 6";
    EXPECT_EQ(v[7], 0u) << "acknowledged";
    EXPECT_EQ(v[8], 0u) << "I_STAT bit 9 cleared";
    EXPECT_EQ(v[9], 512u) << "voice 1's capture buffer is full of its output";
    EXPECT_EQ(v[10], 0u) << "voice 3 never played";
    EXPECT_EQ(v[11], 0x77770000u) << "data-port upload read back by DMA";
    EXPECT_EQ(v[12], 0x44440000u) << "DMA upload read back by DMA";
    EXPECT_EQ(v[13], 0u) << "key-off released voice 1";
    EXPECT_EQ(v[14], 0x3FFFu);
    EXPECT_EQ(v[15], 0x4000u) << "mirror of voice 1's left volume";
}

struct Wav {
    uint32_t frames = 0, crc = 0;
    bool ok = false;
};

// Checks the header of psxrun's WAV and digests its samples.
Wav read_wav(const std::string &path) {
    const std::string b = psx_test_read_file(path);
    Wav w;
    if (b.size() < 44 || b.compare(0, 4, "RIFF") || b.compare(8, 8, "WAVEfmt ") || b.compare(36, 4, "data")) return w;
    auto u32 = [&](size_t at) { return (uint32_t)(uint8_t)b[at] | (uint8_t)b[at + 1] << 8 | (uint8_t)b[at + 2] << 16 | (uint32_t)(uint8_t)b[at + 3] << 24; };
    auto u16 = [&](size_t at) { return (uint32_t)(uint8_t)b[at] | (uint8_t)b[at + 1] << 8; };
    if (u16(20) != 1 || u16(22) != 2 || u32(24) != 44100 || u16(34) != 16 || u32(40) != b.size() - 44) return w;
    w.frames = u32(40) / 4;
    w.crc = crc32_compute(b.data() + 44, b.size() - 44);
    w.ok = true;
    return w;
}

// sample_events false runs psxrun with PSX_SPU_SAMPLE_EVENTS=0 (large passes).
Wav run_tune(const PsxTempDir &dir, const char *name, bool sample_events) {
    const std::string wav = (dir.path() / name).string();
    if (!sample_events) setenv("PSX_SPU_SAMPLE_EVENTS", "0", 1);
    PsxRunOutput r = psxrun({"--exe", kGuest + "/spu_tune.exe", "--frames", "60", "--wav", wav});
    unsetenv("PSX_SPU_SAMPLE_EVENTS");
    EXPECT_EQ(r.status, 0) << r.err;
    Wav w = read_wav(wav);
    EXPECT_TRUE(w.ok) << wav;
    return w;
}

TEST(SpuGuest, TuneMatchesItsChecksumInBothRenderingModes) {
    PsxTempDir dir;
    const Wav sampled = run_tune(dir, "sampled.wav", true);
    const Wav passes = run_tune(dir, "passes.wav", false);
    EXPECT_EQ(passes.frames, sampled.frames);
    EXPECT_EQ(passes.crc, sampled.crc) << "sample events and large passes must give the same bytes";
    EXPECT_GT(sampled.frames, 58u * 735);

    const std::string golden = std::string(PSX_GOLDEN_DIR) + "/spu_tune.txt";
    char line[64];
    snprintf(line, sizeof line, "frames %u crc32 %08x\n", sampled.frames, sampled.crc);
    const char *update = getenv("PSX_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        std::ofstream(golden) << line;
        const std::string keep = (std::filesystem::current_path() / "spu_tune.wav").string();
        std::ofstream(keep, std::ios::binary) << psx_test_read_file(dir.path() / "sampled.wav");
        ADD_FAILURE() << "checksum rewritten: " << golden << " (listen to " << keep << ")";
    }
    EXPECT_EQ(psx_test_read_file(golden), std::string(line)) << golden << " (PSX_UPDATE_GOLDEN=1 creates it)";
}

// Left channel samples of psxrun's WAV (16-bit stereo).
std::vector<int16_t> wav_left(const std::string &path) {
    const std::string b = psx_test_read_file(path);
    std::vector<int16_t> left;
    for (size_t at = 44; at + 3 < b.size(); at += 4) left.push_back((int16_t)((uint8_t)b[at] | (uint8_t)b[at + 1] << 8));
    return left;
}

// A sample uploaded by a DMA that the program started before it enabled the channel, played by
// a voice set up and keyed on with word writes: the note sounds at the pitch programmed.
TEST(SpuGuest, SampleUploadedBeforeTheChannelWasEnabledPlaysAtItsPitch) {
    PsxTempDir dir;
    const std::string wav = (dir.path() / "late.wav").string();
    PsxRunOutput r = psxrun({"--exe", kGuest + "/spu_dma_late.exe", "--frames", "80", "--wav", wav});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(read_wav(wav).ok);
    const std::vector<int16_t> left = wav_left(wav);
    size_t start = 0;
    while (start < left.size() && std::abs(left[start]) < 1000) start++;
    ASSERT_LT(start, left.size()) << "silent: the sample never reached sound RAM";
    // The first note: zero crossings over half a second of output, from 50 ms after its start.
    const size_t from = start + 2205, to = from + 44100 / 2;
    ASSERT_LE(to, left.size());
    int crossings = 0, last = 0;
    for (size_t i = from; i < to; i++) {
        const int sign = left[i] > 0 ? 1 : left[i] < 0 ? -1 : 0;
        if (sign && last && sign != last) crossings++;
        if (sign) last = sign;
    }
    const double rate = crossings * 2.0;   // in a second
    const double want = 2.0 * SPU_DMA_LATE_PITCH / 4096.0 * 44100.0 / 28;
    EXPECT_NEAR(rate, want, want * 0.02) << "zero crossings a second, the note's pitch is " << want / 2 << " Hz";
    // The note lasts the sample: 717 blocks of 28 samples at 22050 a second.
    size_t end = left.size();
    while (end > start && std::abs(left[end - 1]) < 1000) end--;
    EXPECT_NEAR((end - start) / 44100.0, SPU_DMA_LATE_BLOCKS * 28.0 / 22050, 0.02);
}

TEST(SpuGuest, WavOptionNeedsAWritablePath) {
    PsxRunOutput r = psxrun({"--exe", kGuest + "/spu_tune.exe", "--frames", "1", "--wav", "/nonexistent-dir/x.wav"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ERROR"), std::string::npos) << r.err;
    PsxRunOutput bad = psxrun({"--exe", kGuest + "/spu_tune.exe", "--wav"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("--wav needs a value"), std::string::npos) << bad.err;
}

}  // namespace
