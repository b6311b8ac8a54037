// The patch appliers against the fixtures of rom_patch_fixtures.py: the table of good and
// refused patches through every applier it names, every byte of a BPS patch flipped, the
// failure contract (out-parameters untouched, source unchanged, nothing allocated for a result
// above the cap) and a result of exactly the cap.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ips_patch.h"
#include "psx_test_tempdir.h"
#include "rom_patch_alloc.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Applier = int (*)(const unsigned char *, uint64_t, const unsigned char *, uint64_t, unsigned char **,
                        uint64_t *);

// The copy into unsigned char makes bytes of 0x80 and above compare as 128 to 255, whatever the
// sign of plain char.
Bytes read_bytes(const std::filesystem::path &path) {
    const std::string s = psx_test_read_file(path);
    return Bytes(s.begin(), s.end());
}

// The fixtures, made once for the program.
class RomPatch : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The single quotes keep a path with spaces one
    // shell word, so neither path may itself hold a single quote. A non-zero status from the shell
    // or the script fails the assertion, with the command as its message.
    static void SetUpTestSuite() {
        s_dir = std::make_unique<PsxTempDir>();
        const std::string command =
            std::string("python3 '") + ROM_PATCH_FIXTURES_PY + "' cases '" + s_dir->path().string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    static void TearDownTestSuite() { s_dir.reset(); }
    static std::filesystem::path at(const std::string &name) { return s_dir->path() / name; }

    static std::unique_ptr<PsxTempDir> s_dir;
};
std::unique_ptr<PsxTempDir> RomPatch::s_dir;

// image is filled only when result is 1, so after any other result it stays empty and tells
// nothing about the applier.
struct Outcome {
    int result;
    Bytes image;
    bool untouched;   // out-parameters as they were (a refusal must leave them)
    bool source_kept;
};

// An empty vector is passed as a null pointer with length 0, so the appliers meet that pair and
// not a library-dependent pointer.
Outcome apply(Applier fn, const Bytes &source, const Bytes &patch) {
    const Bytes before = source;
    unsigned char sentinel = 0;
    // The out-pointer starts at a local variable, an address no allocator can return. An applier
    // that writes it before refusing is caught this way, even if it writes null.
    unsigned char *out = &sentinel;
    uint64_t out_len = 0xDEADBEEF;
    Outcome o;
    o.result = fn(source.empty() ? nullptr : source.data(), source.size(), patch.empty() ? nullptr : patch.data(),
                  patch.size(), &out, &out_len);
    o.untouched = out == &sentinel && out_len == 0xDEADBEEF;
    o.source_kept = source == before;
    // On 1 the image belongs to the caller and is released with free. After a refusal out should
    // still point at the stack sentinel, which must not be freed.
    if (o.result == 1) {
        o.image.assign(out, out + out_len);
        std::free(out);
    }
    return o;
}

// Any name other than "rom" and "ips" selects bps_apply, so a further applier needs its own line
// here as well as in the table.
Applier applier(const std::string &name) {
    if (name == "rom") return rom_patch_apply;
    if (name == "ips") return ips_apply;
    return bps_apply;
}

TEST_F(RomPatch, TableOfGoodAndRefusedPatches) {
    std::ifstream list(at("cases.txt"));
    std::string line;
    int rows = 0;
    // A row holds a case name, a comma-separated list of appliers and the expected format as a
    // number. The list "rom,bps" runs the case twice, through rom_patch_apply and then bps_apply.
    while (std::getline(list, line)) {
        std::istringstream words(line);
        std::string name, appliers, detect;
        words >> name >> appliers >> detect;
        SCOPED_TRACE(name);
        const Bytes source = read_bytes(at(name + ".src")), patch = read_bytes(at(name + ".patch"));
        // The presence of the .want file is what marks a patch as good. A case without one is
        // expected to be refused by all the appliers its row names.
        const bool good = std::filesystem::exists(at(name + ".want"));
        const Bytes want = good ? read_bytes(at(name + ".want")) : Bytes();
        EXPECT_EQ(ips_detect_format(patch.data(), patch.size()), std::stoi(detect));
        std::istringstream names(appliers);
        for (std::string fn; std::getline(names, fn, ',');) {
            SCOPED_TRACE(fn);
            // This call drops the counts left by earlier cases, so those read after apply() belong
            // to this applier and this patch alone.
            rom_patch_alloc_counts_for_test(1);
            const Outcome o = apply(applier(fn), source, patch);
            EXPECT_TRUE(o.source_kept);
            if (good) {
                // This one is fatal because without a result of 1 the image is empty and the
                // comparisons below would mean nothing.
                ASSERT_EQ(o.result, 1);
                EXPECT_EQ(o.image.size(), want.size());
                EXPECT_TRUE(o.image == want);
            } else {
                EXPECT_EQ(o.result, 0);
                EXPECT_TRUE(o.untouched);
            }
            const RomPatchAllocCounts counts = rom_patch_alloc_counts_for_test(1);
            EXPECT_LE(counts.largest, ROM_PATCH_MAX_OUTPUT);
            // With a start position of 0, rfind can match only at the front, so this is a prefix
            // test. A patch that applies must not be listed under a cap_ name, since it would have
            // to allocate its result.
            if (name.rfind("cap_", 0) == 0) {
                EXPECT_EQ(counts.calls, 0u) << "refused before allocating";
            }
        }
        rows++;
    }
    // If cases.txt can't be opened, the loop runs zero times and nothing above fails, so the row
    // count has to catch it.
    EXPECT_GT(rows, 0) << "no fixtures were made";
}

