// Player devices, host events and captures against SDL virtual gamepads (dummy drivers).
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <vector>

#include "controller_policy.h"
#include "host_input_config.h"
#include "host_settings.h"
#include "host_key_targets.h"
#include "host_keymap.h"
#include "input_guard.h"
#include "input_test_util.h"
#include "local_mouse.h"
#include "local_mouse_policy.h"
#include "pad_capture.h"
#include "mod_pad_sources.h"
#include "pad_ext.h"
#include "psx_env.h"
#include "pad_rumble.h"
#include "player_devices.h"
#include "cpu_state.h"
#include "psx_test_machine.h"
#include "psx_test_tempdir.h"
#include "sio.h"
#include "sio_internal.h"

namespace {

int s_rumbles;
Uint16 s_rumble_low, s_rumble_high;
bool rumble(void *, Uint16 low, Uint16 high) {
    s_rumbles++;
    s_rumble_low = low;
    s_rumble_high = high;
    return true;
}

// One attached virtual gamepad, opened as a joystick to drive its inputs.
struct VirtualPad {
    SDL_JoystickID id = 0;
    SDL_Joystick *js = nullptr;
    explicit VirtualPad(const char *name = "PSXZorvek Test Pad", Uint16 vendor = 0x1234, Uint16 product = 0x5678) {
        SDL_VirtualJoystickDesc d;
        SDL_INIT_INTERFACE(&d);
        d.type = SDL_JOYSTICK_TYPE_GAMEPAD;
        d.naxes = SDL_GAMEPAD_AXIS_COUNT;
        d.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
        d.vendor_id = vendor;
        d.product_id = product;
        d.name = name;
        d.Rumble = rumble;
        id = SDL_AttachVirtualJoystick(&d);
        EXPECT_NE(id, 0u) << SDL_GetError();
        js = SDL_OpenJoystick(id);
        EXPECT_NE(js, nullptr) << SDL_GetError();
    }
    ~VirtualPad() { unplug(); }
    void unplug() {
        if (!id) return;
        SDL_CloseJoystick(js);
        SDL_DetachVirtualJoystick(id);
        id = 0;
    }
    void button(int b, bool down) {
        SDL_SetJoystickVirtualButton(js, b, down);
        SDL_UpdateJoysticks();
    }
    void axis(int a, int16_t v) {
        SDL_SetJoystickVirtualAxis(js, a, v);
        SDL_UpdateJoysticks();
    }
};

class VirtualPads : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("SDL_VIDEO_DRIVER", "dummy", 1);
        setenv("SDL_AUDIO_DRIVER", "dummy", 1);
        ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD | SDL_INIT_EVENTS)) << SDL_GetError();
    }
    void SetUp() override {
        ASSERT_TRUE(psx_test_boot(&s_ctx));
        player_devices_test_reset();
        host_keymap_load(nullptr);
        testing::internal::CaptureStdout();
        load_input_config_dir(dir.path());
        testing::internal::GetCapturedStdout();
        flush();
    }
    void TearDown() override {
        player_devices_test_reset();
        // A guard armed on a fake clock would hold the pads neutral against SDL's real one.
        g_savestate_input_guard.min_until = g_savestate_input_guard.max_until = 0;
        flush();
    }
    static void flush() {
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
    }
    static void gamepads(uint32_t mode0 = 1, uint32_t mode1 = 1) {
        g_players[0].source_kind = g_players[1].source_kind = PLAYER_SOURCE_GAMEPAD;
        g_players[0].pad_mode = mode0;
        g_players[1].pad_mode = mode1;
    }
    static std::string refresh() {
        testing::internal::CaptureStdout();
        refresh_player_devices();
        return testing::internal::GetCapturedStdout();
    }
    static std::string drain() {
        testing::internal::CaptureStdout();
        EXPECT_TRUE(drain_host_events());
        return testing::internal::GetCapturedStdout();
    }
    static inline CPUState s_ctx;
    PsxTempDir dir;
    HeldInput held;
};

TEST_F(VirtualPads, TwoSameGuidPadsFollowHotPlug) {
    VirtualPad a, b;
    gamepads();
    refresh();
    ASSERT_EQ(g_players[0].instance_id, (int32_t)a.id);
    ASSERT_EQ(g_players[1].instance_id, (int32_t)b.id);
    EXPECT_STREQ(g_players[0].device_guid, g_players[1].device_guid);
    EXPECT_EQ(g_pad[0].kind, 1);
    EXPECT_TRUE(sio_get_pad_connected(0));

    VirtualPad stranger("Other Pad", 0x4321, 0x1111);   // a pad no port holds comes and goes
    drain();
    stranger.unplug();
    drain();
    EXPECT_EQ(g_players[0].instance_id, (int32_t)a.id);

    a.unplug();   // port 1's pad: both close, port 2 takes its own pad back, port 1 waits
    drain();
    EXPECT_EQ(g_players[0].gamepad, nullptr);
    EXPECT_EQ(g_players[1].instance_id, (int32_t)b.id);

    VirtualPad c;   // a new pad of the same kind goes to the free port
    drain();
    EXPECT_EQ(g_players[0].instance_id, (int32_t)c.id);
    EXPECT_EQ(g_players[1].instance_id, (int32_t)b.id);
}

// Which of two connected gamepads each slot claims: a named device first, then the gamepad the
// launcher assigned (its place in SDL's gamepad list), then the first one free.
struct HintCase {
    const char *name;
    int hint[2];
    bool p1_names_first_pad;
    int want[2];  // 0 the first pad, 1 the second
};

class GamepadHint : public VirtualPads, public ::testing::WithParamInterface<HintCase> {};

