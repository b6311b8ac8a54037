// Save and load through psxrun on a guest program that prints a RAM checksum every frame: a
// restored run continues with the saved run's lines; a damaged or foreign slot is refused with
// its reason and the run goes on as if no load was asked.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "psx_test_psxrun.h"
#include "psx_test_tempdir.h"

namespace {

const std::string kExe = PSX_STATE_FRAMES_EXE;

// The "f=N crc=X" lines of a run.
std::vector<std::string> frame_lines(const std::string &out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);)
        if (l.rfind("f=", 0) == 0) lines.push_back(l);
    return lines;
}

std::vector<std::string> from_frame(const std::vector<std::string> &lines, int first) {
    std::vector<std::string> out;
    std::string key = "f=" + std::to_string(first) + " ";
    bool on = false;
    for (const std::string &l : lines) {
        if (l.rfind(key, 0) == 0) on = true;
        if (on) out.push_back(l);
    }
    return out;
}

class StateGuest : public ::testing::Test {
protected:
    PsxRunOutput run(const std::vector<std::string> &extra, int frames) {
        std::vector<std::string> args = {"--exe", kExe, "--frames", std::to_string(frames), "--state-dir", dir.path().string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return psx_test_psxrun(PSXRUN_BIN, args);
    }
    std::filesystem::path slot0() {
        for (auto &e : std::filesystem::recursive_directory_iterator(dir.path()))
            if (e.path().extension() == ".pst") return e.path();
        return {};
    }
    PsxTempDir dir;
};

TEST_F(StateGuest, RestoredRunRepeatsTheSavedRun) {
    PsxRunOutput saved = run({"--save-slot", "0@30"}, 70);
    ASSERT_EQ(saved.status, 0) << saved.err;
    ASSERT_NE(saved.out.find("savestate: SAVED slot 0"), std::string::npos) << saved.out;
    PsxRunOutput loaded = run({"--load-slot", "0"}, 40);
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    ASSERT_NE(loaded.out.find("savestate: LOADED slot 0"), std::string::npos) << loaded.out;
    std::vector<std::string> a = from_frame(frame_lines(saved.out), 30), b = frame_lines(loaded.out);
    ASSERT_GE(b.size(), 30u);
    ASSERT_GE(a.size(), b.size());
    a.resize(b.size());
    EXPECT_EQ(a, b) << "the restored machine computes what the saved one did";
    EXPECT_EQ(b.front().rfind("f=30 ", 0), 0u);
}

// Flips the last byte of the section with this id and flag (records of 20 bytes in the sealed
// versions 11 and 12, 16 before).
void flip_last_byte(std::string &b, uint32_t id, uint32_t flag) {
    size_t pos = 36;
    auto word = [&](size_t at) { return (uint32_t)(uint8_t)b[at] | (uint32_t)(uint8_t)b[at + 1] << 8 |
                                        (uint32_t)(uint8_t)b[at + 2] << 16 | (uint32_t)(uint8_t)b[at + 3] << 24; };
    const size_t record = word(4) == 11 || word(4) == 12 ? 20 : 16;
    while (pos + record <= b.size()) {
        uint64_t len = word(pos + 8) | (uint64_t)word(pos + 12) << 32;
        if (word(pos) == id && word(pos + 4) == flag) {
            b[pos + record + len - 1] ^= 0x10;
            return;
        }
        pos += record + len;
    }
    ADD_FAILURE() << "no section " << id << " with flag " << flag;
}

// The compressed RAM section (id 2): its last byte, one of the stream's checksum (a flip inside
// a long run of zeros can inflate to the same bytes).
void flip_in_ram_section(std::string &b) { flip_last_byte(b, 2, 1); }
// The root counters (id 5), stored raw: a flip there would load and every later frame differ.
void flip_in_timers_section(std::string &b) { flip_last_byte(b, 5, 0); }

struct DamageCase {
    const char *name;
    void (*damage)(std::string &pst);
    const char *reason;
};

class StateGuestDamage : public StateGuest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(StateGuestDamage, IsRefusedAndTheRunGoesOn) {
    PsxRunOutput saved = run({"--save-slot", "0@30"}, 31);
    ASSERT_EQ(saved.status, 0) << saved.err;
    std::filesystem::path pst = slot0();
    ASSERT_FALSE(pst.empty());
    std::string bytes = psx_test_read_file(pst);
    GetParam().damage(bytes);
    dir.write(std::filesystem::relative(pst, dir.path()).string(), bytes);
    PsxRunOutput plain = run({}, 20);
    PsxRunOutput tried = run({"--load-slot", "0"}, 20);
    ASSERT_EQ(tried.status, 0) << tried.err;
    EXPECT_NE(tried.err.find(GetParam().reason), std::string::npos) << tried.err;
    EXPECT_NE(tried.out.find("savestate: LOAD FAILED slot 0"), std::string::npos) << tried.out;
    EXPECT_EQ(frame_lines(tried.out), frame_lines(plain.out)) << "as if no load was asked";
}

INSTANTIATE_TEST_SUITE_P(Cases, StateGuestDamage, ::testing::Values(
    DamageCase{"truncated", [](std::string &b) { b.resize(b.size() / 2); }, "boot_state: reject"},
    DamageCase{"flipped_compressed_byte", flip_in_ram_section, "boot_state: reject"},
    DamageCase{"flipped_raw_byte", flip_in_timers_section, "section 4 'timers' (id 5) is damaged (CRC mismatch)"},
    DamageCase{"other_version", [](std::string &b) { b[4] = 6; }, "version=6(want 7..12)"}),
    [](const auto &i) { return std::string(i.param.name); });

}  // namespace