TEST_F(RomPatch, AnyFlippedByteOfABpsPatchIsRefused) {
    const Bytes source = read_bytes(at("bps_good.src"));
    Bytes patch = read_bytes(at("bps_good.patch"));
    // The undamaged patch must apply first, or the refusals in the loop would say nothing about
    // the flipped byte.
    ASSERT_EQ(apply(rom_patch_apply, source, patch).result, 1);
    for (size_t i = 0; i < patch.size(); i++) {
        // XOR with a non-zero mask changes any byte, and the same XOR after the checks restores
        // it: 0x42 becomes 0x18 and then 0x42 again. A round therefore tests exactly one damaged
        // byte.
        patch[i] ^= 0x5A;
        const Outcome o = apply(rom_patch_apply, source, patch);
        EXPECT_EQ(o.result, 0) << "byte " << i;
        EXPECT_TRUE(o.untouched) << "byte " << i;
        patch[i] ^= 0x5A;
    }
}

TEST_F(RomPatch, MissingArgumentsAreRefused) {
    for (const char *name : {"ips_record_in_place", "bps_good"}) {
        SCOPED_TRACE(name);
        const Bytes patch = read_bytes(at(std::string(name) + ".patch"));
        const Bytes src = read_bytes(at(std::string(name) + ".src"));
        // Both patches go through all three appliers, including one of the other format. That does
        // no harm here, because a refusal is expected in all of these calls.
        for (Applier fn : {rom_patch_apply, ips_apply, bps_apply}) {
            unsigned char *out = nullptr;
            uint64_t out_len = 7;
            EXPECT_EQ(fn(src.data(), src.size(), patch.data(), patch.size(), nullptr, &out_len), 0);
            EXPECT_EQ(fn(src.data(), src.size(), patch.data(), patch.size(), &out, nullptr), 0);
            // The pointer is null while the length keeps its real value, so the refusal must come
            // from checking the pointer.
            EXPECT_EQ(fn(nullptr, src.size(), patch.data(), patch.size(), &out, &out_len), 0);
            EXPECT_EQ(fn(src.data(), src.size(), nullptr, patch.size(), &out, &out_len), 0);
            // The calls share out and out_len, so this one pair of checks covers them all.
            EXPECT_EQ(out, nullptr);
            EXPECT_EQ(out_len, 7u);
        }
    }
    EXPECT_EQ(ips_detect_format(nullptr, 8), ROM_PATCH_UNKNOWN);
    // "PATC" is one byte short of the IPS magic "PATCH", so a partial match must not count as the
    // format.
    EXPECT_EQ(ips_detect_format(reinterpret_cast<const unsigned char *>("PATC"), 4), ROM_PATCH_UNKNOWN);
}

// Bytes of memory the system can still hand out, from /proc/meminfo.
uint64_t available_memory() {
    std::ifstream info("/proc/meminfo");
    std::string key;
    uint64_t kib = 0;
    while (info >> key) {
        // The number is read only after its key has matched. The file gives KiB, and the shift by
        // 10 turns that into bytes.
        if (key == "MemAvailable:" && info >> kib) return kib << 10;
        info.ignore(1 << 10, '\n');
    }
    // Zero stands for "not known" when the file or the field is absent, and it makes the cap test
    // skip.
    return 0;
}

TEST_F(RomPatch, AResultOfExactlyTheCapApplies) {
    if (available_memory() < 3 * ROM_PATCH_MAX_OUTPUT)
        GTEST_SKIP() << "needs 1.5 GiB of free memory for a 512 MiB image; " << (available_memory() >> 20)
                     << " MiB available";
    const Bytes source = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};
    const Bytes patch = read_bytes(at("cap_exact.patch"));
    unsigned char *out = nullptr;
    uint64_t out_len = 0;
    rom_patch_alloc_counts_for_test(1);
    ASSERT_EQ(rom_patch_apply(source.data(), source.size(), patch.data(), patch.size(), &out, &out_len), 1);
    const RomPatchAllocCounts counts = rom_patch_alloc_counts_for_test(1);
    EXPECT_EQ(out_len, ROM_PATCH_MAX_OUTPUT);
    // One allocation of exactly the final size shows that the buffer is not grown in steps, which
    // would need more calls or a larger block.
    EXPECT_EQ(counts.calls, 1u);
    EXPECT_EQ(counts.largest, ROM_PATCH_MAX_OUTPUT);
    EXPECT_EQ(std::memcmp(out, source.data(), source.size()), 0);
    // The expected image is the 8 source bytes, then zeros, then 0x100 bytes of 7 that end at the
    // cap. For 512 MiB (0x20000000) that run starts at 0x1FFFFF00. Reading both sides of the
    // borders avoids building a second image of that size.
    EXPECT_EQ(out[8], 0);
    EXPECT_EQ(out[ROM_PATCH_MAX_OUTPUT - 0x101], 0);
    EXPECT_EQ(out[ROM_PATCH_MAX_OUTPUT - 0x100], 7);
    EXPECT_EQ(out[ROM_PATCH_MAX_OUTPUT - 1], 7);
    std::free(out);
}

}  // namespace