TEST_P(GamepadHint, PicksTheSlotsPad) {
    const HintCase &c = GetParam();
    VirtualPad first, second("Second Pad", 0x4321, 0x2222);
    const SDL_JoystickID ids[2] = {first.id, second.id};
    gamepads();
    for (int i = 0; i < 2; ++i) g_players[i].gamepad_hint = c.hint[i];
    if (c.p1_names_first_pad) SDL_GUIDToString(SDL_GetJoystickGUIDForID(first.id), g_players[0].device_guid, 40);
    refresh();
    EXPECT_EQ(g_players[0].instance_id, (int32_t)ids[c.want[0]]);
    EXPECT_EQ(g_players[1].instance_id, (int32_t)ids[c.want[1]]);
}

INSTANTIATE_TEST_SUITE_P(Cases, GamepadHint, ::testing::Values(
    HintCase{"none", {-1, -1}, false, {0, 1}},
    HintCase{"player1_takes_the_second", {1, -1}, false, {1, 0}},
    HintCase{"both_swapped", {1, 0}, false, {1, 0}},
    HintCase{"beyond_the_list", {5, -1}, false, {0, 1}},
    HintCase{"hinted_pad_already_held", {-1, 0}, false, {0, 1}},
    HintCase{"a_named_device_wins", {1, -1}, true, {0, 1}}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(VirtualPads, KeyboardPortNeverHoldsAGamepad) {
    VirtualPad a;
    gamepads();
    refresh();
    ASSERT_NE(g_players[0].gamepad, nullptr);
    g_players[0].source_kind = PLAYER_SOURCE_KEYBOARD;
    refresh();
    EXPECT_EQ(g_players[0].gamepad, nullptr);
    EXPECT_EQ(g_players[1].instance_id, (int32_t)a.id);
}

TEST_F(VirtualPads, AWheelNamePresentsAConfigCapableJogCon) {
    VirtualPad wheel("Logitech DRIVING FORCE GT", 0x046d, 0xc29a);
    g_players[0].source_kind = PLAYER_SOURCE_GAMEPAD;
    const std::string said = refresh();
    EXPECT_NE(said.find("steering wheel detected for slot 1; using JogCon SIO input"), std::string::npos) << said;
    EXPECT_TRUE(g_players[0].wheel);
    EXPECT_EQ(g_pad[0].kind, 2);
    EXPECT_TRUE(g_pad[0].supports_config);
    PsxJogconHaptic rec;
    EXPECT_EQ(psx_jogcon_haptic_open(&rec, SDL_GetGamepadJoystick(g_players[0].gamepad)), 0);   // no haptics
    EXPECT_EQ(rec.device, nullptr);
    PsxNetPad pad;
    ASSERT_TRUE(capture_pad_slot_view(0, &pad, false, false));
    EXPECT_EQ(pad.pad_type, 2);
}

TEST(WheelNames, Tokens) {
    EXPECT_TRUE(psx_controller_name_is_wheel("Thrustmaster T300RS"));
    EXPECT_TRUE(psx_controller_name_is_wheel("MOZA R5"));
    EXPECT_FALSE(psx_controller_name_is_wheel("Xbox Controller"));
    EXPECT_FALSE(psx_controller_name_is_wheel(""));
    EXPECT_FALSE(psx_controller_name_is_wheel(nullptr));
}

TEST_F(VirtualPads, ShortcutCodes) {
    VirtualPad a;
    g_players[0].source_kind = PLAYER_SOURCE_GAMEPAD;
    refresh();
    EXPECT_FALSE(hotkey_shortcut_down(1, 1000));
    EXPECT_FALSE(hotkey_shortcut_down(1, 1016));
    a.button(SDL_GAMEPAD_BUTTON_BACK, true);
    EXPECT_TRUE(hotkey_shortcut_down(1, 1016));   // Back alone as a chord
    a.button(SDL_GAMEPAD_BUTTON_BACK, false);
    a.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    EXPECT_FALSE(hotkey_shortcut_down(1, 1001));   // a single button needs Back
    g_direct_shortcut_allowed = 1u << 1;
    EXPECT_TRUE(hotkey_shortcut_down(1, 1001));    // unless allowed directly
    EXPECT_FALSE(hotkey_shortcut_down(2, 1001));
    a.axis(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 20000);
    EXPECT_FALSE(hotkey_shortcut_down(0, 111));
    a.button(SDL_GAMEPAD_BUTTON_BACK, true);
    EXPECT_TRUE(hotkey_shortcut_down(0, 111));
    EXPECT_FALSE(hotkey_shortcut_down(0, 110));
    EXPECT_TRUE(hotkey_shortcut_down(0, 1));       // Back + button 0
    EXPECT_FALSE(hotkey_shortcut_down(0, 0));
    a.button(SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, true);
    EXPECT_TRUE(hotkey_shortcut_down(1, 2040));    // the save-state menu default
}

TEST_F(VirtualPads, DigitalStickDrivesTheDpadAnalogMovesTheStick) {
    VirtualPad a, b;
    gamepads(2, 1);
    refresh();
    a.axis(SDL_GAMEPAD_AXIS_LEFTY, -30000);
    b.axis(SDL_GAMEPAD_AXIS_LEFTY, -30000);
    PsxNetPad p0, p1;
    ASSERT_TRUE(capture_pad_slot_view(0, &p0, false, false));
    ASSERT_TRUE(capture_pad_slot_view(1, &p1, false, false));
    EXPECT_EQ(p0.buttons, 0xFFEF);
    EXPECT_EQ(p0.ly, 0x80);
    EXPECT_EQ(p0.pad_type, 0);
    EXPECT_EQ(p1.buttons, 0xFFFF);
    EXPECT_LT(p1.ly, 0x10);
    EXPECT_EQ(p1.pad_type, 1);
}

TEST_F(VirtualPads, EmulatedStickWhenTheMappingIsNotTheAxes) {
    dir.write("input.ini", "[mapping]\nls_up = dpup\nls_left = leftx-\nls_right = leftx+\n");
    testing::internal::CaptureStdout();
    load_input_config_dir(dir.path());
    testing::internal::GetCapturedStdout();
    VirtualPad a;
    g_players[0].source_kind = PLAYER_SOURCE_GAMEPAD;
    refresh();
    a.axis(SDL_GAMEPAD_AXIS_LEFTX, -20000);
    a.button(SDL_GAMEPAD_BUTTON_DPAD_UP, true);
    PsxNetPad p;
    ASSERT_TRUE(capture_pad_slot_view(0, &p, false, false));
    EXPECT_EQ(p.lx, 0);
    EXPECT_EQ(p.ly, 0);
    a.axis(SDL_GAMEPAD_AXIS_LEFTX, 20000);
    ASSERT_TRUE(capture_pad_slot_view(0, &p, false, false));
    EXPECT_EQ(p.lx, 255);
}

TEST_F(VirtualPads, ClaimedButtonsStayOffPortOneOnly) {
    VirtualPad a, b;
    gamepads();
    refresh();
    a.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    b.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    g_p1_claimed_buttons = 1u << SDL_GAMEPAD_BUTTON_SOUTH;
    PsxNetPad p0, p1;
    ASSERT_TRUE(capture_pad_slot_view(0, &p0, false, false));
    ASSERT_TRUE(capture_pad_slot_view(1, &p1, false, false));
    EXPECT_EQ(p0.buttons, 0xFFFF);
    EXPECT_EQ(p1.buttons, 0xBFFF);
}

TEST_F(VirtualPads, KeyBindsPressOnAGamepadPortAndNeutralKeepsTheType) {
    VirtualPad a;
    g_players[0].source_kind = PLAYER_SOURCE_GAMEPAD;
    refresh();
    HeldInput::keys[27] = true;   // X: Cross
    PsxNetPad p;
    ASSERT_TRUE(capture_pad_slot_view(0, &p, false, false));
    EXPECT_EQ(p.buttons, 0xBFFF);
    ASSERT_TRUE(capture_pad_slot_view(0, &p, true, false));
    EXPECT_EQ(p.buttons, 0xFFFF);
    EXPECT_EQ(p.pad_type, 1);
    EXPECT_EQ(p.valid, 1);
    EXPECT_FALSE(capture_pad_slot_view(1, &p, false, false));   // no source
    EXPECT_EQ(p.valid, 0);
}

TEST_F(VirtualPads, SamplingReachesTheSioPorts) {
    VirtualPad a, b;
    gamepads(1, 2);
    refresh();
    a.button(SDL_GAMEPAD_BUTTON_START, true);
    a.axis(SDL_GAMEPAD_AXIS_RIGHTX, 32767);
    b.button(SDL_GAMEPAD_BUTTON_NORTH, true);
    sample_pad_into_sio(-1);
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFF7);
    EXPECT_EQ(sio_get_pad_buttons_slot(1), 0xEFFF);
    uint8_t s[4];
    sio_get_pad_sticks(0, s);
    EXPECT_EQ(s[2], 0xFF);
    sample_pad_into_sio(0xBFCF);   // a forced word with Up and Right: the analog stick follows
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xBFCF);
    sio_get_pad_sticks(0, s);
    EXPECT_EQ(s[0], 255);
    EXPECT_EQ(s[1], 0);
}

