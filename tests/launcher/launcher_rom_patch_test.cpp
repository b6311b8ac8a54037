// ROM patches on a verified cartridge: IPS, IPS32 and BPS patches made here, the cache file's
// name and contents, the refusals, the MSU-1 copy, and a cache write killed midway.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "launcher_fakes.h"
#include "launcher_game_file.h"
#include "launcher_model.h"
#include "launcher_rom_patch.h"
#include "rom_digests.h"

namespace fs = std::filesystem;

namespace {

// Writes the low `width` bytes of the number, highest first: be(0x102, 3) gives 00 01 02.
std::string be(uint32_t v, int width) {
    std::string out;
    for (int i = width - 1; i >= 0; i--) out += (char)(v >> (8 * i));
    return out;
}

// Lowest byte first, the order BPS uses for its checksums. The brace form makes a string of
// exactly four bytes, so zero bytes are kept and do not end it.
std::string le32(uint32_t v) { return std::string{(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)}; }

// Builds a patch with a single record: offset, two-byte length, data, end mark. PATCH uses
// three-byte offsets and IPS32 four. The data needs 1 to 65535 bytes, since a length of zero marks
// a run-length record in this format.
std::string ips(const std::string &magic, uint32_t offset, const std::string &data) {
    const int width = magic == "PATCH" ? 3 : 4;
    return magic + be(offset, width) + be((uint32_t)data.size(), 2) + data + (width == 3 ? "EOF" : "EEOF");
}

// The variable-length number of BPS: seven bits per byte, lowest first, with the top bit set on
// the last byte. 127 becomes FF and 128 becomes 00 80.
std::string bps_number(uint64_t v) {
    std::string out;
    for (;;) {
        const uint8_t x = v & 0x7F;
        v >>= 7;
        if (!v) return out + (char)(0x80 | x);
        out += (char)x;
        // The format takes one off for each further byte, so that a number has a single encoding.
        // Without this step 128 would come out as 00 81, which a BPS reader takes for 256.
        v--;
    }
}

// Target = the head replaced by `head`, then the rest of the source.
std::string bps(const std::string &source, const std::string &head) {
    // `head` must hold at least one byte and be shorter than the source, because both lengths
    // below are stored minus one.
    std::string target = head + source.substr(head.size());
    std::string body = "BPS1" + bps_number(source.size()) + bps_number(target.size()) + bps_number(0);
    // A command packs its length minus one above a two-bit action. Action 1 takes the bytes from
    // the patch: for "HEAD" that is (4 - 1) << 2 | 1 = 13, followed by the four letters.
    body += bps_number((head.size() - 1) << 2 | 1) + head;
    // Action 0 copies from the source at the current output position, so no offset is needed. For
    // the 4096-byte source and "HEAD" the length is 4092, stored as 4091 << 2.
    body += bps_number((source.size() - head.size() - 1) << 2);
    body += le32(zorvekui_crc32_compute(source.data(), source.size()));
    body += le32(zorvekui_crc32_compute(target.data(), target.size()));
    // The last checksum covers everything before it, including the checksums of source and target,
    // so it has to be computed last.
    return body + le32(zorvekui_crc32_compute(body.data(), body.size()));
}

// Describes a small cartridge whose checksum the game info knows, so a model built from it can
// verify. Tests change m_info before they call verified(), because the model is initialised from
// it there.
class RomPatching : public ::testing::Test {
protected:
    void SetUp() override {
        m_rom = std::string(4096, 'r');
        // 13 is odd, so the pattern runs through the 256 byte values before it repeats, and a byte
        // moved by a few places shows up in a comparison.
        for (size_t i = 0; i < m_rom.size(); i++) m_rom[i] = (char)(i * 13);
        m_info.system_name = "SUPER NINTENDO";
        m_info.has_rom_crc32 = 1;
        m_info.rom_crc32 = zorvekui_crc32_compute(m_rom.data(), m_rom.size());
        m_info.rom_patch_offered = 1;
        m_cache = (m_box.dir.path() / "cache").string();
        fs::create_directories(m_cache);
        // The info holds a bare pointer into m_cache, so that string must not change while the
        // info is in use.
        m_info.rom_patch_cache_dir = m_cache.c_str();
    }
    // Writes the ROM under the given name, builds a new model and selects the file. What the
    // initialisation prints to stderr is captured and dropped.
    std::unique_ptr<LauncherModel> verified(const std::string &rom_name) {
        const std::string rom = m_box.dir.write(rom_name, m_rom).string();
        auto m = std::make_unique<LauncherModel>();
        testing::internal::CaptureStderr();
        launcher_model_init(m.get(), nullptr, &m_info, nullptr);
        testing::internal::GetCapturedStderr();
        launcher_model_set_rom(m.get(), rom.c_str());
        EXPECT_EQ(launcher_model_rom_verified(m.get()), 1);
        return m;
    }
    // Counts regular files, so a folder inside the cache does not add to the number, but a
    // leftover temporary file would.
    int cache_files() const {
        int n = 0;
        for (const auto &e : fs::directory_iterator(m_cache)) n += e.is_regular_file();
        return n;
    }