namespace {

// The determinism self-check on the same program: its first window (frame 900) passes, and an
// injected fault shows as one cold mismatch at span / 2 without failing the window.
TEST(SelfCheckGuest, WindowPassesAndSeesTheInjectedFault) {
    setenv("PSX_RB_SELFCHECK", "1", 1);
    setenv("PSX_RB_SELFCHECK_FAULT", "1", 1);
    PsxRunOutput r = psx_test_psxrun(PSXRUN_BIN, {"--exe", kExe, "--frames", "1100"});
    unsetenv("PSX_RB_SELFCHECK");
    unsetenv("PSX_RB_SELFCHECK_FAULT");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("selfcheck win#1 fault injected idx=16"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("selfcheck win#1 COLD idx=16 parts=ram"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("selfcheck win#1 PASS warm-resim(#2vs#3) 32/32; cold(#1vs#2) mismatched=1/32"), std::string::npos)
        << r.err;
}

}  // namespace

namespace {

// A 16:9 run of ws_scene saved at frame 30 and loaded in a fresh run: the widescreen engine's
// decision state travels in its own section, so the restored run culls and presents as the
// saved one did; a damaged section is refused and the run goes on as if no load was asked.
class WsSceneState : public ::testing::Test {
protected:
    PsxRunOutput run(const std::vector<std::string> &extra, int frames, const std::string &png) {
        std::vector<std::string> args = {"--exe", PSX_WS_SCENE_EXE, "--game-toml", PSX_WS_SCENE_TOML, "--widescreen",
                                         "16:9", "--frames", std::to_string(frames), "--state-dir",
                                         dir.path().string(), "--png-wide", (dir.path() / png).string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return psx_test_psxrun(PSXRUN_BIN, args);
    }
    // The scene's "frame F drawn D culled C state S" lines from frame 0x1E on.
    static std::vector<std::string> scene_lines(const std::string &out) {
        std::vector<std::string> lines;
        std::istringstream in(out);
        bool on = false;
        for (std::string l; std::getline(in, l);) {
            if (l.rfind("frame 0000001e ", 0) == 0) on = true;
            if (on && l.rfind("frame ", 0) == 0) lines.push_back(l);
        }
        return lines;
    }
    std::filesystem::path slot0() {
        for (auto &e : std::filesystem::recursive_directory_iterator(dir.path()))
            if (e.path().extension() == ".pst") return e.path();
        return {};
    }
    PsxTempDir dir;
};

TEST_F(WsSceneState, RestoredWideRunRepeatsTheSavedRunAndADamagedDecisionSectionIsRefused) {
    const PsxRunOutput saved = run({"--save-slot", "0@30"}, 60, "saved.png");
    ASSERT_EQ(saved.status, 0) << saved.err;
    ASSERT_NE(saved.out.find("savestate: SAVED slot 0"), std::string::npos) << saved.out;
    const PsxRunOutput loaded = run({"--load-slot", "0"}, 31, "loaded.png");
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    ASSERT_NE(loaded.out.find("savestate: LOADED slot 0"), std::string::npos) << loaded.out;
    const std::vector<std::string> a = scene_lines(saved.out), b = scene_lines(loaded.out);
    ASSERT_GE(b.size(), 25u) << loaded.out;
    EXPECT_EQ(a, b);
    EXPECT_NE(b.back().find(" culled 00000000 "), std::string::npos) << "widened culls after the load: " << b.back();
    const std::string wide = psx_test_read_file(dir.path() / "saved.png");
    EXPECT_FALSE(wide.empty());
    EXPECT_EQ(psx_test_read_file(dir.path() / "loaded.png"), wide) << "the same 426 x 240 picture";

    const std::filesystem::path pst = slot0();
    ASSERT_FALSE(pst.empty());
    std::string bytes = psx_test_read_file(pst);
    flip_last_byte(bytes, 24, 1);   // stored compressed: its last byte is one of the stream's checksum
    dir.write(std::filesystem::relative(pst, dir.path()).string(), bytes);
    const PsxRunOutput plain = run({}, 20, "plain.png");
    const PsxRunOutput tried = run({"--load-slot", "0"}, 20, "tried.png");
    ASSERT_EQ(tried.status, 0) << tried.err;
    EXPECT_NE(tried.out.find("savestate: LOAD FAILED slot 0"), std::string::npos) << tried.out << tried.err;
    EXPECT_NE(tried.err.find("(id 24) is damaged"), std::string::npos) << tried.err;
    EXPECT_EQ(scene_lines(tried.out), scene_lines(plain.out)) << "as if no load was asked";
    EXPECT_EQ(psx_test_read_file(dir.path() / "tried.png"), psx_test_read_file(dir.path() / "plain.png"));
}

}  // namespace