TEST_F(VirtualPads, PushedEventsReachThePumpButNotTheDeviceState) {
    VirtualPad a;
    g_players[0].source_kind = PLAYER_SOURCE_GAMEPAD;
    refresh();
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.scancode = SDL_SCANCODE_RETURN;
    e.key.key = SDLK_RETURN;
    e.key.down = true;
    ASSERT_TRUE(SDL_PushEvent(&e));
    SDL_zero(e);
    e.type = SDL_EVENT_GAMEPAD_BUTTON_DOWN;
    e.gbutton.which = a.id;
    e.gbutton.button = SDL_GAMEPAD_BUTTON_SOUTH;
    e.gbutton.down = true;
    ASSERT_TRUE(SDL_PushEvent(&e));
    SDL_PumpEvents();
    EXPECT_FALSE(SDL_GetKeyboardState(nullptr)[SDL_SCANCODE_RETURN]);
    EXPECT_FALSE(SDL_GetGamepadButton(g_players[0].gamepad, SDL_GAMEPAD_BUTTON_SOUTH));
    int seen = 0;
    while (SDL_PollEvent(&e)) seen += e.type == SDL_EVENT_KEY_DOWN || e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN;
    EXPECT_EQ(seen, 2);
}

TEST_F(VirtualPads, VolumeKeyEventIsHandledAndQuitExitsZero) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.scancode = SDL_SCANCODE_KP_PLUS;
    e.key.key = SDLK_KP_PLUS;
    ASSERT_TRUE(SDL_PushEvent(&e));
    drain();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SDL_Event q;
            SDL_zero(q);
            q.type = SDL_EVENT_QUIT;
            SDL_PushEvent(&q);
            drain_host_events();
            exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(VirtualPads, HeldPadsWordsAfterSampling) {
    setenv("PSX_HOLD_PADS", "bfff,7fff", 1);
    player_devices_test_reset();
    testing::internal::CaptureStdout();
    env_pad_hold_apply();
    const std::string said = testing::internal::GetCapturedStdout();
    unsetenv("PSX_HOLD_PADS");
    EXPECT_NE(said.find("psxzorvek: PSX_HOLD_PADS 2 port(s)"), std::string::npos);
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xBFFF);
    EXPECT_EQ(sio_get_pad_buttons_slot(1), 0x7FFF);
    EXPECT_TRUE(sio_get_pad_connected(1));
    player_devices_test_reset();
}

