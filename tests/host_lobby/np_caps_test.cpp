// Match options from the launcher's settings and the preferences: the aspect a title netplay
// profile allows, the clamps of delay and prediction, rollback a profile forbids, the LAN
// modes' neutral answers and forced digital pads.
#include <gtest/gtest.h>

#include <string>

#include "host_settings.h"
#include "lobby_services_internal.h"
#include "mod_runtime_internal.h"
#include "psx_mod_netplay_profile.h"
#include "zorvek_launcher_records.h"

namespace {

VAVUveNetplayProfile profile_with(uint32_t aspect_modes, uint32_t rollback) {
    VAVUveNetplayProfile p{};
    p.plugin_id = "test.title";
    p.version = "1.0";
    p.rollback_supported = rollback;
    p.savestates_supported = 1;
    p.aspect_modes = aspect_modes;
    return p;
}

class NetplayCaps : public testing::Test {
protected:
    void TearDown() override {
        PSXZorvekV4::mod_netplay_profile_clear_for_tests();
        host_settings_reset_for_test();
        ae_np_reset_for_test();
    }
    void use_profile(uint32_t aspect_modes, uint32_t rollback = 1) {
        profile = profile_with(aspect_modes, rollback);
        ASSERT_EQ(psx_mod_register_netplay_profile(&profile), 1);
    }
    VAVUveNetplayProfile profile{};
};

struct Aspect {
    const char *name;
    int choice;
    uint32_t modes;   // 0: no profile
    int num, den;
};
class NetplayCapsAspect : public NetplayCaps, public testing::WithParamInterface<Aspect> {};

TEST_P(NetplayCapsAspect, TheChoiceBecomesAnAspectTheProfileAllows) {
    const Aspect &a = GetParam();
    if (a.modes) use_profile(a.modes);
    ZorvekLauncherCSettings settings{};
    settings.aspect = a.choice;
    const PsxLobbyMatchCaps caps = ae_netplay_caps_from_settings(&settings);
    EXPECT_EQ(caps.present, 1u);
    EXPECT_EQ(caps.aspect_num, a.num);
    EXPECT_EQ(caps.aspect_den, a.den);
}

const Aspect kAspects[] = {
    {"FourThree", 0, 0, 4, 3},
    {"SixteenNine", 1, 0, 16, 9},
    {"TwentyOneNine", 2, 0, 21, 9},
    {"UnknownChoiceIsFourThree", 7, 0, 4, 3},
    {"WideRefusedFallsBackToFourThree", 2, 0b011, 4, 3},
    {"SixteenNineAllowed", 1, 0b011, 16, 9},
    {"OnlyFourThreeAllowed", 1, 0b001, 4, 3},
    {"AllAllowed", 2, 0b111, 21, 9},
};
INSTANTIATE_TEST_SUITE_P(Choices, NetplayCapsAspect, testing::ValuesIn(kAspects),
                         [](const testing::TestParamInfo<Aspect> &i) { return std::string(i.param.name); });

TEST_F(NetplayCaps, ThirtyTwoByEighteenAsksForSixteenNine) {
    use_profile(0b111);
    PsxLobbyMatchCaps caps{};
    caps.aspect_num = 32;
    caps.aspect_den = 18;
    title_netplay_fix_caps_view(&caps);
    EXPECT_EQ(psx_mod_netplay_aspect(), 1u);
    EXPECT_EQ(caps.aspect_num, 16);
    EXPECT_EQ(caps.aspect_den, 9);
    caps.aspect_num = -21;
    title_netplay_fix_caps_view(&caps);
    EXPECT_EQ(caps.aspect_num, 4) << "a non-positive side asks for 4:3";
}

TEST_F(NetplayCaps, WithoutAProfileTheViewStaysAsAsked) {
    PsxLobbyMatchCaps caps{};
    caps.aspect_num = 5;
    caps.aspect_den = 4;
    title_netplay_fix_caps_view(&caps);
    EXPECT_EQ(caps.aspect_num, 5);
    EXPECT_EQ(caps.aspect_den, 4);
}

struct Clamp {
    const char *name;
    int (*set)(void *, int);
    int (*get)(void *);
    int value, stored;
};
class NetplayCapsClamp : public NetplayCaps, public testing::WithParamInterface<Clamp> {};

TEST_P(NetplayCapsClamp, TheSetterStoresTheValueWithinItsRange) {
    const Clamp &c = GetParam();
    EXPECT_EQ(c.set(nullptr, c.value), 0);
    EXPECT_EQ(c.get(nullptr), c.stored);
}

const Clamp kClamps[] = {
    {"DelayOne", ae_np_input_delay_set, ae_np_input_delay_get, 1, 2},
    {"DelayNinetyNine", ae_np_input_delay_set, ae_np_input_delay_get, 99, 20},
    {"DelaySeven", ae_np_input_delay_set, ae_np_input_delay_get, 7, 7},
    {"PredictionOne", ae_np_input_prediction_set, ae_np_input_prediction_get, 1, 2},
    {"PredictionForty", ae_np_input_prediction_set, ae_np_input_prediction_get, 40, 16},
    {"PredictionTwelve", ae_np_input_prediction_set, ae_np_input_prediction_get, 12, 12},
    {"ForceTurnTwoIsOne", ae_np_force_turn_set, ae_np_force_turn_get, 2, 1},
    {"RelayHostOff", ae_np_relay_host_set, ae_np_relay_host_get, 0, 0},
    {"ForceInputRelayOn", ae_np_force_input_relay_set, ae_np_force_input_relay_get, 5, 1},
};
INSTANTIATE_TEST_SUITE_P(Preferences, NetplayCapsClamp, testing::ValuesIn(kClamps),
                         [](const testing::TestParamInfo<Clamp> &i) { return std::string(i.param.name); });

TEST_F(NetplayCaps, TheCapsTakeThePreferencesClamped) {
    ae_np_state().lnch_lobby_input_delay = 40;
    ae_np_state().lnch_lobby_input_prediction = 0;
    ae_np_state().lnch_force_turn = 3;
    ZorvekLauncherCSettings settings{};
    settings.turbo_loads = 1;
    settings.skip_fmv = 2;
    settings.multitap_analog = 0;
    const PsxLobbyMatchCaps caps = ae_netplay_caps_from_settings(&settings);
    EXPECT_EQ(caps.input_delay, 20);
    EXPECT_EQ(caps.input_prediction, 2);
    EXPECT_EQ(caps.force_turn, 1);
    EXPECT_EQ(caps.turbo_loads, 1);
    EXPECT_EQ(caps.auto_skip_fmv, 1);
    EXPECT_EQ(caps.multitap_analog, 0) << "the settings' flag over the preference";
    EXPECT_EQ(caps.rollback, 1);
    EXPECT_EQ(caps.relay_host, 1);
    EXPECT_EQ(caps.relay_via_ice, 0) << "the encoder derives it";
    EXPECT_EQ(caps.guest_memcard, 1);
    EXPECT_EQ(caps.bios_hle, 0);
    EXPECT_EQ(caps.session_bios[0], 0);
    const PsxLobbyMatchCaps none = ae_netplay_caps_from_settings(nullptr);
    EXPECT_EQ(none.multitap_analog, 1) << "the preference without settings";
    EXPECT_EQ(none.turbo_loads, 0);
}

TEST_F(NetplayCaps, AProfileThatForbidsRollbackStoresZeroAndAnswersZeroInEveryMode) {
    use_profile(0, 0);
    EXPECT_EQ(ae_np_rollback_set(nullptr, 1), 0);
    EXPECT_EQ(ae_np_state().lnch_rollback, 0);
    EXPECT_EQ(ae_np_rollback_get(nullptr), 0);
    ae_np_state().lnch_rollback = 1;
    ae_np_state().lnch_hosting_lan = true;
    EXPECT_EQ(ae_np_rollback_get(nullptr), 0);
    EXPECT_EQ(ae_netplay_caps_from_settings(nullptr).rollback, 0);
}

TEST_F(NetplayCaps, LanModesAnswerTheirNeutralValues) {
    ae_np_state().lnch_joined_lan = true;
    EXPECT_EQ(ae_np_force_turn_set(nullptr, 1), 0);
    EXPECT_EQ(ae_np_state().lnch_force_turn, 0) << "force TURN has no LAN meaning";
    EXPECT_EQ(ae_np_relay_host_get(nullptr), 0);
    EXPECT_EQ(ae_np_relay_via_ice_get(nullptr), 0);
    EXPECT_EQ(ae_np_input_delay_set(nullptr, 9), 0);
    EXPECT_EQ(ae_np_input_delay_get(nullptr), 9);
}

TEST_F(NetplayCaps, ForcedDigitalPadsKeepTheMultitapDigital) {
    host_settings_update([](HostSettings &s) { s.force_digital_pads = 1; });
    EXPECT_EQ(ae_np_multitap_analog_set(nullptr, 1), 0);
    EXPECT_EQ(host_settings().lnch_multitap_analog, 0);
    EXPECT_EQ(ae_np_multitap_analog_get(nullptr), 0);
    host_settings_update([](HostSettings &s) { s.force_digital_pads = 0; });
    EXPECT_EQ(ae_np_multitap_analog_set(nullptr, 1), 0);
    EXPECT_EQ(ae_np_multitap_analog_get(nullptr), 1);
}

}  // namespace
