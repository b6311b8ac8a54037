// The netplay steps of the session start without a netplay session: the aspect code, the
// automatic input player, the cycle-scale fold of the session fingerprint, the start's checks
// before the session (disc, bind, seats, input player, fingerprint), the mods commit's three
// branches under a fake title profile and a fake room, a failed start from the lobby, the
// session begin at the profile's aspect, the start hook's software path, START on a player's
// device, and the host hook table the install step fills.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "disc_content.h"
#include "disc_fixtures.h"
#include "host_netplay_glue.h"
#include "host_netplay_gpu.h"
#include "host_netplay_start.h"
#include "host_renderer_choice.h"
#include "host_session_begin.h"
#include "host_session_end.h"
#include "host_settings.h"
#include "launcher_bridge_state.h"
#include "mod_runtime_internal.h"
#include "mod_runtime_netplay.h"
#include "player_devices.h"
#include "psx_cycle_freeze.h"
#include "psx_install.h"
#include "psx_mod_host_hooks.h"
#include "psx_mod_netplay_profile.h"
#include "psx_netplay.h"
#include "psx_run_loop.h"
#include "psx_test_tempdir.h"

namespace fs = std::filesystem;

namespace {

// Exercises the steps around a netplay start up to the point where a session would open, and
// checks them by return value, printed text and changed globals. The small helpers for aspect,
// input player and cycle scale are tested directly; the NetplayStart fixtures then run the whole
// start with a bind that cannot work, so a start that passes the checks still ends in a failure
// that can be told from a refusal. The commit and session-begin tests put a made-up title profile
// and room behind the real hooks. Settings, players, hooks and the plan fingerprint are
// process-wide, so fixtures or tests put them back.
struct AspectCase {
    int num, den;
    uint32_t code;
};

class NetplayAspectCode : public ::testing::TestWithParam<AspectCase> {};

TEST_P(NetplayAspectCode, ByRatioNotBySize) {
    const AspectCase &c = GetParam();
    EXPECT_EQ(netplay_aspect_code(c.num, c.den), c.code) << c.num << ":" << c.den;
}

// The ratio is what counts: 42:18 equals 21:9 because 42 * 9 and 21 * 18 are both 378. 16:10
// matches neither wide shape and gets 0. A zero or negative side also gets 0, and -16:-9 shows
// that the sign needs its own check, since its cross products agree with those of 16:9.
INSTANTIATE_TEST_SUITE_P(Cases, NetplayAspectCode,
                         ::testing::Values(AspectCase{21, 9, 2}, AspectCase{42, 18, 2}, AspectCase{16, 9, 1},
                                           AspectCase{32, 18, 1}, AspectCase{4, 3, 0}, AspectCase{16, 10, 0},
                                           AspectCase{0, 9, 0}, AspectCase{16, 0, 0}, AspectCase{-16, -9, 0},
                                           AspectCase{-21, -9, 0}));

struct InputPlayerCase {
    const char *name;
    uint32_t kind1, kind2;
    int player;
};

class NetplayAutoInputPlayer : public ::testing::TestWithParam<InputPlayerCase> {};

// The result is a zero-based slot index, and 0 is also the answer when neither slot has a device,
// so a caller cannot tell "player 1" from "nobody" by it.
TEST_P(NetplayAutoInputPlayer, TheFirstSlotWithADevice) {
    const InputPlayerCase &c = GetParam();
    PlayerInput players[2];
    players[0].source_kind = c.kind1;
    players[1].source_kind = c.kind2;
    EXPECT_EQ(netplay_auto_input_player(players), c.player);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NetplayAutoInputPlayer,
    ::testing::Values(InputPlayerCase{"player1_empty_player2_gamepad", PLAYER_SOURCE_NONE, PLAYER_SOURCE_GAMEPAD, 1},
                      InputPlayerCase{"player1_empty_player2_keyboard", PLAYER_SOURCE_NONE, PLAYER_SOURCE_KEYBOARD, 1},
                      InputPlayerCase{"both_gamepads", PLAYER_SOURCE_GAMEPAD, PLAYER_SOURCE_GAMEPAD, 0},
                      InputPlayerCase{"player1_only", PLAYER_SOURCE_GAMEPAD, PLAYER_SOURCE_NONE, 0},
                      InputPlayerCase{"no_device", PLAYER_SOURCE_NONE, PLAYER_SOURCE_NONE, 0}),
    [](const auto &i) { return std::string(i.param.name); });

// Folds a copy and returns it, leaving the input as it was. The buffer holds 64 digits and the
// terminator with a little room to spare, as the fold writes in place and may turn a shorter text
// into a full 64 digits.
std::string folded(const std::string &fp, uint32_t scale, int batch) {
    char buf[68];
    std::snprintf(buf, sizeof buf, "%s", fp.c_str());
    netplay_fold_cycle_scale(buf, sizeof buf, scale, batch);
    return buf;
}

// Also true for an empty string, so callers check the length first or cut out a part of known
// size.
bool lower_hex(const std::string &s) { return s.find_first_not_of("0123456789abcdef") == std::string::npos; }

// The capitals are all within the first 16 digits, so a fold that rewrote or lowercased more than
// the last eight digits would show up in the comparison of the first 56.
const std::string kPlanFp = "0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(NetplayCycleScaleFold, OnlyTheLastEightDigitsCarryTheScaleAndTheyUndoThemselves) {
    const std::string zeros(64, '0');
    const std::string f = folded(zeros, 2, 0);
    ASSERT_EQ(f.size(), 64u);
    EXPECT_EQ(f.substr(0, 56), zeros.substr(0, 56));
    // Folding into zero digits leaves the word itself, so the last eight digits can be read back
    // as a hexadecimal number and compared with it.
    EXPECT_EQ(std::stoul(f.substr(56), nullptr, 16), netplay_cycle_scale_word(2, 0));
    EXPECT_EQ(folded(f, 2, 0), zeros) << "the same word twice gives the fingerprint back";
    const std::string mixed = folded(kPlanFp, 3, 1);
    EXPECT_EQ(mixed.substr(0, 56), kPlanFp.substr(0, 56));
    EXPECT_TRUE(lower_hex(mixed.substr(56))) << mixed;
}