struct GuardCase {
    const char *name;
    uint32_t armed_at;
    uint32_t held_for;   // ms Return stays down after arming
    uint32_t asked_at;   // ms after arming
    bool want;
};

uint64_t s_now;
uint64_t fake_ticks(void) { return s_now; }

class InputGuard : public VirtualPads, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(InputGuard, HoldsWhileKeysAreDownBetweenTheBounds) {
    const GuardCase &c = GetParam();
    input_guard_set_clock(fake_ticks);
    s_now = c.armed_at;
    savestate_input_guard_arm();
    bool answer = false;
    for (uint32_t t = 0; t <= c.asked_at; t += 5) {   // asked every 5 ms, as VBlanks would
        s_now = (uint32_t)(c.armed_at + t);
        HeldInput::keys[40] = t < c.held_for;
        answer = pad_ext_guard_active(nullptr);
    }
    input_guard_set_clock(nullptr);
    EXPECT_EQ(answer, c.want);
}

INSTANTIATE_TEST_SUITE_P(Cases, InputGuard, ::testing::Values(
    GuardCase{"HeldHalfASecond", 1000, 500, 495, true},
    GuardCase{"ResumesAfterRelease", 1000, 500, 505, false},
    GuardCase{"HeldTwoSecondsUntil700", 1000, 2000, 695, true},
    GuardCase{"HeldTwoSecondsExpires", 1000, 2000, 700, false},
    GuardCase{"ReleasedEarlyStill90", 1000, 20, 85, true},
    GuardCase{"ReleasedEarlyAfter90", 1000, 20, 90, false},
    GuardCase{"AcrossTheWrap", 0xFFFFFF00u, 2000, 600, true},
    GuardCase{"AcrossTheWrapExpires", 0xFFFFFF00u, 2000, 700, false}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(VirtualPads, GuardKeepsTheSampledPadNeutral) {
    VirtualPad a;
    g_players[0].source_kind = PLAYER_SOURCE_GAMEPAD;
    refresh();
    a.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    input_guard_set_clock(fake_ticks);
    s_now = 5000;
    savestate_input_guard_arm();
    sample_pad_into_sio(-1);
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF);
    s_now = 5800;
    sample_pad_into_sio(-1);
    input_guard_set_clock(nullptr);
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xBFFF);
}

TEST_F(VirtualPads, DebugPushesQueueTheirEvents) {
    EXPECT_EQ(psx_debug_push_host_key("Return", 1), 1);
    EXPECT_EQ(psx_debug_push_host_key("Nosuchkey", 1), 0);
    EXPECT_EQ(psx_debug_push_host_key(nullptr, 1), 0);
    EXPECT_EQ(psx_debug_push_host_button("a", 1), 1);
    EXPECT_EQ(psx_debug_push_host_button("nosuch", 1), 0);
    EXPECT_EQ(psx_debug_push_host_mouse(10, 20, 0), 1);
    EXPECT_EQ(psx_debug_push_host_mouse(1, 2, -3), 1);
    std::vector<uint32_t> types;
    SDL_Event e;
    float wheel = 0;
    int scancode = 0;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_EVENT_KEY_DOWN) scancode = e.key.scancode;
        if (e.type == SDL_EVENT_MOUSE_WHEEL) wheel = e.wheel.y;
        if (e.type == SDL_EVENT_KEY_DOWN || e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN || e.type == SDL_EVENT_MOUSE_MOTION ||
            e.type == SDL_EVENT_MOUSE_BUTTON_DOWN || e.type == SDL_EVENT_MOUSE_BUTTON_UP || e.type == SDL_EVENT_MOUSE_WHEEL)
            types.push_back(e.type);
    }
    EXPECT_EQ(types, (std::vector<uint32_t>{SDL_EVENT_KEY_DOWN, SDL_EVENT_GAMEPAD_BUTTON_DOWN, SDL_EVENT_MOUSE_MOTION,
                                            SDL_EVENT_MOUSE_BUTTON_DOWN, SDL_EVENT_MOUSE_BUTTON_UP, SDL_EVENT_MOUSE_MOTION,
                                            SDL_EVENT_MOUSE_WHEEL}));
    EXPECT_EQ(scancode, 40);
    EXPECT_EQ(wheel, -3.0f);
}

int s_policy_answer;
VAVUveControllerPolicyState s_policy_seen;
int answer_policy(const void *st) {
    s_policy_seen = *(const VAVUveControllerPolicyState *)st;
    return s_policy_answer;
}

