// VBlank input against SDL virtual gamepads: hotkey claims, the Back + L3 chord, and a rumble
// refusal reported once.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <string>
#include <utility>
#include <vector>

#include "cpu_state.h"
#include "host_settings.h"
#include "host_overlay.h"
#include "host_pause.h"
#include "host_prompt.h"
#include "pad_rumble.h"
#include "player_devices.h"
#include "psx_test_machine.h"
#include "psx_test_virtual_pad.h"
#include "sio.h"
#include "sio_internal.h"
#include "vblank_input.h"

namespace {

std::vector<std::pair<int, int>> s_rumbles;
bool s_rumble_ok = true;

bool record_rumble(void *, Uint16 low, Uint16 high) {
    s_rumbles.emplace_back(low, high);
    return s_rumble_ok;
}

// Player 1's pad in these tests.
struct VirtualPad : PsxVirtualPad {
    VirtualPad() : PsxVirtualPad("PSXZorvek Frame Pad", record_rumble) {}
};

class VblankInput : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("SDL_VIDEO_DRIVER", "dummy", 1);
        ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD | SDL_INIT_EVENTS)) << SDL_GetError();
    }
    // Later tests in the process open real windows on the display.
    static void TearDownTestSuite() {
        SDL_Quit();
        unsetenv("SDL_VIDEO_DRIVER");
    }
    static inline CPUState cpu;   // outlives the test: threads of the machine may read it
    void SetUp() override {
        ASSERT_TRUE(psx_test_boot(&cpu));
        host_settings_reset_for_test();
        player_devices_test_reset();
        vblank_input_reset_for_test();
        host_overlay_reset_for_test();
        host_pause_reset_for_test();
        s_rumbles.clear();
        s_rumble_ok = true;
        host_settings_update([&](HostSettings &s) { s.headless = false; });
        flush();
    }
    void TearDown() override {
        player_devices_test_reset();
        flush();
    }
    static void flush() {
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
    }
    static void open_pad() {
        g_players[0].source_kind = PLAYER_SOURCE_GAMEPAD;
        testing::internal::CaptureStdout();
        refresh_player_devices();
        testing::internal::GetCapturedStdout();
        ASSERT_NE(g_players[0].gamepad, nullptr);
        flush();
    }
};

TEST_F(VblankInput, ClaimedButtonStaysHiddenUntilReleased) {
    VirtualPad pad;
    open_pad();
    host_settings_update([&](HostSettings &s) { s.hotkey_pad_fast_forward = 1001; });   // the single button 0 (South)
    g_direct_shortcut_allowed = 1u << 2;
    vblank_claim_buttons();
    EXPECT_EQ(g_p1_claimed_buttons, 1u);
    pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    vblank_claim_buttons();
    g_direct_shortcut_allowed = 0;
    vblank_claim_buttons();
    EXPECT_EQ(g_p1_claimed_buttons, 1u) << "held while its claim ended";
    pad.button(SDL_GAMEPAD_BUTTON_SOUTH, false);
    vblank_claim_buttons();
    EXPECT_EQ(g_p1_claimed_buttons, 0u);
}

TEST_F(VblankInput, BackAndLeftStickChordOpensTheMenuOncePerPress) {
    VirtualPad pad;
    open_pad();
    pad.button(SDL_GAMEPAD_BUTTON_BACK, true);
    pad.button(SDL_GAMEPAD_BUTTON_LEFT_STICK, true);
    for (int i = 0; i < 5; i++) ASSERT_TRUE(vblank_interactive_input(nullptr));
    EXPECT_EQ(vblank_input_menu_chords(), 1u);
    pad.button(SDL_GAMEPAD_BUTTON_LEFT_STICK, false);
    vblank_interactive_input(nullptr);
    pad.button(SDL_GAMEPAD_BUTTON_LEFT_STICK, true);
    vblank_interactive_input(nullptr);
    EXPECT_EQ(vblank_input_menu_chords(), 2u);
}

TEST_F(VblankInput, ARefusedRumbleIsReportedOncePerSlot) {
    VirtualPad pad;
    open_pad();
    sio_connect_pad(0);
    g_pad[0].rumble_large = 200;
    s_rumble_ok = false;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 4; i++) pad_rumble_vblank(false);
    const std::string err = testing::internal::GetCapturedStderr();
    const size_t at = err.find("psxzorvek runtime: controller for slot 1 rejected rumble: ");
    ASSERT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.find("rejected rumble", at + 60), std::string::npos) << "once: " << err;
    EXPECT_GE(s_rumbles.size(), 2u) << "rumble keeps being attempted";
}

}  // namespace