TEST(NetplayCycleScaleFold, PeersAgreeOnlyAtTheSameScaleAndBatchProfile) {
    // A word of 0 folds to no change. Scale 1 without a batch profile gives 0, and so does scale 0
    // even with one, which lets such a peer match one that does not fold at all.
    EXPECT_EQ(netplay_cycle_scale_word(1, 0), 0u);
    EXPECT_EQ(netplay_cycle_scale_word(0, 1), 0u);
    const std::string a = folded(kPlanFp, 2, 0);
    EXPECT_EQ(a, folded(kPlanFp, 2, 0));
    EXPECT_NE(a, kPlanFp) << "a peer at scale 1 keeps the plain fingerprint";
    EXPECT_NE(a, folded(kPlanFp, 2, 1));
    EXPECT_NE(a, folded(kPlanFp, 4, 0));
    EXPECT_NE(folded(kPlanFp, 2, 1), folded(kPlanFp, 4, 1));
}

// Anything but 64 characters is replaced, not padded or cut: no text, three letters and 63 letters
// all end in the same result. The last check shows that scale and batch are still folded into the
// fixed start.
TEST(NetplayCycleScaleFold, AFingerprintNot64LongStartsFromTheFixedOne) {
    const std::string empty = folded("", 2, 0);
    ASSERT_EQ(empty.size(), 64u);
    EXPECT_TRUE(lower_hex(empty)) << empty;
    EXPECT_EQ(folded("abc", 2, 0), empty);
    EXPECT_EQ(folded(std::string(63, 'a'), 2, 0), empty);
    EXPECT_NE(folded("", 2, 1), empty);
}