TEST_F(VirtualPads, PresentationPolicyDecidesTheMode) {
    VirtualPad a;
    g_players[0].source_kind = PLAYER_SOURCE_GAMEPAD;
    std::string err = stderr_of([] { EXPECT_EQ(psx_mod_set_controller_presentation_policy(2, answer_policy, 1, 0), 0); });
    EXPECT_NE(err.find("psxzorvek: mod rejected controller-presentation policy (player 2, initial mode 1)"),
              std::string::npos);
    EXPECT_EQ(psx_mod_set_controller_presentation_policy(0, answer_policy, 3, 0), 0);
    ASSERT_EQ(psx_mod_set_controller_presentation_policy(0, answer_policy, 2, 1), 1);
    s_policy_answer = 2;
    refresh();
    EXPECT_EQ(g_pad[0].kind, 0);           // the policy's initial mode: digital
    EXPECT_TRUE(g_pad[0].supports_config);   // and its config flag
    a.axis(SDL_GAMEPAD_AXIS_LEFTX, 30000);
    a.button(SDL_GAMEPAD_BUTTON_DPAD_UP, true);
    PsxNetPad p;
    ASSERT_TRUE(capture_pad_slot_view(0, &p, false, false));
    EXPECT_EQ(p.pad_type, 0);
    EXPECT_EQ(p.lx, 0x80);
    EXPECT_EQ(s_policy_seen.struct_size, 48u);
    EXPECT_EQ(s_policy_seen.player, 1u);
    EXPECT_EQ(s_policy_seen.left_stick_moved, 1u);
    EXPECT_EQ(s_policy_seen.dpad_active, 1u);
    EXPECT_EQ(s_policy_seen.buttons, 0xFFEFu);
    s_policy_answer = 3;   // invalid: logged, the configured analog mode stays
    err = stderr_of([&] { ASSERT_TRUE(capture_pad_slot_view(0, &p, false, false)); });
    EXPECT_NE(err.find("psxzorvek: mod controller policy returned invalid mode 3 (player 1)"), std::string::npos) << err;
    EXPECT_EQ(p.pad_type, 1);
    EXPECT_GT(p.lx, 0xF0);
}

// The SIO's motors of one slot, as the game set them.
void set_motors(int port, uint8_t small, uint8_t large) {
    g_pad[port].rumble_small = small;
    g_pad[port].rumble_large = large;
}

TEST_F(VirtualPads, RumbleFollowsTheGameMotorsAndStopsOnce) {
    VirtualPad a;
    gamepads();
    refresh();
    setenv("PSX_RUMBLE_TRACE", "1", 1);
    pad_rumble_test_reset();
    s_rumbles = 0;
    testing::internal::CaptureStdout();
    pad_rumble_vblank(false);   // motors off and never on: nothing is sent
    EXPECT_EQ(s_rumbles, 0);
    set_motors(0, 1, 128);
    pad_rumble_vblank(false);
    EXPECT_EQ(s_rumble_low, 32896);
    EXPECT_EQ(s_rumble_high, 0xFFFF);
    pad_rumble_vblank(false);
    set_motors(0, 0, 0);
    pad_rumble_vblank(false);
    EXPECT_EQ(s_rumble_low, 0);
    EXPECT_EQ(s_rumble_high, 0);
    const int after_stop = s_rumbles;
    pad_rumble_vblank(false);
    pad_rumble_vblank(false);
    EXPECT_EQ(s_rumbles, after_stop);
    const std::string out = testing::internal::GetCapturedStdout();
    unsetenv("PSX_RUMBLE_TRACE");
    pad_rumble_test_reset();
    EXPECT_EQ(out, "psxzorvek rumble: slot=1 small=1 large=128\n"
                   "psxzorvek rumble: slot=1 small=0 large=0\n");
}

TEST_F(VirtualPads, ModRumbleRaisesTheMotorsForSevenVblanks) {
    VirtualPad a;
    gamepads();
    refresh();
    pad_rumble_test_reset();
    set_motors(0, 0, 10);
    g_mod_rumble[0] = {1, 200, 1, g_rumble_vblank};
    pad_rumble_vblank(false);
    EXPECT_EQ(g_players[0].rumble_small, 255);
    EXPECT_EQ(g_players[0].rumble_large, 200);
    for (int i = 0; i < 7; i++) pad_rumble_vblank(false);
    EXPECT_EQ(g_players[0].rumble_large, 10);
    EXPECT_EQ(g_players[0].rumble_small, 0);
    set_motors(0, 0, 0);
    pad_rumble_vblank(false);
}