    LauncherSandbox m_box;
    std::string m_rom, m_cache;
    ZorvekLauncherCGameInfo m_info{};
};

TEST_F(RomPatching, EachFormatGivesAVerifiedCacheFile) {
    struct Case {
        const char *name, *rom_name, *ext;
        std::string patch, want;
    };
    // The record starts 0xFF bytes past the end of the ROM, so the gap is filled with 255 zero
    // bytes before the "Z": 4096 + 255 + 1 = 4352 bytes.
    const std::string grown = m_rom + std::string(0x100 - 1, '\0') + "Z";
    // The rows also cover the extension: .sfc and .smc are carried over, while a name with no
    // extension or an overlong one gives .rom.
    const Case cases[] = {
        {"ips", "game.sfc", ".sfc", ips("PATCH", 2, "xy"), m_rom.substr(0, 2) + "xy" + m_rom.substr(4)},
        {"ips_grows", "game.smc", ".smc", ips("PATCH", (uint32_t)m_rom.size() + 0xFF, "Z"), grown},
        {"ips32", "game", ".rom", ips("IPS32", 1, "Q"), m_rom.substr(0, 1) + "Q" + m_rom.substr(2)},
        {"bps", "game.extension123", ".rom", bps(m_rom, "HEAD"), "HEAD" + m_rom.substr(4)},
    };
    for (const Case &c : cases) {
        auto m = verified(c.rom_name);
        const std::string patch = m_box.dir.write(std::string(c.name) + ".patch", c.patch).string();
        launcher_model_set_rom_patch(m.get(), patch.c_str());
        ASSERT_EQ(launcher_model_prepare_rom_patch(m.get()), 1) << c.name << ": " << m->patch_message;
        EXPECT_STREQ(m->patch_message, "Patch prepared and checksum-verified.") << c.name;
        // The name joins the SHA-1 of the source ROM and the SHA-1 of the patch file, so another
        // ROM or another patch gets a cache file of its own.
        const std::string want_name = m_cache + "/" + launcher_test_sha1(m_rom) + "-" + launcher_test_sha1(c.patch) + c.ext;
        EXPECT_EQ(m->patched_rom_path, want_name) << c.name;
        EXPECT_EQ(launcher_model_effective_rom_path(m.get()), want_name) << c.name;
        EXPECT_TRUE(psx_test_read_file(want_name) == c.want) << c.name;
        // The settings record the digests of the patched result, whereas the file name uses those
        // of the two inputs.
        EXPECT_EQ(m->settings.rom_patch_sha1, launcher_test_sha1(c.want)) << c.name;
        char crc[9];
        std::snprintf(crc, sizeof crc, "%08x", zorvekui_crc32_compute(c.want.data(), c.want.size()));
        EXPECT_STREQ(m->settings.rom_patch_crc32, crc) << c.name;
    }
    // The four patches differ, so the four cases cannot share a cache file.
    EXPECT_EQ(cache_files(), 4) << "no temporary file is left";
}

TEST_F(RomPatching, FolderEndingInABackslashGetsNoSecondSeparator) {
    // On POSIX systems a backslash is an ordinary character in a file name, so this creates a
    // folder really called "sub\".
    const std::string folder = m_cache + "/sub\\";
    fs::create_directories(folder);
    m_info.rom_patch_cache_dir = folder.c_str();
    auto m = verified("game.sfc");
    const std::string patch_bytes = ips("PATCH", 0, "a");
    launcher_model_set_rom_patch(m.get(), m_box.dir.write("p.ips", patch_bytes).c_str());
    ASSERT_EQ(launcher_model_prepare_rom_patch(m.get()), 1) << m->patch_message;
    // The file name is appended directly to the folder text. With an added "/" the path would
    // differ from this one.
    EXPECT_EQ(m->patched_rom_path, folder + launcher_test_sha1(m_rom) + "-" + launcher_test_sha1(patch_bytes) + ".sfc");
}

TEST_F(RomPatching, Refusals) {
    auto m = verified("game.sfc");
    // Patching on without a patch path (an old settings file).
    m->settings.rom_patch_enabled = 1;
    EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 0);
    EXPECT_STREQ(m->patch_message, "Patch file or cache directory is unavailable.");