// The start's own record, with the disc already verified and the process's state put back after.
class NetplayStart : public ::testing::Test {
protected:
    // Sets up a disc that already passed, with both the verdict and a fingerprint, and two empty
    // player slots, so a test only has to spoil the one thing it is about.
    void SetUp() override {
        host_settings_reset_for_test();
        g_launcher_bridge.session_disc_fp = std::string(64, 'd');
        g_launcher_bridge.session_netplay_disc_ok = true;
        psx_netplay_config_defaults(&cfg);
        cfg.enabled = 1;
        // Never a listen address: no build's session can start on it.
        std::snprintf(cfg.bind, sizeof cfg.bind, "%s", "no-port");
        g_players[0].source_kind = g_players[1].source_kind = PLAYER_SOURCE_NONE;
    }
    void TearDown() override {
        // The cycle scale and the plan fingerprint would otherwise be folded into, or copied to,
        // the fingerprint of the next test's start.
        psx_guest_cycle_scale_reset();
        PSXZorvekV4::mod_runtime_set_session_plan_fp("");
        g_launcher_bridge.session_disc_fp.clear();
        g_launcher_bridge.session_netplay_disc_ok = false;
        g_players[0].source_kind = g_players[1].source_kind = PLAYER_SOURCE_NONE;
        host_settings_reset_for_test();
    }
    // Runs the start on the fixture's cfg, which the start also writes to, so tests read the
    // corrected slots, input_player and session_fp from cfg afterwards. out and err may be null.
    HostNetplayStartResult start(std::string *out = nullptr, std::string *err = nullptr) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const HostNetplayStartResult r = host_netplay_start(&cfg, in);
        // Both captures are ended even when the caller wants neither text, because GoogleTest
        // allows one capture per stream at a time and the next start opens new ones.
        const std::string o = testing::internal::GetCapturedStdout(), e = testing::internal::GetCapturedStderr();
        if (out) *out = o;
        if (err) *err = e;
        return r;
    }
    PsxNetplayConfig cfg;
    HostNetplayStartInputs in;
};

TEST_F(NetplayStart, WithoutADiscOnlyAnEarlierVerdictWithItsFingerprintPasses) {
    struct Case {
        bool ok;
        const char *fp;
        bool refused;
    };
    // The verdict and the fingerprint are each left out once, and only the pair together gets
    // through.
    for (const Case &c : {Case{true, "", true}, Case{false, "abc", true}, Case{true, "abc", false}}) {
        g_launcher_bridge.session_netplay_disc_ok = c.ok;
        g_launcher_bridge.session_disc_fp = c.fp;
        std::string err;
        // Fatal in all three cases, as the bind fails even after the disc passes. The message
        // tells them apart: the refusal comes from the disc check, "netplay start failed" from the
        // attempt after it.
        EXPECT_EQ(start(nullptr, &err), HOST_NETPLAY_FATAL);
        const bool refused = err.find("psxzorvek: netplay refused — no verified disc TOC fingerprint (mount the "
                                      "supported .cue dump)\n") != std::string::npos;
        EXPECT_EQ(refused, c.refused) << c.ok << " " << c.fp << "\n" << err;
        EXPECT_EQ(err.find("netplay start failed") != std::string::npos, !c.refused) << err;
    }
}

TEST_F(NetplayStart, AnIsoUnderTheCueRuleIsRefusedWithItsReasonAndItsFingerprintKept) {
    PsxTempDir dir;
    in.disc = disc_make_iso_files(dir.path(), "game.iso", {{"SYSTEM.CNF", "BOOT = cdrom:\\GAME.EXE;1\r\n"}});
    ASSERT_FALSE(in.disc.empty()) << "genisoimage missing";
    // Removes the 64 characters that SetUp stored, so the length check further down can only be
    // met by a fingerprint taken from the ISO.
    g_launcher_bridge.session_disc_fp.clear();
    g_netplay_disc_expect.require_cue = true;
    std::string err;
    EXPECT_EQ(start(nullptr, &err), HOST_NETPLAY_FATAL);
    // Put back before the checks, both for the second start below and because the rule is a global
    // that later tests would inherit.
    g_netplay_disc_expect.require_cue = false;
    EXPECT_NE(err.find("psxzorvek: netplay refused — disc mount not valid for online (Netplay requires the full .cue"),
              std::string::npos)
        << err;
    EXPECT_EQ(g_launcher_bridge.session_disc_fp.size(), 64u) << "the TOC fingerprint is stored all the same";
    EXPECT_FALSE(g_launcher_bridge.session_netplay_disc_ok);

    // Same disc, rule lifted: the verdict turns from false to true, which shows that it is worked
    // out anew when a disc is given. The start is still fatal because of the bind.
    std::string again;
    EXPECT_EQ(start(nullptr, &again), HOST_NETPLAY_FATAL);
    EXPECT_EQ(again.find("netplay refused"), std::string::npos) << "without the rule the ISO passes: " << again;
    EXPECT_TRUE(g_launcher_bridge.session_netplay_disc_ok);
}