TEST_F(VirtualPads, HeadlessRumbleRunsOnlyWithTheTraceSwitch) {
    pad_rumble_test_reset();
    const uint64_t before = g_rumble_vblank;
    pad_rumble_vblank(true);
    EXPECT_EQ(g_rumble_vblank, before);
    setenv("PSX_RUMBLE_TRACE", "0", 1);
    pad_rumble_test_reset();
    set_motors(1, 1, 0);
    testing::internal::CaptureStdout();
    pad_rumble_vblank(true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");   // "0": the step runs, the trace stays off
    EXPECT_EQ(g_rumble_vblank, before + 1);
    unsetenv("PSX_RUMBLE_TRACE");
    pad_rumble_test_reset();
    set_motors(1, 0, 0);
}

struct JogconCase {
    const char *name;
    uint8_t command, strength, invert;
    const char *trace;
};

class JogconFeedback : public VirtualPads, public ::testing::WithParamInterface<JogconCase> {};

TEST_P(JogconFeedback, MotorCommandBecomesTheForce) {
    const JogconCase &c = GetParam();
    sio_connect_pad(0);
    sio_set_pad_type(0, 2, 0x80, 0x80, 0x80, 0x80);
    g_pad[0].jog_motor_command = c.command;
    g_pad[0].jog_motor_strength = c.strength;
    host_settings_update([&](HostSettings &s) { s.jogcon_ffb_invert = c.invert; });
    setenv("PSX_RUMBLE_TRACE", "1", 1);
    pad_rumble_test_reset();
    testing::internal::CaptureStdout();
    psx_jogcon_ffb_set_player_enabled(1);
    pad_rumble_vblank(false);
    psx_jogcon_ffb_set_player_enabled(0);
    const std::string out = testing::internal::GetCapturedStdout();
    unsetenv("PSX_RUMBLE_TRACE");
    pad_rumble_test_reset();
    host_settings_update([&](HostSettings &s) { s.jogcon_ffb_invert = 0; });
    EXPECT_NE(out.find(c.trace), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Cases, JogconFeedback, ::testing::Values(
    JogconCase{"left_full", 2, 15, 0, "slot=1 jogcon cmd=2 strength=15 constant=-32767 spring=0 host=none"},
    JogconCase{"left_inverted", 2, 15, 1, "slot=1 jogcon cmd=2 strength=15 constant=32767 spring=0 host=none"},
    JogconCase{"right_half", 1, 0x37, 0, "slot=1 jogcon cmd=1 strength=55 constant=15291 spring=0 host=none"},
    JogconCase{"spring", 0x13, 3, 0, "slot=1 jogcon cmd=19 strength=3 constant=0 spring=6553 host=none"}),
    [](const auto &i) { return std::string(i.param.name); });

VAVUveControllerState s_mod_state;
int mod_source(VAVUveControllerState *st) {
    *st = s_mod_state;
    return 1;
}

int negcon_transform(const VAVUvePadFrame *, VAVUvePadOutput *out, const VAVUvePadTransform *, uint32_t) {
    *out = {40, 0xFFF7, 3, 0x40, 0, 0, 0, 0x10, 0x20, 0x30};
    return 1;
}

class ModChain : public VirtualPads {
protected:
    void TearDown() override {
        mod_controller_source_reset();
        mod_pad_transform_reset();
        frame();   // the release frames
        mod_controller_source_begin_frame();
        g_mod_controller_mode_override[0] = -1;
        VirtualPads::TearDown();
    }
    static void frame() {
        mod_controller_source_begin_frame();
        sample_pad_into_sio(-1);
    }
    // The type the port presents once the game next polls: a pending request, else its kind.
    static int presented(int port) {
        const int r = sio_get_pad_request(port);
        return r >= 0 ? r : sio_get_pad_analog(port);
    }
    static std::vector<int> sticks(int port) {
        uint8_t s[4];
        sio_get_pad_sticks(port, s);
        return {s[0], s[1], s[2], s[3]};
    }
};

TEST_F(ModChain, ASourceReplacesTheHostPadAndKeepsItsButtons) {
    VirtualPad a;
    gamepads();
    refresh();
    a.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    s_mod_state = {28, 0xFFBF, 10, 20, 30, 40, 1};
    psx_mod_set_controller_source(0, mod_source);
    frame();
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xBFBF);   // the host's Cross ANDed with the source's
    EXPECT_EQ(sticks(0), (std::vector<int>{10, 20, 30, 40}));
    EXPECT_EQ(presented(0), 1);
    s_mod_state.analog = 0;   // digital presentation, centred sticks, though the player is analog
    frame();
    EXPECT_EQ(presented(0), 0);
    EXPECT_EQ(sticks(0), (std::vector<int>{128, 128, 128, 128}));
    psx_mod_set_controller_mode_override(0, 2);   // an analog state under a digital override
    s_mod_state.analog = 1;
    frame();
    EXPECT_EQ(presented(0), 0);
}

TEST_F(ModChain, ADisconnectedSourceUnplugsThePortAndRemovalHandsItBack) {
    VirtualPad a;
    gamepads();
    refresh();
    s_mod_state = {28, 0xFFFE, 1, 2, 3, 4, 1};
    psx_mod_set_controller_source(0, mod_source);
    psx_mod_set_controller_source_connected(0, 0);
    frame();
    EXPECT_EQ(sio_get_pad_connected(0), 0);
    psx_mod_set_controller_source(0, nullptr);
    frame();   // the released frame: neutral, the profile asserted again
    EXPECT_EQ(sio_get_pad_connected(0), 1);
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF);
    a.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    frame();
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xBFFF);
}

TEST_F(ModChain, ANegconTransformRewritesTheFrame) {
    VirtualPad a, b;
    gamepads();
    refresh();
    const VAVUvePadTransform rec = {24, 8, 3, 0, negcon_transform};
    ASSERT_EQ(psx_mod_set_pad_transform(1, &rec), 1);
    frame();
    EXPECT_EQ(sio_get_pad_buttons_slot(1), 0xFFF7);
    EXPECT_EQ(presented(1), 3);
    uint8_t n[3];
    sio_get_pad_negcon(1, n);
    EXPECT_EQ(std::vector<int>(n, n + 3), (std::vector<int>{0x10, 0x20, 0x30}));
    EXPECT_EQ(sticks(1)[0], 0x40);
}

struct DevSwitchCase {
    const char *name, *value;
    bool on;
};

class DevInputSwitch : public ::testing::TestWithParam<DevSwitchCase> {};

TEST_P(DevInputSwitch, ReadsTrimmedWordsInAnyCase) {
    setenv("PSX_DEV_INPUT", GetParam().value, 1);
    psx_env_forget_all();
    dev_any_input_test_forget();
    EXPECT_EQ(dev_any_input_enabled(), GetParam().on);
    unsetenv("PSX_DEV_INPUT");
    psx_env_forget_all();
    dev_any_input_test_forget();
    EXPECT_FALSE(dev_any_input_enabled());
}

INSTANTIATE_TEST_SUITE_P(Values, DevInputSwitch, ::testing::Values(
    DevSwitchCase{"one", "1", true}, DevSwitchCase{"yes_padded", " Yes\t", true}, DevSwitchCase{"true", "TRUE", true},
    DevSwitchCase{"on", "on", true}, DevSwitchCase{"two", "2", false}, DevSwitchCase{"empty", "", false},
    DevSwitchCase{"off", "off", false}, DevSwitchCase{"yess", "yess", false}),
    [](const auto &i) { return std::string(i.param.name); });

class AllDevices : public VirtualPads {
protected:
    void SetUp() override {
        setenv("PSX_DEV_INPUT", "Yes", 1);
        psx_env_forget_all();
        dev_any_input_test_forget();
        VirtualPads::SetUp();
    }
    void TearDown() override {
        VirtualPads::TearDown();
        unsetenv("PSX_DEV_INPUT");
        psx_env_forget_all();
        dev_any_input_test_forget();
    }
};

