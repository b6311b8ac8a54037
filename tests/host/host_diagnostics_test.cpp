// The host's diagnostics fragments: each parses once wrapped in braces with its members in
// order, never writes past the buffer, and the stack profile stays whole in a small buffer.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "cpu_state.h"
#include "frame_diag.h"
#include "host_diagnostics.h"
#include "host_fast_forward.h"
#include "host_overlay.h"
#include "host_pause.h"
#include "psx_menu_host.h"
#include "psx_test_machine.h"

namespace {

// Parsing into ordered_json keeps the members in document order, so comparing this list checks the
// order as well as the names. Plain nlohmann::json sorts its keys and would hide a reordering.
std::vector<std::string> keys_of(const nlohmann::ordered_json &j) {
    std::vector<std::string> k;
    for (auto it = j.begin(); it != j.end(); ++it) k.push_back(it.key());
    return k;
}

// Runs a writer on a buffer filled with 0x7F, so the terminator strlen finds must come from the
// writer and not from the buffer. The returned length has to match the text, so a writer that
// reports the full formatted length needs a size that holds everything. Returning c_str() copies
// up to the terminator and drops the leftover filler.
template <typename F> std::string fragment(F write, size_t size = 8192) {
    std::string buf(size, '\x7F');
    const int n = write(buf.data(), size);
    EXPECT_GE(n, 0);
    EXPECT_EQ((size_t)n, std::strlen(buf.c_str()));
    return buf.c_str();
}

TEST(HostDiagnostics, DisplayTimingMembersInOrder) {
    const std::string f = fragment([](char *b, size_t n) { return psx_display_timing_json(b, (int)n); });
    // The fragment is a bare member list, so the braces are added here. A stray comma or an
    // unquoted value makes parse throw and fails the test.
    const auto j = nlohmann::ordered_json::parse("{" + f + "}");
    EXPECT_EQ(keys_of(j), (std::vector<std::string>{"pal", "guest_hz", "pacer_hz", "host_hz", "vsync_requested",
                                                    "swap_requested", "vsync_owns_clock", "fast_forward", "spu_hq_enabled",
                                                    "spu_hq_proven", "spu_hq_reverts", "spu_hq_correlation",
                                                    "spu_hq_level_ratio", "spu_hq_gain", "fast_forward_target",
                                                    "fast_forward_toggle_mode", "swaps"}));
    EXPECT_DOUBLE_EQ(j["guest_hz"].get<double>(), j["pal"].get<int>() ? 50.0 : 59.94);
    EXPECT_TRUE(j["swaps"].is_object());
}

TEST(HostDiagnostics, MenuHostWithNothingAttached) {
    const std::string f = fragment([](char *b, size_t n) { return psx_debug_menu_host_json(b, n); });
    const auto j = nlohmann::ordered_json::parse("{" + f + "}");
    EXPECT_EQ(keys_of(j), (std::vector<std::string>{"provider", "attached", "default_selection", "open", "paused",
                                                    "pause_depth", "ui_capture", "netplay", "internal_resolution",
                                                    "fullscreen", "render_thread", "frame_generation", "disc_count",
                                                    "disc_mounted"}));
    EXPECT_EQ(j["provider"], "");
    EXPECT_EQ(j["attached"], 0);
    EXPECT_EQ(j["open"], 0);
}

TEST(HostDiagnostics, MenuHostShowsTheAttachedProvider) {
    // Two providers with different names are in play: one in the registration slot, one in the
    // attach state. The name that comes out shows which of them the writer reports.
    PsxMenuProvider registered{};
    registered.version = 1;
    registered.name = "registered";
    PsxMenuProvider attached{};
    attached.version = 1;
    attached.name = "attached";
    // Answers 7 rather than 1, so the later check on "open" shows that a nonzero answer is
    // reported as 1.
    attached.is_open = [](void *) { return 7; };
    ASSERT_EQ(psx_menu_set_provider(&registered), 1);
    {
        // The block ends before the fragment is written, which releases the mutex first.
        // std::mutex is not recursive, so a writer locking it on this thread must find it free.
        std::lock_guard<std::mutex> lock(g_menu_attach.mu);
        g_menu_attach.provider = &attached;
        g_menu_attach.on = 1;
        g_menu_attach.netplay = 1;
        g_menu_attach.video_current.internal_res = 3;
    }
    g_menu_host.default_selection = 1;
    const std::string f = fragment([](char *b, size_t n) { return psx_debug_menu_host_json(b, n); });
    {
        // Undone before the parse and the checks. Both providers live on this stack frame, and a
        // parse that throws would otherwise leave the globals pointing at dead objects.
        std::lock_guard<std::mutex> lock(g_menu_attach.mu);
        g_menu_attach.provider = nullptr;
        g_menu_attach.on = 0;
        g_menu_attach.netplay = 0;
        g_menu_attach.video_current = PsxHostVideoSettings{};
    }
    psx_menu_host_reset_for_test();
    psx_menu_set_provider(nullptr);
    const auto j = nlohmann::json::parse("{" + f + "}");
    EXPECT_EQ(j["provider"], "attached");
    EXPECT_EQ(j["attached"], 1);
    EXPECT_EQ(j["default_selection"], 1);
    EXPECT_EQ(j["open"], 1);
    EXPECT_EQ(j["netplay"], 1);
    EXPECT_EQ(j["internal_resolution"], 3);
}

TEST(HostDiagnostics, MenuProviderNameIsEscapedAndCut) {
    // Ten characters that test the escaping (quotes, a backslash, a newline) followed by 300
    // letters, 310 in all, so one name covers both escaping and cutting. p.name borrows this
    // string, which is why the provider is unregistered before the test ends.
    const std::string name = "say \"hi\"\\\n" + std::string(300, 'm');
    PsxMenuProvider p{};
    p.version = 1;
    p.name = name.c_str();
    ASSERT_EQ(psx_menu_set_provider(&p), 1);
    const std::string f = fragment([](char *b, size_t n) { return psx_debug_menu_host_json(b, n); }, 768);
    psx_menu_set_provider(nullptr);
    const auto j = nlohmann::json::parse("{" + f + "}");
    const std::string got = j["provider"];
    // rfind at position 0 is a starts-with test. The quotes and the backslash survive the round
    // trip, while the newline is left out: the backslash is followed directly by the first m.
    EXPECT_EQ(got.rfind("say \"hi\"\\mmm", 0), 0u) << got;
    EXPECT_LE(got.size(), 127u);
}

TEST(HostDiagnostics, FragmentsStopAtTheBufferEnd) {
    for (size_t size : {1u, 7u, 40u}) {
        // The 16 extra bytes keep their filler, so a write just past the stated size shows up at
        // buf[size]. With size 1 there is room for the terminator alone, at buf[0].
        std::vector<char> buf(size + 16, '\x7F');
        const int timing = psx_display_timing_json(buf.data(), (int)size);
        EXPECT_GT(timing, (int)size) << "the formatted length, as snprintf gives it";
        EXPECT_EQ(buf[size - 1], 0);
        EXPECT_EQ(buf[size], '\x7F');
        const int menu = psx_debug_menu_host_json(buf.data(), size);
        EXPECT_GT(menu, (int)size);
        EXPECT_EQ(buf[size], '\x7F');
    }
}

TEST(HostDiagnostics, ToggleKeysAreNotInThisBuild) {
    char state[64] = "x";
    // The buffer starts as "x", so the text compared next must have been written by this call. The
    // call further down passes a null buffer with length 0, which must be accepted too.
    EXPECT_EQ(psx_debug_toggle_key(3, state, sizeof state, "wire"), 0);
    EXPECT_STREQ(state, "unavailable (debug tools not built)");
    EXPECT_EQ(psx_debug_toggle_key(3, nullptr, 0, nullptr), 0);
}

class StackProfile : public ::testing::Test {
  protected:
    void SetUp() override { frame_diag_reset_for_test(); }
    void TearDown() override { frame_diag_reset_for_test(); }
    // Fills the ring as if one sample had been taken every 128 frames: sample i has frame 128 * i
    // and i % 97 kilobytes. prof_seq counts every sample and its remainder by 512 picks the slot,
    // so sample 513 overwrites the first. After take(600) the last entry is frame 76800 with 18
    // kB, and the current frame is 76805.
    void take(uint64_t samples) {
        for (uint64_t i = 1; i <= samples; i++) g_stack.prof[g_stack.prof_seq++ % 512] = {128 * i, (uint32_t)(i % 97)};
        g_stack.frame_now = 128 * samples + 5;
        g_stack.used_now_kb = 12;
        g_stack.used_max_kb = 96;
    }
};

TEST_F(StackProfile, BeforeTheFirstSampleListsNone) {
    g_stack.frame_now = 100;
    const std::string f = fragment([](char *b, size_t n) { return stack_profile_json(b, (int)n); });
    // Parsed without added braces: this writer produces a whole object, unlike the member lists
    // above.
    const auto j = nlohmann::json::parse(f);
    EXPECT_EQ(j["count"], 0);
    EXPECT_EQ(j["stride"], 128);
    EXPECT_TRUE(j["samples"].empty());
}

TEST_F(StackProfile, ListsTheLast512OldestFirst) {
    take(600);
    const std::string f = fragment([](char *b, size_t n) { return stack_profile_json(b, (int)n); }, 24576);
    const auto j = nlohmann::json::parse(f);
    EXPECT_EQ(j["now"]["f"], 128 * 600 + 5);
    EXPECT_EQ(j["now"]["kb"], 12);
    EXPECT_EQ(j["max_kb"], 96);
    // 600 samples were taken but the ring holds 512, and the count reports what is held.
    EXPECT_EQ(j["count"], 512);
    ASSERT_EQ(j["samples"].size(), 512u);
    // Samples 1 to 88 were overwritten, so the oldest one left is 600 - 512 + 1 = 89.
    EXPECT_EQ(j["samples"][0]["f"], 128 * 89);
    EXPECT_EQ(j["samples"][511]["f"], 128 * 600);
    EXPECT_EQ(j["samples"][511]["kb"], 600 % 97);
}

TEST_F(StackProfile, SmallBufferKeepsHeaderAndCloseDroppingSamples) {
    take(40);
    for (size_t size : {120u, 200u, 400u}) {
        // The length check inside fragment also applies here: when samples are dropped, the result
        // must be the length really written, not the length a full profile would need.
        const std::string f = fragment([](char *b, size_t n) { return stack_profile_json(b, (int)n); }, size);
        ASSERT_LT(f.size(), size);
        const auto j = nlohmann::json::parse(f);
        EXPECT_EQ(j["count"], 40) << "the count says how many were taken";
        EXPECT_LT(j["samples"].size(), 40u);
        EXPECT_EQ(f.substr(f.size() - 2), "]}");
    }
    char tiny[16];
    // Sixteen bytes cannot hold even the header and the close, so the result is an empty string
    // and 0 instead of broken JSON.
    EXPECT_EQ(stack_profile_json(tiny, sizeof tiny), 0);
    EXPECT_STREQ(tiny, "");
}

TEST(LoadTransitions, RefusesTheTotalAndWhatFellOutOfTheLog) {
    static CPUState cpu;   // outlives the test: threads of the machine may read it
    ASSERT_TRUE(psx_test_boot(&cpu));
    frame_speed_reset_for_test();
    FrameSpeedInput in{};
    in.game_started = 1;
    for (uint64_t f = 0; f < 600; f++) {   // the drive's read flag flips every frame
        // 1 on even frames and 0 on odd ones. Frame 0 already counts as a change after the reset,
        // so the transition with index n happens at frame n.
        in.data_read = (int)(f & 1) ^ 1;
        frame_speed_update(&in, f);
    }
    const uint64_t total = load_transition_total();
    // Has to hold before going on: the indices below are unsigned, and total - 513 would wrap
    // around for a smaller total.
    ASSERT_EQ(total, 600u);
    LoadTransition t;
    EXPECT_EQ(load_transition_get(total, &t), 0);
    // The log keeps 512 entries. Of indices 0 to 599, 88 is the oldest still held, 87 has been
    // overwritten, and 600 is one past the newest.
    EXPECT_EQ(load_transition_get(total - 513, &t), 0);
    ASSERT_EQ(load_transition_get(total - 512, &t), 1);
    EXPECT_EQ(t.frame, 88u);
    ASSERT_EQ(load_transition_get(total - 1, &t), 1);
    EXPECT_EQ(t.frame, 599u);
    frame_speed_reset_for_test();
}

}  // namespace