TEST_F(NetplayStart, AnEmptyBindIsRefusedBeforeTheSession) {
    cfg.bind[0] = 0;
    std::snprintf(cfg.peer, sizeof cfg.peer, "%s", "10.0.0.2:7777");
    cfg.session_id = 9;
    std::string err;
    EXPECT_EQ(start(nullptr, &err), HOST_NETPLAY_FATAL);
    EXPECT_NE(err.find("psxzorvek: netplay refused — empty bind (bind='' peer='10.0.0.2:7777' session=9)\n"),
              std::string::npos)
        << err;
    // The refusal has to come before the session is tried, so the text of a failed attempt must be
    // absent.
    EXPECT_EQ(err.find("netplay start failed"), std::string::npos) << err;
}

class NetplayStartSeats : public NetplayStart, public ::testing::WithParamInterface<int> {};

// The seat count is corrected, not refused: -1, 0 and 9 become 2 just as 1 and 4 do. The start
// itself fails later, so only the value left in cfg is looked at.
TEST_P(NetplayStartSeats, EveryCountRunsAsTwo) {
    cfg.slots = GetParam();
    start();
    EXPECT_EQ(cfg.slots, 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, NetplayStartSeats, ::testing::Values(-1, 0, 1, 2, 3, 4, 9));

// A failed start of a session from the lobby goes back to the lobby with the failure's text as
// the lobby's reason; outside a lobby it ends the process.
TEST_F(NetplayStart, AFailedStartFromTheLobbyReturnsThereWithItsText) {
    // This global decides where a failed start goes; with it at 0 the same failure gives
    // HOST_NETPLAY_FATAL in the tests above.
    g_netplay_from_lobby = 1;
    psx_clear_return_to_lobby();
    std::string out, err;
    const HostNetplayStartResult r = start(&out, &err);
    // The results are copied and the globals cleared before the first check, because a failing
    // ASSERT leaves the test at once and would hand the lobby state to the next one.
    const bool requested = psx_return_to_lobby_requested();
    const std::string reason = g_netplay_exit_reason_text;
    g_netplay_from_lobby = 0;
    psx_clear_return_to_lobby();
    g_netplay_exit_reason_text.clear();
    EXPECT_EQ(r, HOST_NETPLAY_TO_LOBBY);
    EXPECT_TRUE(requested);
    EXPECT_NE(out.find("psxzorvek: netplay ended (netplay_start_failed) — returning to lobby\n"), std::string::npos)
        << out;
    const size_t at = err.find("psxzorvek: netplay start failed (");
    ASSERT_NE(at, std::string::npos) << err;
    ASSERT_FALSE(reason.empty());
    // The stored reason has to appear in the error line after its dash, which ties the lobby's
    // text to the failure really printed without fixing its wording here.
    EXPECT_NE(err.find(" — " + reason), std::string::npos) << "the lobby shows the failure's own text: " << reason;
}

struct StartInputCase {
    const char *name;
    int configured;
    uint32_t kind1, kind2;
    int chosen;
};

class NetplayStartInputPlayer : public NetplayStart, public ::testing::WithParamInterface<StartInputCase> {};

// A configured value is replaced only when it is not 0 or 1. Both -1 and 5 lead to the automatic
// choice, while 0 and 1 stay even when that slot has no device.
TEST_P(NetplayStartInputPlayer, OnlyAnUnsetPlayerIsChosen) {
    const StartInputCase &c = GetParam();
    cfg.input_player = c.configured;
    g_players[0].source_kind = c.kind1;
    g_players[1].source_kind = c.kind2;
    start();
    EXPECT_EQ(cfg.input_player, c.chosen);
}

// The cases where a value is kept give the device to the other slot, so an automatic choice would
// have returned the opposite number and been noticed.
INSTANTIATE_TEST_SUITE_P(
    Cases, NetplayStartInputPlayer,
    ::testing::Values(StartInputCase{"unset_player2_gamepad", -1, PLAYER_SOURCE_NONE, PLAYER_SOURCE_GAMEPAD, 1},
                      StartInputCase{"out_of_range", 5, PLAYER_SOURCE_NONE, PLAYER_SOURCE_GAMEPAD, 1},
                      StartInputCase{"unset_player1_keyboard", -1, PLAYER_SOURCE_KEYBOARD, PLAYER_SOURCE_GAMEPAD, 0},
                      StartInputCase{"zero_kept", 0, PLAYER_SOURCE_NONE, PLAYER_SOURCE_GAMEPAD, 0},
                      StartInputCase{"one_kept", 1, PLAYER_SOURCE_GAMEPAD, PLAYER_SOURCE_NONE, 1}),
    [](const auto &i) { return std::string(i.param.name); });

// Lives outside the tests because the hook hands out a pointer to it; each test that uses it
// clears it first and then marks it present.
PsxLobbyMatchCaps s_room;
const PsxLobbyMatchCaps *room() { return &s_room; }

// As the case names tell, transport 2 is LAN and 1 is ICE.
struct FingerprintCase {
    const char *name;
    int negotiation;
    int transport;
    bool in_room;
    bool plan_fp;  // the fingerprint is the plan's
};

class NetplayStartFingerprint : public NetplayStart, public ::testing::WithParamInterface<FingerprintCase> {};

TEST_P(NetplayStartFingerprint, ThePlansOnlyWithNegotiationOverLanOrWithoutARoom) {
    const FingerprintCase &c = GetParam();
    host_settings_update([&](HostSettings &s) { s.netplay_content_negotiation = c.negotiation; });
    // Whether there is a room is decided by the hook: a null lobby_match_caps means none, whatever
    // s_room holds.
    const PsxModHostHooks hooks = {.clear_hud_draw = nullptr, .lobby_match_caps = c.in_room ? room : nullptr};
    psx_mod_set_host_hooks(&hooks);
    s_room = PsxLobbyMatchCaps{};
    s_room.present = 1;
    // Two characters too long on purpose, 66 in all, so that the expected 64 show the cut.
    PSXZorvekV4::mod_runtime_set_session_plan_fp(kPlanFp + "ff");
    cfg.transport = c.transport;
    // An old value in the field makes sure that the start writes it in either case, also when no
    // plan fingerprint is used.
    std::snprintf(cfg.session_fp, sizeof cfg.session_fp, "%s", "stale");
    start();
    // The table is a local object, so it is taken out before the test returns.
    psx_mod_set_host_hooks(nullptr);
    EXPECT_EQ(std::string(cfg.session_fp), c.plan_fp ? kPlanFp : "") << "cut to 64 characters, or emptied";
}

// Without negotiation the plan's fingerprint is not used at all. With it, having no room is
// enough, and in a room the transport decides: LAN uses the plan's fingerprint, ICE does not.
INSTANTIATE_TEST_SUITE_P(Cases, NetplayStartFingerprint,
                         ::testing::Values(FingerprintCase{"no_negotiation", 0, 2, false, false},
                                           FingerprintCase{"negotiation_without_room", 1, 0, false, true},
                                           FingerprintCase{"negotiation_lan_in_room", 1, 2, true, true},
                                           FingerprintCase{"negotiation_ice_in_room", 1, 1, true, false}),
                         [](const auto &i) { return std::string(i.param.name); });

TEST_F(NetplayStart, AScaledSessionFoldsItsScaleAndSaysSo) {
    host_settings_update([](HostSettings &s) { s.netplay_content_negotiation = 1; });
    PSXZorvekV4::mod_runtime_set_session_plan_fp(kPlanFp);
    psx_guest_cycle_scale_set(2);
    // The batch profile counts besides the scale: it is named in the printed line and changes the
    // folded word.
    psx_guest_cycle_scale_set_batch(1);
    std::string out;
    start(&out);
    EXPECT_NE(out.find("psxzorvek: netplay requires guest_cycle_scale 2, batch profile 1 on every peer\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(std::string(cfg.session_fp), folded(kPlanFp, 2, 1));

    // The second start reuses a cfg that already carries a folded fingerprint. Getting the plain
    // one back shows that each start begins from the plan's fingerprint and not from what the last
    // start left.
    psx_guest_cycle_scale_reset();
    start(&out);
    EXPECT_EQ(out.find("guest_cycle_scale"), std::string::npos) << out;
    EXPECT_EQ(std::string(cfg.session_fp), kPlanFp);
}

// The commit's branch shows in what it does: under the title profile the aspect is chosen and
// the profile's plug-in is asked for; without negotiation the room is never read; with it a
// room's offer is read (a malformed one refused) and without a room the session plan
// fingerprint is the player's own (none without a mods root).
VAVUveNetplayProfile fake_profile(uint32_t aspect_modes) {
    // Members not set below are zero or null through the empty initializer, so the profile offers
    // just a name, a version and its aspects.
    VAVUveNetplayProfile p{};
    p.plugin_id = "title-sim";
    p.version = "title-1";
    p.aspect_modes = aspect_modes;
    return p;
}

class NetplayCommitMods : public ::testing::Test {
protected:
    // Removes the hooks and the profile as well as the settings, since a profile left registered
    // would send later commits down the title branch.
    void TearDown() override {
        psx_mod_set_host_hooks(nullptr);
        PSXZorvekV4::mod_netplay_profile_clear_for_tests();
        PSXZorvekV4::mod_runtime_set_session_plan_fp("");
        host_settings_reset_for_test();
    }
    // Hides the commit's standard output and passes on its result and error text. Ending the
    // capture before returning keeps GoogleTest's own failure messages visible.
    bool commit(std::string *error) {
        testing::internal::CaptureStdout();
        const bool ok = netplay_commit_mods("", error);
        testing::internal::GetCapturedStdout();
        return ok;
    }
};

// modes is a bit mask with one bit for each aspect code: 7 has bits 0, 1 and 2, and 3 has only
// bits 0 and 1. Code 2 needs the bit worth 4, so 21:9 is offered by 7 and not by 3.
struct ProfileAspectCase {
    const char *name;
    uint32_t modes;
    int num, den;
    uint32_t aspect;
};

class NetplayCommitModsProfile : public NetplayCommitMods, public ::testing::WithParamInterface<ProfileAspectCase> {};

TEST_P(NetplayCommitModsProfile, ThePlayersAspectWhereTheProfileOffersItElse43) {
    const ProfileAspectCase &c = GetParam();
    // Registration takes a pointer, and the profile stays registered until TearDown, after the
    // test body has ended; a local object would be gone by then.
    static VAVUveNetplayProfile profile;
    // Assigned apart from the declaration, because a static is initialized only once and each case
    // needs its own modes.
    profile = fake_profile(c.modes);
    ASSERT_EQ(psx_mod_register_netplay_profile(&profile), 1);
    host_settings_update([&](HostSettings &s) {
        s.video_aspect_num = c.num;
        s.video_aspect_den = c.den;
        s.netplay_content_negotiation = 1;
    });
    std::string error;
    // The commit is meant to fail here, as no plug-in named by the profile is registered. The
    // aspect is chosen before that point, so it can still be checked afterwards.
    EXPECT_FALSE(commit(&error));
    EXPECT_EQ(error, "Title netplay simulation plugin is not registered");
    EXPECT_EQ(psx_mod_netplay_aspect(), c.aspect);
}

// With modes 3 a wish for 21:9 falls back to code 0, which is 4:3, and not to the nearest wide
// shape 16:9.
INSTANTIATE_TEST_SUITE_P(Cases, NetplayCommitModsProfile,
                         ::testing::Values(ProfileAspectCase{"wide_offered", 7, 21, 9, 2},
                                           ProfileAspectCase{"wide_refused", 3, 21, 9, 0},
                                           ProfileAspectCase{"sixteen_nine", 3, 16, 9, 1},
                                           ProfileAspectCase{"four_three", 7, 4, 3, 0}),
                         [](const auto &i) { return std::string(i.param.name); });

// A null error means that the text is not compared; an empty one means that the commit must leave
// no error.
struct BranchCase {
    const char *name;
    int negotiation;
    bool in_room;
    bool ok;
    const char *error;
    const char *plan_fp;  // after the commit
};

class NetplayCommitModsBranch : public NetplayCommitMods, public ::testing::WithParamInterface<BranchCase> {};

TEST_P(NetplayCommitModsBranch, ChosenByNegotiationAndTheRoom) {
    const BranchCase &c = GetParam();
    host_settings_update([&](HostSettings &s) { s.netplay_content_negotiation = c.negotiation; });
    s_room = PsxLobbyMatchCaps{};
    s_room.present = 1;
    // One package more than the limit makes the offer unacceptable, so the commit can succeed only
    // on a branch that does not read the room. The refusal is the sign that it was read.
    s_room.mod_pkg_count = PSX_LOBBY_MAX_MOD_PKGS + 1;
    const PsxModHostHooks hooks = {.clear_hud_draw = nullptr, .lobby_match_caps = c.in_room ? room : nullptr};
    psx_mod_set_host_hooks(&hooks);
    // A branch that does not set the plan fingerprint leaves this word standing, so the value
    // afterwards tells which branch ran.
    PSXZorvekV4::mod_runtime_set_session_plan_fp("stale");
    // Not empty at the start, so an expected empty error shows that the commit cleared the text
    // itself.
    std::string error = "unset";
    EXPECT_EQ(commit(&error), c.ok);
    if (c.error) {
        EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(PSXZorvekV4::mod_runtime_session_plan_fp(), c.plan_fp);
}

// The same bad room is accepted with negotiation 0, where the player's own view counts, and
// refused with 1. The refusal also leaves the earlier plan fingerprint in place; only the direct
// branch without a room replaces it.
INSTANTIATE_TEST_SUITE_P(
    Cases, NetplayCommitModsBranch,
    ::testing::Values(BranchCase{"own_view_ignores_the_room", 0, true, true, "", "stale"},
                      BranchCase{"own_view_without_room", 0, false, true, "", "stale"},
                      BranchCase{"negotiated_reads_the_room", 1, true, false,
                                 "Netplay mod plan offers more packages than a room holds.", "stale"},
                      BranchCase{"direct_without_room", 1, false, true, nullptr, ""}),
    [](const auto &i) { return std::string(i.param.name); });

struct BeginAspectCase {
    const char *name;
    bool netplay;
    uint32_t modes;   // the profile's aspect modes
    uint32_t aspect;  // the session's choice
    int num, den;     // the display aspect after the session begin
};

class NetplaySessionBeginAspect : public NetplayCommitMods, public ::testing::WithParamInterface<BeginAspectCase> {};

// A netplay session begins at the aspect its title profile chose; offline, or with a profile
// that offers no aspect, the player's stays.
TEST_P(NetplaySessionBeginAspect, TheProfilesChoiceFixesTheDisplayAspect) {
    const BeginAspectCase &c = GetParam();
    // Static for the same reason as in the commit tests: it stays registered until TearDown has
    // run.
    static VAVUveNetplayProfile profile;
    profile = fake_profile(c.modes);
    ASSERT_EQ(psx_mod_register_netplay_profile(&profile), 1);
    // A choice is made only when the profile offers aspects, so the case with modes 0 enters the
    // session with none made.
    if (c.modes) {
        ASSERT_EQ(psx_mod_netplay_set_aspect(c.aspect), 1);
    }
    host_session_begin_reset_for_test();
    // 16:10 is a shape that no aspect code stands for, so a display aspect that was set can be
    // told from one left alone.
    host_settings_update([](HostSettings &s) {
        s.video_aspect_num = 16;
        s.video_aspect_den = 10;
    });
    HostSessionBeginRecord rec{0.0, 180.0, {1, 1}};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool begun = begin_game_session(&rec, c.netplay);
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // The reset comes before the ASSERT, which would leave the test on failure and skip it.
    host_session_begin_reset_for_test();
    ASSERT_TRUE(begun) << err;
    EXPECT_EQ(host_settings().video_aspect_num, c.num);
    EXPECT_EQ(host_settings().video_aspect_den, c.den);
}

// Codes 2, 1 and 0 become 21:9, 16:9 and 4:3. The offline case makes the same choice as the wide
// one and still keeps 16:10, so the netplay argument alone decides there.
INSTANTIATE_TEST_SUITE_P(Cases, NetplaySessionBeginAspect,
                         ::testing::Values(BeginAspectCase{"wide", true, 7, 2, 21, 9},
                                           BeginAspectCase{"sixteen_nine", true, 7, 1, 16, 9},
                                           BeginAspectCase{"four_three", true, 7, 0, 4, 3},
                                           BeginAspectCase{"offline", false, 7, 2, 16, 10},
                                           BeginAspectCase{"no_aspect_offered", true, 0, 0, 16, 10}),
                         [](const auto &i) { return std::string(i.param.name); });

// The start hook with neither OpenGL nor Vulkan: headless it needs no present path; with a
// window that has no SDL renderer it tells the failure, stays unlocked, and a second run tries
// again.
class NetplaySoftwareGpu : public ::testing::Test {
protected:
    // The hook leaves its lock and scale in the session-wide video state, so both that and the
    // settings are cleared for the next test.
    void TearDown() override {
        host_renderer_session_clear();
        host_settings_reset_for_test();
    }
    std::string force() {
        testing::internal::CaptureStderr();
        psx_frontend_netplay_force_sw_gpu();
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(NetplaySoftwareGpu, HeadlessTheSoftwareRasterPresentsNothingAndIsLocked) {
    // Starts from the opposite of what is expected: a scale of 3 and both present flags on, so the
    // values of 1 and 0 below must have been written by the hook.
    host_settings_update([](HostSettings &s) {
        s.headless = 1;
        s.video_scale = 3;
        s.gl_fbo_present = 1;
    });
    g_video_session.netplay_gl_present = 1;
    EXPECT_EQ(force(), "psxzorvek: netplay software GPU (CPU-authoritative VRAM; sim scale 1)\n");
    EXPECT_EQ(g_video_session.netplay_sw_gpu_locked, 1);
    EXPECT_EQ(g_video_session.netplay_sim_native_scale, 1);
    EXPECT_EQ(g_video_session.netplay_gl_present, 0);
    EXPECT_EQ(host_settings().gl_fbo_present, 0);
}

TEST_F(NetplaySoftwareGpu, AWindowWithoutItsPresenterIsToldAndRetried) {
    // Settings are at their defaults here, so this is not a headless run, and the test makes no
    // window or renderer for the hook to present with.
    const std::string failed =
        "psxzorvek: netplay SW GPU forced but present path failed (expect black/empty window — will retry)\n";
    EXPECT_EQ(force(), failed);
    EXPECT_EQ(g_video_session.netplay_sw_gpu_locked, 0);
    EXPECT_EQ(force(), failed) << "not locked: the next run tries again";
}

struct StartHeldCase {
    const char *name;
    int player;
    uint32_t kind;
};

class NetplayStartHeld : public ::testing::TestWithParam<StartHeldCase> {};

// Nothing holds START where there is no device to hold it on.
TEST_P(NetplayStartHeld, NotWithoutADevice) {
    const StartHeldCase &c = GetParam();
    // Both slots are saved, whichever one the case changes, and are put back before the check.
    const uint32_t kept[2] = {g_players[0].source_kind, g_players[1].source_kind};
    // Players 2 and -1 are passed to the function on purpose but must not be used as an index
    // here, as they name no slot of the pair.
    if (c.player >= 0 && c.player <= 1) g_players[c.player].source_kind = c.kind;
    const bool held = netplay_sdl_start_held(c.player);
    g_players[0].source_kind = kept[0];
    g_players[1].source_kind = kept[1];
    EXPECT_FALSE(held);
}

// The first two cases ask for a player outside the pair, the third for a slot set to no device,
// and the last for a slot that names a gamepad when none was opened by the test.
INSTANTIATE_TEST_SUITE_P(Cases, NetplayStartHeld,
                         ::testing::Values(StartHeldCase{"third_player", 2, PLAYER_SOURCE_GAMEPAD},
                                           StartHeldCase{"negative_player", -1, PLAYER_SOURCE_GAMEPAD},
                                           StartHeldCase{"empty_slot", 0, PLAYER_SOURCE_NONE},
                                           StartHeldCase{"gamepad_slot_without_a_pad", 1, PLAYER_SOURCE_GAMEPAD}),
                         [](const auto &i) { return std::string(i.param.name); });

TEST(NetplayHostHooks, TheInstallStepFillsTheSessionsTable) {
    // Empties the table first, so the entries found below must come from psx_host_install and not
    // from an earlier test.
    psx_netplay_set_host_hooks(nullptr);
    psx_host_install();
    const PsxNetplayHostHooks *h = psx_netplay_host_hooks();
    // These checks are fatal because the function pointers are called further down, and a null one
    // would crash the whole test program.
    ASSERT_NE(h, nullptr);
    ASSERT_NE(h->sleep_ms, nullptr);
    ASSERT_NE(h->mono_ms, nullptr);
    ASSERT_NE(h->force_sw_gpu, nullptr);
    ASSERT_NE(h->rb_snap_loaded, nullptr);
    ASSERT_NE(h->build_identity, nullptr);
    const std::string identity = h->build_identity();
    EXPECT_EQ(identity.size(), 64u);
    EXPECT_TRUE(lower_hex(identity)) << identity;
    const uint64_t before = h->mono_ms();
    h->sleep_ms(2);
    // Sleep and clock have to agree on the unit. Whole milliseconds are enough for this bound: a
    // start at 10.9 read as 10 and an end at 12.9 read as 12 still differ by 2.
    EXPECT_GE(h->mono_ms(), before + 2);
}

}  // namespace