TEST_F(AllDevices, EveryGamepadDrivesPortZeroWithoutASource) {
    VirtualPad a, b("Other Pad", 0x4321, 0x1111);
    refresh();   // no player has a source
    EXPECT_EQ(sio_get_pad_connected(0), 1);
    a.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    b.button(SDL_GAMEPAD_BUTTON_EAST, true);
    b.axis(SDL_GAMEPAD_AXIS_RIGHTX, 32767);
    sample_pad_into_sio(-1);
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xBFFF & 0xDFFF);
    uint8_t s[4];
    sio_get_pad_sticks(0, s);
    EXPECT_EQ(s[2], 255);
    EXPECT_EQ(s[0], 128);
    uint8_t mod[4];
    EXPECT_EQ(psx_mod_read_local_pad_sticks(0, mod), 1);
    EXPECT_EQ(mod[2], 255);
    EXPECT_EQ(psx_mod_read_local_pad_sticks(1, mod), 0);
    EXPECT_EQ(sio_get_pad_buttons_slot(1), 0xFFFF);   // port 1 is not part of it
}

TEST_F(VirtualPads, ExclusiveCaptureReadsOnlyThePlayersOwnDevice) {
    VirtualPad a;
    gamepads(2, 1);
    refresh();
    HeldInput::keys[27] = true;   // X, port 0's Cross bind: the view capture takes it, the exclusive one not
    a.axis(SDL_GAMEPAD_AXIS_LEFTY, -32767);
    PsxNetPad view, own;
    ASSERT_TRUE(capture_pad_slot_view(0, &view, false, false));
    ASSERT_TRUE(capture_pad_slot_exclusive(0, &own, 0));
    EXPECT_EQ(view.buttons, 0xBFEF);   // Cross from the key, Up from the digital stick
    EXPECT_EQ(own.buttons, 0xFFEF);
    EXPECT_EQ(own.pad_type, 0);
    EXPECT_EQ(own.ly, 0x80);
    EXPECT_FALSE(capture_pad_slot_exclusive(0, nullptr, 0));
    g_players[1].source_kind = PLAYER_SOURCE_NONE;
    EXPECT_FALSE(capture_pad_slot_exclusive(1, &own, 1));
}

struct KeyActionCase {
    const char *name;
    SDL_Keycode key;
    SDL_Scancode scancode;
    SDL_Keymod mod;
    bool repeat;
    const char *osd;   // what the key shows, twice pressed
};

class KeyActions : public VirtualPads, public ::testing::WithParamInterface<KeyActionCase> {};

TEST_P(KeyActions, ShowWhatTheyDid) {
    const KeyActionCase &c = GetParam();
    unsetenv("PSX_FPS_TELEMETRY");
    host_key_targets_test_reset();
    host_settings_update([&](HostSettings &s) { s.video_scanlines = 0; });
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.key = c.key;
    e.key.scancode = c.scancode;
    e.key.mod = c.mod;
    e.key.repeat = c.repeat;
    e.key.down = true;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(host_event_handle(e));
    EXPECT_TRUE(host_event_handle(e));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.osd);
    host_settings_update([&](HostSettings &s) { s.video_scanlines = 0; });
    host_key_targets_test_reset();
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyActions, ::testing::Values(
    KeyActionCase{"display_perf", SDLK_F, SDL_SCANCODE_F, SDL_KMOD_NONE, false,
                  "psxzorvek: osd: FPS readout on (1500 ms)\npsxzorvek: osd: FPS readout off (1500 ms)\n"},
    KeyActionCase{"scanlines", SDLK_F6, SDL_SCANCODE_F6, SDL_KMOD_NONE, false,
                  "psxzorvek: osd: Scanlines on (1200 ms)\npsxzorvek: osd: Scanlines off (1200 ms)\n"},
    KeyActionCase{"fullscreen_without_window", SDLK_RETURN, SDL_SCANCODE_RETURN, SDL_KMOD_LALT, false,
                  "psxzorvek: osd: Fullscreen change failed (1500 ms)\npsxzorvek: osd: Fullscreen change failed (1500 ms)\n"},
    KeyActionCase{"fullscreen_ctrl_f", SDLK_F, SDL_SCANCODE_F, SDL_KMOD_LCTRL, false,
                  "psxzorvek: osd: Fullscreen change failed (1500 ms)\npsxzorvek: osd: Fullscreen change failed (1500 ms)\n"},
    KeyActionCase{"repeat_does_nothing", SDLK_F6, SDL_SCANCODE_F6, SDL_KMOD_NONE, true, ""},
    KeyActionCase{"ctrl_c_reinserts_the_disc", SDLK_C, SDL_SCANCODE_C, SDL_KMOD_RCTRL, false,
                  "psxzorvek: osd: CD reinsert (1500 ms)\n"
                  "psxzorvek: osd: CD reinsert (1500 ms)\n"},
    KeyActionCase{"held_ctrl_c_cycles_the_lid_once", SDLK_C, SDL_SCANCODE_C, SDL_KMOD_LCTRL, true, ""},
    KeyActionCase{"held_alt_return_switches_once", SDLK_RETURN, SDL_SCANCODE_RETURN, SDL_KMOD_LALT, true, ""}),
    [](const auto &i) { return std::string(i.param.name); });