    // A hostile patch: refused, nothing written.
    const std::string hostile = m_box.dir.write("bad.bps", bps(m_rom, "HEAD").substr(0, 40) + "junk").string();
    launcher_model_set_rom_patch(m.get(), hostile.c_str());
    EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 0);
    EXPECT_STREQ(m->patch_message, "Patch rejected: wrong source, invalid data, or checksum failure.");
    EXPECT_EQ(cache_files(), 0);

    // Another release than the build's: stopped before the checksum is recorded.
    m_info.rom_patch_expected_sha1 = "0123456789abcdef0123456789abcdef01234567";
    // A second model is needed because the expected digest was added to the info after the first
    // one was built.
    auto r = verified("game.sfc");
    launcher_model_set_rom_patch(r.get(), m_box.dir.write("p.ips", ips("PATCH", 0, "a")).c_str());
    EXPECT_EQ(launcher_model_prepare_rom_patch(r.get()), 0);
    EXPECT_STREQ(r->patch_message, "This executable was built for a different patch release.");
    // The digest check runs on the patched result but before anything is stored, so a refused
    // release leaves neither a checksum nor a cache file.
    EXPECT_STREQ(r->settings.rom_patch_crc32, "");
    EXPECT_EQ(cache_files(), 0);

    // An unverified source.
    launcher_model_set_rom(r.get(), m_box.dir.write("other.sfc", "other").c_str());
    EXPECT_EQ(launcher_model_prepare_rom_patch(r.get()), 0);
    EXPECT_STREQ(r->patch_message, "The source ROM must verify before applying a patch.");

    // Patching off: the launch goes ahead with the game file itself.
    launcher_model_toggle_rom_patch(r.get());
    // One toggle turns patching off, which shows that choosing a patch had turned it on.
    EXPECT_EQ(r->settings.rom_patch_enabled, 0);
    // The selected ROM is still the unverified one. With patching off, that no longer stops the
    // launch.
    EXPECT_EQ(launcher_model_prepare_rom_patch(r.get()), 1);
    EXPECT_STREQ(r->settings.rom_patch_source, r->rom_path);
    EXPECT_STREQ(r->settings.rom_patch_sha1, "");
    // Clearing drops the path, so the next toggle has nothing to turn on and asks for a file.
    launcher_model_clear_rom_patch(r.get());
    launcher_model_toggle_rom_patch(r.get());
    EXPECT_STREQ(r->patch_message, "Select a patch file first.");
    // Without a model there is nothing to patch, and the answer is the same "go ahead" as with
    // patching off.
    EXPECT_EQ(launcher_model_prepare_rom_patch(nullptr), 1);
}

TEST_F(RomPatching, Msu1CopyBesideTheGameIsSelected) {
    const std::string patch = m_box.dir.write("msu1.ips", ips("PATCH", 0, "M")).string();
    m_info.msu1_offered = 1;
    m_info.msu1_patch_path = patch.c_str();
    auto m = verified("game.sfc");
    // The offer appears once the ROM has verified. Applying the patch or skipping it takes the
    // offer away again.
    ASSERT_EQ(m->msu1_patch_offer, 1);
    testing::internal::CaptureStderr();
    launcher_model_apply_msu1_patch(m.get());
    const std::string err = testing::internal::GetCapturedStderr();
    // The copy stands beside the game and not in the cache, with "msu1" put in before the
    // extension.
    const std::string want = (m_box.dir.path() / "game.msu1.sfc").string();
    EXPECT_EQ(err, "launcher: wrote MSU-1 patched ROM: " + want + "\n");
    EXPECT_EQ(launcher_model_rom_path(m.get()), want);
    EXPECT_EQ(psx_test_read_file(want), "M" + m_rom.substr(1));
    EXPECT_EQ(m->msu1_patch_offer, 0);
    // A new model, since the first one now points at the patched copy.
    auto s = verified("game.sfc");
    launcher_model_skip_msu1_patch(s.get());
    EXPECT_EQ(s->msu1_patch_done, 1);
    EXPECT_EQ(s->msu1_patch_offer, 0);
}

// A process killed while it writes a 64 MiB cache leaves the old cache file or the new one.
TEST_F(RomPatching, KilledWhileWritingLeavesAWholeCache) {
    // Replaces the small ROM from SetUp, so the checksum in the info has to be computed again or
    // the model would not verify.
    m_rom = std::string(64u << 20, 'r');
    // Stamps one byte in each 4 KiB block with the block's number modulo 256, so neighbouring
    // blocks differ and a misplaced one would not compare equal.
    for (size_t i = 0; i < m_rom.size(); i += 4096) m_rom[i] = (char)(i >> 12);
    m_info.rom_crc32 = zorvekui_crc32_compute(m_rom.data(), m_rom.size());
    const std::string patch_bytes = ips("PATCH", 0, "new");
    const std::string patch = m_box.dir.write("p.ips", patch_bytes).string();
    auto m = verified("big.sfc");
    const std::string want = "new" + m_rom.substr(3);
    const std::string cache = m_cache + "/" + launcher_test_sha1(m_rom) + "-" + launcher_test_sha1(patch_bytes) + ".sfc";
    // The delays are spread out so that the kill can land at different points of the work.
    for (int delay_ms : {150, 400, 650, 900, 1150}) {
        // Puts a known old file under the exact name the child will write, so a round does not
        // depend on what the previous one left.
        m_box.dir.write("cache/" + fs::path(cache).filename().string(), "old cache");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            launcher_model_set_rom_patch(m.get(), patch.c_str());
            // The child repeats the work until it is killed and never leaves the loop, so it
            // cannot go on running the test program as a second copy.
            for (;;) launcher_model_prepare_rom_patch(m.get());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        kill(child, SIGKILL);
        int status = 0;
        // Waits until the child is really gone, so nothing can still be writing when the file is
        // read.
        waitpid(child, &status, 0);
        const std::string got = psx_test_read_file(cache);
        EXPECT_TRUE(got == "old cache" || got == want) << delay_ms << " ms: " << got.size() << " bytes";
    }
}

}  // namespace