// A chord a hotkey answers never reaches the pad: none of its keys presses the button it is
// bound to, until each is released, whichever goes first; the keys alone still press.
TEST_F(VirtualPads, AHotkeyChordNeverPressesThePad) {
    const std::filesystem::path ini = dir.write("config.ini", "[Keymap]\nScanlines = Shift+X\n");
    host_keymap_load(ini.c_str());
    psx_keybinds_test_reset();
    psx_keybinds_set_button(1, 7, SDL_SCANCODE_C);   // Triangle on C, which Ctrl+C re-inserts with
    g_players[0].source_kind = PLAYER_SOURCE_KEYBOARD;
    refresh();
    struct Step {
        std::vector<SDL_Scancode> held;
        uint16_t buttons;
    };
    const SDL_Scancode ret = SDL_SCANCODE_RETURN, lalt = SDL_SCANCODE_LALT, rshift = SDL_SCANCODE_RSHIFT;
    const Step steps[] = {
        {{ret}, 0xFFF7},                      // Return alone: Start
        {{}, 0xFFFF},
        {{lalt, ret}, 0xFFFF},                // Alt+Return, Fullscreen
        {{ret}, 0xFFFF},                      // Alt let go first: Return is still the chord's
        {{}, 0xFFFF},
        {{ret}, 0xFFF7},                      // a new press
        {{}, 0xFFFF},
        {{rshift, SDL_SCANCODE_X}, 0xFFFF},   // Shift+X, Scanlines: neither Select nor Cross
        {{rshift}, 0xFFFF},
        {{}, 0xFFFF},
        {{rshift}, 0xFFFE},                   // Right Shift alone: Select
        {{SDL_SCANCODE_LCTRL, SDL_SCANCODE_C}, 0xFFFF},   // Ctrl+C: no Triangle
        {{SDL_SCANCODE_C}, 0xFFFF},
        {{}, 0xFFFF},
        {{SDL_SCANCODE_C}, 0xEFFF},
    };
    int n = 0;
    for (const Step &step : steps) {
        memset(HeldInput::keys, 0, sizeof HeldInput::keys);
        for (SDL_Scancode sc : step.held) HeldInput::keys[sc] = true;
        sample_pad_into_sio(-1);
        EXPECT_EQ(sio_get_pad_buttons_slot(0), step.buttons) << "step " << n;
        n++;
    }
    psx_keybinds_test_reset();
    host_keymap_load(nullptr);
}

TEST_F(VirtualPads, FpsReadoutStartsFromTheTelemetrySwitch) {
    setenv("PSX_FPS_TELEMETRY", "1", 1);
    host_key_targets_test_reset();
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.key = SDLK_F;
    e.key.scancode = SDL_SCANCODE_F;
    e.key.down = true;
    testing::internal::CaptureStdout();
    host_event_handle(e);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "psxzorvek: osd: FPS readout off (1500 ms)\n");
    unsetenv("PSX_FPS_TELEMETRY");
    host_key_targets_test_reset();
}

SDL_Event key_event(SDL_EventType type, SDL_Scancode sc) {
    SDL_Event e;
    SDL_zero(e);
    e.type = type;
    e.key.scancode = sc;
    e.key.down = type == SDL_EVENT_KEY_DOWN;
    return e;
}

TEST_F(VirtualPads, WithoutAMousePolicyASuppressedControlIsSwallowedUntilReleased) {
    psx_keybinds_suppress_control(1, SDL_SCANCODE_ESCAPE);
    const SDL_Event down = key_event(SDL_EVENT_KEY_DOWN, SDL_SCANCODE_ESCAPE);
    const SDL_Event up = key_event(SDL_EVENT_KEY_UP, SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(psx_local_mouse_event(&down), 1);
    EXPECT_EQ(psx_local_mouse_event(&up), 1);
    EXPECT_EQ(psx_local_mouse_event(&down), 0);
}

int mouse_gate(uint32_t) { return 1; }
void mouse_sink(const VAVUveMouseEvent *) {}
void mouse_sampler(uint64_t, VAVUveMouseStick *s) { *s = {16, 1, 1, 2}; }

TEST_F(VirtualPads, MousePolicyInstallsOnceAndWithoutAWindowNeverCaptures) {
    EXPECT_EQ(stderr_of([] { EXPECT_EQ(psx_mod_set_local_mouse_policy(nullptr), 0); }),
              "psxzorvek: local mouse policy rejected (null/invalid, struct_size 0 expected 32, or one is already "
              "registered)\n");
    EXPECT_EQ(psx_mod_set_local_mouse_persistent_capture(1), 0);   // no policy yet
    const VAVUveMousePolicy rec = {32, 1, mouse_gate, mouse_sink, mouse_sampler};
    ASSERT_EQ(psx_mod_set_local_mouse_policy(&rec), 1);
    EXPECT_TRUE(psx_local_mouse_installed());
    EXPECT_EQ(psx_mod_set_local_mouse_persistent_capture(2), 0);
    EXPECT_EQ(psx_mod_set_local_mouse_capture_across_transitions(1), 1);
    stderr_of([&] { EXPECT_EQ(psx_mod_set_local_mouse_policy(&rec), 0); });
    psx_local_mouse_begin(nullptr, true);
    uint8_t rx = 0x80, ry = 0x80;
    psx_local_mouse_pad(1, 1, 0xFFFF, &rx, &ry);
    SDL_Event click;
    SDL_zero(click);
    click.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
    click.button.button = SDL_BUTTON_LEFT;
    EXPECT_EQ(psx_local_mouse_event(&click), 0);   // no game window: nothing is captured
    psx_local_mouse_pad(1, 1, 0xFFFF, &rx, &ry);
    EXPECT_EQ(rx, 0x80);
    psx_local_mouse_clear();
    EXPECT_FALSE(psx_local_mouse_installed());
}

TEST_F(VirtualPads, LocalMouseIsLiveOnlyWithoutAnOverride) {
    EXPECT_TRUE(local_mouse_live(-1));
    EXPECT_FALSE(local_mouse_live(0xFFFF));
}

}  // namespace
