// The modal menu loops with injected keys, held-key state, an SDL virtual gamepad and the host
// clock seam: the save-state slot menu (open-key rule, slot keys, held stepping, save and load
// on a booted machine, refusals, the pad toggle), the rewind browser's navigation, and the
// input guard the loops arm when they end.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "cpu_state.h"
#include "frame_diag.h"
#include "frame_present.h"
#include "host_fast_forward.h"
#include "host_game_window.h"
#include "host_settings.h"
#include "host_input_config.h"
#include "host_keymap.h"
#include "host_osd.h"
#include "host_osd_layers.h"
#include "host_overlay.h"
#include "host_pause.h"
#include "host_present_cadence.h"
#include "host_prompt.h"
#include "input_guard.h"
#include "menu_loop_input.h"
#include "player_devices.h"
#include "psx_env.h"
#include "psx_fake_clock.h"
#include "psx_hot_flags.h"
#include "psx_loadstore.h"
#include "psx_rewind.h"
#include "psx_test_machine.h"
#include "psx_test_tempdir.h"
#include "psx_test_virtual_pad.h"
#include "psx_menu_host.h"
#include "savestate.h"
#include "savestate_menu.h"
#include "savestate_test.h"
#include "vblank_input.h"
#include "host_vblank.h"

namespace {

uint32_t s_resumes;
void fake_resume(uint32_t) { s_resumes++; }

struct VirtualPad : PsxVirtualPad {
    VirtualPad() : PsxVirtualPad("PSXZorvek Menu Pad") {}
};

std::string osd_text(void) {
    char text[64];
    return host_osd_message_text(text, sizeof text) ? text : "";
}

class MenuLoops : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("SDL_VIDEO_DRIVER", "dummy", 1);
        setenv("SDL_AUDIO_DRIVER", "dummy", 1);
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD | SDL_INIT_EVENTS)) << SDL_GetError();
    }
    static inline CPUState cpu;   // outlives the test: threads of the machine may read it
    void SetUp() override {
        ASSERT_TRUE(psx_test_boot(&cpu));
        host_settings_reset_for_test();
        player_devices_test_reset();
        host_osd_reset_for_test();
        host_keymap_load(nullptr);
        std::memset(s_keys, 0, sizeof s_keys);
        psx_input_set_reader(&kReader);
        s_guard_ms = 5000;
        input_guard_set_clock(guard_clock);
        g_savestate_input_guard.min_until = g_savestate_input_guard.max_until = 0;
        host_settings_update([&](HostSettings &s) { s.headless = false; });
        savestate_set_title_blocked(0);
        savestate_configure((dir.path() / "states").c_str(), 0x1234ABCD, 0x80010000, "kit", 0);
        savestate_reset();
        savestate_test_set_resume(fake_resume);
        s_resumes = 0;
        savestate_menu_reset_for_test();
        load_input_config_dir(dir.path());   // the default gamepad mapping and key binds
        SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
    }
    void TearDown() override {
        psx_keybinds_test_reset();
        savestate_menu_reset_for_test();
        savestate_set_title_blocked(0);
        savestate_reset();
        savestate_test_set_resume(nullptr);
        input_guard_set_clock(nullptr);
        psx_input_set_reader(nullptr);
        player_devices_test_reset();
        SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
    }
    static int menu_image_slot() {
        int open = 0, slot = -1;
        psx_savestate_menu_get_state(&open, &slot, nullptr);
        return open ? slot : -1;
    }
    // Player 1 on the virtual gamepad attached before; the save-state toggle on North without Back.
    void use_gamepad() {
        g_players[0].source_kind = PLAYER_SOURCE_GAMEPAD;
        refresh_player_devices();
        ASSERT_NE(g_players[0].gamepad, nullptr);
        host_settings_update([&](HostSettings &s) {
            s.hotkey_pad_save_state_menu = 1000 + (1u << SDL_GAMEPAD_BUTTON_NORTH);
        });
        g_direct_shortcut_allowed = 1u << 1;
    }
    PsxTempDir dir;
};

TEST_F(MenuLoops, TheOpeningKeyActsOnlyAfterItsKeyUp) {
    savestate_menu_toggle_key(SDLK_F7);
    ASSERT_EQ(savestate_menu_is_open(), 1);
    EXPECT_EQ(menu_image_slot(), 0) << "the state is pushed to the image";
    push_key(SDLK_F7, true);   // still the press that opened it
    savestate_menu_poll(100);
    EXPECT_EQ(savestate_menu_is_open(), 1);
    push_key(SDLK_F7, false);
    push_key(SDLK_F7, true);
    testing::internal::CaptureStdout();
    savestate_menu_poll(108);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(savestate_menu_is_open(), 0);
    EXPECT_EQ(menu_image_slot(), -1);
    EXPECT_EQ(osd_text(), "Save states closed");
}

struct SlotKeyCase {
    const char *name;
    SDL_Keycode key;
    int start, want;
};

class SlotKeys : public MenuLoops, public ::testing::WithParamInterface<SlotKeyCase> {};

TEST_P(SlotKeys, SelectOrStepTheSlot) {
    const SlotKeyCase &c = GetParam();
    savestate_menu_toggle_key(SDLK_F7);
    if (c.start) {
        tap(c.start == 11 ? SDLK_EQUALS : (SDL_Keycode)(SDLK_1 + c.start));
        savestate_menu_poll(0);
    }
    tap(c.key);
    savestate_menu_poll(1000);
    EXPECT_EQ(savestate_menu_selected_slot(), c.want);
    EXPECT_EQ(menu_image_slot(), c.want);
}

INSTANTIATE_TEST_SUITE_P(Cases, SlotKeys, ::testing::Values(
    SlotKeyCase{"one", SDLK_1, 0, 0}, SlotKeyCase{"nine", SDLK_9, 0, 8}, SlotKeyCase{"zero", SDLK_0, 0, 9},
    SlotKeyCase{"minus", SDLK_MINUS, 0, 10}, SlotKeyCase{"equals_is_slot_12", SDLK_EQUALS, 0, 11},
    SlotKeyCase{"right_wraps_from_12_to_1", SDLK_RIGHT, 11, 0}, SlotKeyCase{"down_steps_right", SDLK_DOWN, 3, 4},
    SlotKeyCase{"left_wraps_from_1_to_12", SDLK_LEFT, 0, 11}, SlotKeyCase{"up_steps_left", SDLK_UP, 3, 2}),
    [](const auto &i) { return std::string(i.param.name); });

struct HeldStep {
    uint32_t t;
    bool right, left;
    int want;
};

TEST_F(MenuLoops, HeldDirectionStepsOnceThenEvery160Ms) {
    savestate_menu_toggle_key(SDLK_F7);
    const HeldStep steps[] = {
        {1000, true, false, 1},  {1008, true, false, 1},  {1159, true, false, 1},  {1160, true, false, 2},
        {1200, true, false, 2},  {1320, true, false, 3},  {1328, false, true, 2},   // reversing steps at once
        {1336, false, true, 2},  {1344, false, false, 2}, {1352, false, true, 1},   // a new press steps at once
        {1511, false, true, 1},  {1512, false, true, 0},  {1672, false, true, 11},
    };
    for (const HeldStep &s : steps) {
        s_keys[SDL_SCANCODE_RIGHT] = s.right;
        s_keys[SDL_SCANCODE_LEFT] = s.left;
        savestate_menu_poll(s.t);
        EXPECT_EQ(savestate_menu_selected_slot(), s.want) << "at " << s.t << " ms";
    }
}

TEST_F(MenuLoops, SaveThenLoadASlotOnTheMachine) {
    psx_host_write_word(0x80100000, 0x11111111);
    savestate_menu_toggle_key(SDLK_F7);
    tap(SDLK_3);
    tap(SDLK_RETURN, SDL_KMOD_LSHIFT);   // Shift+Enter saves
    testing::internal::CaptureStdout();
    savestate_menu_poll(0);
    EXPECT_EQ(savestate_menu_is_open(), 0) << "an accepted request closes the menu";
    EXPECT_EQ(osd_text(), "") << "without the closing message";
    savestate_poll(&cpu, cpu.pc);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(savestate_slot_exists(2), 1) << out;

    psx_host_write_word(0x80100000, 0x22222222);
    savestate_menu_toggle_key(SDLK_F7);
    EXPECT_EQ(savestate_menu_selected_slot(), 2) << "the slot is kept between openings";
    tap(SDLK_RETURN);
    testing::internal::CaptureStdout();
    savestate_menu_poll(0);
    EXPECT_EQ(savestate_menu_is_open(), 0);
    EXPECT_EQ(g_savestate_input_guard.min_until, 5090u) << "the guard is armed before the load";
    EXPECT_EQ(g_savestate_input_guard.max_until, 5700u);
    savestate_poll(&cpu, cpu.pc);
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(s_resumes, 1u) << out;
    EXPECT_EQ(psx_read_word(0x80100000), 0x11111111u);
}

struct SubmitCase {
    const char *name;
    SDL_Keycode key;
    SDL_Keymod mod;
    bool blocked;
    const char *message;
};

class Refusals : public MenuLoops, public ::testing::WithParamInterface<SubmitCase> {};

TEST_P(Refusals, ShowTheirMessageAndKeepTheMenuOpen) {
    const SubmitCase &c = GetParam();
    savestate_set_title_blocked(c.blocked ? 1 : 0);
    savestate_menu_toggle_key(SDLK_F7);
    tap(SDLK_3);
    tap(c.key, c.mod);
    testing::internal::CaptureStdout();
    savestate_menu_poll(0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(savestate_menu_is_open(), 1);
    EXPECT_EQ(osd_text(), c.message);
    EXPECT_EQ(savestate_pending(), 0);
    int has_reason = 0;
    psx_savestate_menu_get_state(nullptr, nullptr, &has_reason);
    EXPECT_EQ(has_reason, c.blocked ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, Refusals, ::testing::Values(
    SubmitCase{"enter_loads_the_empty_slot", SDLK_RETURN, SDL_KMOD_NONE, false, "Slot 3 is empty"},
    SubmitCase{"l_loads_the_empty_slot", SDLK_L, SDL_KMOD_NONE, false, "Slot 3 is empty"},
    SubmitCase{"save_in_a_blocked_mode", SDLK_RETURN, SDL_KMOD_SHIFT, true, "Save states are unavailable in this game mode"},
    SubmitCase{"load_in_a_blocked_mode", SDLK_SPACE, SDL_KMOD_NONE, true, "Save states are unavailable in this game mode"}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(MenuLoops, UnderNetplayTheHostAsksTheSessionToSave) {
    psx_set_netplay_active(1);
    savestate_menu_toggle_key(SDLK_F7);
    tap(SDLK_3);
    tap(SDLK_RETURN, SDL_KMOD_SHIFT);
    testing::internal::CaptureStdout();
    savestate_menu_poll(0);
    const std::string out = testing::internal::GetCapturedStdout();
    psx_set_netplay_active(0);
    // No session runs, so the session cannot take the request: no local save either.
    EXPECT_EQ(out.find("savestate:"), std::string::npos) << "not the local request: " << out;
    EXPECT_EQ(savestate_pending(), 0);
    EXPECT_EQ(savestate_menu_is_open(), 1) << "a request not taken keeps the menu open";
}

struct BoundKeyCase {
    const char *name;
    SDL_Keycode key;      // a key tapped between two passes: pressed and let go unseen by the key state
    const char *message;  // on screen after it
    int open, pending;    // the menu open after it; a save queued
};

class BoundKeys : public MenuLoops, public ::testing::WithParamInterface<BoundKeyCase> {};

// With the default key binds X is Cross, Z Square and S Circle: each does what the glyph beside
// its word in the menu's bar says, and the key line names it.
TEST_P(BoundKeys, ActAsTheirPadButtons) {
    const BoundKeyCase &c = GetParam();
    g_players[0].source_kind = PLAYER_SOURCE_GAMEPAD;   // player 1 of a session, no gamepad attached
    savestate_menu_toggle_key(SDLK_F7);
    tap(c.key);
    testing::internal::CaptureStdout();
    savestate_menu_poll(0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(osd_text(), c.message);
    EXPECT_EQ(savestate_menu_is_open(), c.open);
    EXPECT_EQ(savestate_pending(), c.pending);
}

INSTANTIATE_TEST_SUITE_P(Cases, BoundKeys, ::testing::Values(
    BoundKeyCase{"x_is_cross_load", SDLK_X, "Slot 1 is empty", 1, 0},
    BoundKeyCase{"z_is_square_save", SDLK_Z, "", 0, 1},
    BoundKeyCase{"s_is_circle_back", SDLK_S, "Save states closed", 0, 0},
    BoundKeyCase{"l_unbound_loads", SDLK_L, "Slot 1 is empty", 1, 0}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(MenuLoops, TheKeyLineNamesTheBoundKeys) {
    EXPECT_EQ(savestate_menu_key_help(), "KEYS: ARROWS SLOT  ENTER/L/X LOAD  SHIFT+ENTER/Z SAVE  ESC/S BACK");
    psx_keybinds_set_button(1, 5, SDL_SCANCODE_Q);   // Circle on Q: S is free to save
    psx_keybinds_set_button(1, 4, SDL_SCANCODE_L);   // Cross on L: L loads as Cross
    EXPECT_EQ(savestate_menu_key_help(), "KEYS: ARROWS SLOT  ENTER/L LOAD  SHIFT+ENTER/S/Z SAVE  ESC/Q BACK");
    savestate_menu_toggle_key(SDLK_F7);
    tap(SDLK_S);
    testing::internal::CaptureStdout();
    savestate_menu_poll(0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(savestate_pending(), 1) << "S saves once no pad button has it";
}

TEST_F(MenuLoops, EscapeAndBackspaceCloseAndLaterKeysDoNothing) {
    for (SDL_Keycode k : {SDLK_ESCAPE, SDLK_BACKSPACE}) {
        savestate_menu_toggle_key(SDLK_F7);
        tap(k);
        tap(SDLK_S);   // after the close, in the same pass
        testing::internal::CaptureStdout();
        savestate_menu_poll(0);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(savestate_menu_is_open(), 0) << SDL_GetKeyName(k);
        EXPECT_EQ(osd_text(), "Save states closed");
        EXPECT_EQ(savestate_pending(), 0) << "the closed menu saves nothing";
        host_osd_reset_for_test();
    }
}

TEST_F(MenuLoops, PadToggleHeldAtOpeningIsIgnoredUntilReleased) {
    VirtualPad pad;
    use_gamepad();
    pad.button(SDL_GAMEPAD_BUTTON_NORTH, true);
    savestate_menu_toggle_pad();
    savestate_menu_poll(0);
    savestate_menu_poll(8);
    EXPECT_EQ(savestate_menu_is_open(), 1) << "the opening press does not close it";
    pad.button(SDL_GAMEPAD_BUTTON_NORTH, false);
    savestate_menu_poll(16);
    EXPECT_EQ(savestate_menu_is_open(), 1);
    pad.button(SDL_GAMEPAD_BUTTON_NORTH, true);
    testing::internal::CaptureStdout();
    savestate_menu_poll(24);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(savestate_menu_is_open(), 0);
    EXPECT_EQ(osd_text(), "Save states closed");
}

TEST_F(MenuLoops, PadButtonsStepLoadAndClose) {
    VirtualPad pad;
    use_gamepad();
    savestate_menu_toggle_pad();
    pad.axis(SDL_GAMEPAD_AXIS_LEFTX, 20000);
    savestate_menu_poll(0);
    pad.axis(SDL_GAMEPAD_AXIS_LEFTX, 0);
    savestate_menu_poll(4);
    pad.button(SDL_GAMEPAD_BUTTON_DPAD_DOWN, true);
    savestate_menu_poll(8);
    EXPECT_EQ(savestate_menu_selected_slot(), 2) << "stick right, then D-pad down";
    pad.button(SDL_GAMEPAD_BUTTON_DPAD_DOWN, false);
    pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);   // Cross: load
    testing::internal::CaptureStdout();
    savestate_menu_poll(16);
    savestate_menu_poll(24);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(osd_text(), "Slot 3 is empty") << "one load per press";
    EXPECT_EQ(savestate_menu_is_open(), 1);
    pad.button(SDL_GAMEPAD_BUTTON_SOUTH, false);
    pad.button(SDL_GAMEPAD_BUTTON_EAST, true);   // Circle: close
    testing::internal::CaptureStdout();
    savestate_menu_poll(32);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(savestate_menu_is_open(), 0);
    EXPECT_EQ(osd_text(), "Save states closed");
}

TEST_F(MenuLoops, ACrossHeldWhenTheMenuOpensLoadsOnlyAfterARelease) {
    VirtualPad pad;
    use_gamepad();
    pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    savestate_menu_toggle_key(SDLK_F7);
    savestate_menu_poll(0);
    EXPECT_EQ(osd_text(), "") << "no load for the held button";
    pad.button(SDL_GAMEPAD_BUTTON_SOUTH, false);
    savestate_menu_poll(8);
    pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    testing::internal::CaptureStdout();
    savestate_menu_poll(16);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(osd_text(), "Slot 1 is empty");
}

TEST_F(MenuLoops, TheLoopHoldsUntilClosedThenArmsTheGuard) {
    PsxFakeClock clock;
    // The loop sleeps through the clock seam; each sleep queues the keys the player presses.
    clock.overshoot_us = [](void *) -> unsigned {
        tap(SDLK_3);
        tap(SDLK_ESCAPE);
        return 0;
    };
    savestate_menu_toggle_key(SDLK_F7);
    testing::internal::CaptureStdout();
    savestate_menu_host_pause_loop();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(savestate_menu_is_open(), 0);
    EXPECT_EQ(savestate_menu_selected_slot(), 2);
    ASSERT_FALSE(clock.sleeps_us.empty());
    EXPECT_EQ(clock.sleeps_us[0], 8000u) << "8 ms a pass with a window";
    EXPECT_EQ(g_savestate_input_guard.min_until, 5090u);
    EXPECT_EQ(g_savestate_input_guard.max_until, 5700u);
    s_guard_ms = 5089;
    EXPECT_TRUE(pad_ext_guard_active(nullptr)) << "input within 90 ms is ignored";
    s_guard_ms = 5090;
    EXPECT_FALSE(pad_ext_guard_active(nullptr)) << "nothing held after the minimum";
}

TEST_F(MenuLoops, GuardStaysWhileAKeyIsHeldUpTo700Ms) {
    savestate_input_guard_arm();
    s_keys[SDL_SCANCODE_RETURN] = true;
    s_guard_ms = 5699;
    EXPECT_TRUE(pad_ext_guard_active(nullptr));
    s_guard_ms = 5700;
    EXPECT_FALSE(pad_ext_guard_active(nullptr)) << "the maximum ends it";
}

// Draws the on-screen layers with SDL's software renderer into a 640 x 480 ARGB surface.
struct LayerCanvas {
    SDL_Surface *surface = SDL_CreateSurface(640, 480, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer *renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    ~LayerCanvas() {
        SDL_DestroyRenderer(renderer);
        SDL_DestroySurface(surface);
    }
    void draw() {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        host_osd_layers_draw_sdl(renderer);
        SDL_RenderPresent(renderer);
    }
    uint32_t at(int x, int y) const {
        return *(const uint32_t *)((const uint8_t *)surface->pixels + (size_t)y * surface->pitch + (size_t)x * 4);
    }
};

// Every opaque pixel of an image drawn 1:1 at (x0, y0) shows on the canvas (the image has some).
void expect_image_on_canvas(const LayerCanvas &c, const uint32_t *px, int w, int h, int x0, int y0) {
    int opaque = 0, wrong = 0;
    for (int y = 0; y < h; y += 3)
        for (int x = 0; x < w; x += 3) {
            const uint32_t p = px[(size_t)y * w + x];
            if ((p >> 24) != 0xFF || p == 0xFF000000u) continue;   // black would match the empty canvas
            opaque++;
            if (c.at(x0 + x, y0 + y) != p) wrong++;
        }
    EXPECT_GT(opaque, 100);
    EXPECT_EQ(wrong, 0);
}

TEST_F(MenuLoops, TheSlotMenuIsCompositedOverTheWholeCanvas) {
    LayerCanvas canvas;
    ASSERT_NE(canvas.renderer, nullptr) << SDL_GetError();
    canvas.draw();
    EXPECT_EQ(canvas.at(320, 240), 0xFF000000u) << "closed: nothing drawn";
    savestate_menu_toggle_key(SDLK_F7);
    tap(SDLK_5);
    savestate_menu_poll(0);
    canvas.draw();
    const uint32_t *px;
    int w, h;
    ASSERT_EQ(psx_savestate_menu_overlay_image(&px, &w, &h), 1);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    expect_image_on_canvas(canvas, px, w, h, 0, 0);
}

TEST_F(MenuLoops, TheSaveStateKeyHoldsTheFrameInTheMenuLoop) {
    host_cadence_reset_for_test();
    frame_speed_reset_for_test();
    frame_diag_reset_for_test();
    frame_present_reset_for_test();
    host_overlay_reset_for_test();
    host_pause_reset_for_test();
    vblank_input_reset_for_test();
    vblank_reset_for_test();
    g_game_window.sdl_window = SDL_CreateWindow("menu loop test", 640, 480, SDL_WINDOW_HIDDEN);
    ASSERT_NE(g_game_window.sdl_window, nullptr) << SDL_GetError();
    ASSERT_EQ(ensure_sw_sdl_present(), 0) << SDL_GetError();
    PsxFakeClock clock;
    // The player picks slot 4 and leaves while the loop holds the frame.
    clock.overshoot_us = [](void *) -> unsigned {
        if (savestate_menu_is_open()) {
            tap(SDLK_4);
            tap(SDLK_ESCAPE);
        }
        return 0;
    };
    push_key(SDLK_F7, true);
    const uint64_t presents = software_present_count();
    testing::internal::CaptureStdout();
    sdl_vblank_present();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(savestate_menu_is_open(), 0);
    EXPECT_EQ(savestate_menu_selected_slot(), 3);
    EXPECT_EQ(osd_text(), "Save states closed");
    EXPECT_GE(software_present_count(), presents + 2) << "the loop re-showed the picture, then the frame presented";
    EXPECT_EQ(g_savestate_input_guard.min_until, 5090u);
    host_frontend_destroy_window();
    vblank_reset_for_test();
}

TEST_F(MenuLoops, TheGamepadToggleOpensOncePerPress) {
    VirtualPad pad;
    use_gamepad();
    pad.button(SDL_GAMEPAD_BUTTON_NORTH, true);
    ASSERT_TRUE(vblank_interactive_input(nullptr));
    EXPECT_EQ(savestate_menu_is_open(), 1);
    savestate_menu_poll(0);
    EXPECT_EQ(savestate_menu_is_open(), 1) << "the opening press is still held";
    pad.button(SDL_GAMEPAD_BUTTON_NORTH, false);
    savestate_menu_poll(8);
    pad.button(SDL_GAMEPAD_BUTTON_NORTH, true);
    testing::internal::CaptureStdout();
    savestate_menu_poll(16);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(savestate_menu_is_open(), 0);
    ASSERT_TRUE(vblank_interactive_input(nullptr));
    EXPECT_EQ(savestate_menu_is_open(), 0) << "the closing press does not reopen it next frame";
}

class RewindNav : public MenuLoops {
protected:
    void SetUp() override {
        MenuLoops::SetUp();
        for (const char *v : {"PSX_REWIND", "PSX_REWIND_INTERVAL", "PSX_REWIND_DEPTH"}) unsetenv(v);
        psx_env_forget_all();
        psx_rewind_test_reset();
        psx_rewind_test_set_resume(fake_resume);
        psx_rewind_set_enabled(1);
        psx_rewind_set_depth(50);
        psx_rewind_set_interval(1);
        testing::internal::CaptureStdout();
        psx_rewind_configure(0x1234ABCD, 0x80010000);
        for (int i = 0; i < 6; i++) {
            psx_rewind_note_frame();
            psx_rewind_poll(&cpu, cpu.pc);
        }
        testing::internal::GetCapturedStdout();
        ASSERT_GE(psx_rewind_snap_count(), 3);
        testing::internal::CaptureStdout();
        ASSERT_EQ(psx_rewind_toggle(), 1);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(psx_rewind_is_open(), 1);
        rewind_poll_nav(990);   // keys held when the browser opened act only after a release
    }
    void TearDown() override {
        psx_rewind_test_reset();
        psx_rewind_test_set_resume(nullptr);
        MenuLoops::TearDown();
    }
};

TEST_F(RewindNav, ArrowsPadAndStickMoveTheSelection) {
    const int newest = psx_rewind_selected();
    s_keys[SDL_SCANCODE_LEFT] = true;
    rewind_poll_nav(1000);
    s_keys[SDL_SCANCODE_LEFT] = false;
    rewind_poll_nav(1008);
    EXPECT_EQ(psx_rewind_selected(), newest - 1) << "Left arrow";
    VirtualPad pad;
    g_players[0].source_kind = PLAYER_SOURCE_GAMEPAD;
    refresh_player_devices();
    pad.axis(SDL_GAMEPAD_AXIS_LEFTX, -20000);
    rewind_poll_nav(1016);
    pad.axis(SDL_GAMEPAD_AXIS_LEFTX, 0);
    rewind_poll_nav(1024);
    EXPECT_EQ(psx_rewind_selected(), newest - 2) << "stick left";
    pad.button(SDL_GAMEPAD_BUTTON_DPAD_RIGHT, true);
    rewind_poll_nav(1032);
    EXPECT_EQ(psx_rewind_selected(), newest - 1) << "pad Right";
}

TEST_F(RewindNav, CircleCancelsAndTheBrowserCloses) {
    VirtualPad pad;
    g_players[0].source_kind = PLAYER_SOURCE_GAMEPAD;
    refresh_player_devices();
    pad.button(SDL_GAMEPAD_BUTTON_EAST, true);
    testing::internal::CaptureStdout();
    rewind_poll_nav(1000);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(psx_rewind_is_open(), 0);
    EXPECT_EQ(s_resumes, 0u);
}

TEST_F(RewindNav, TheLoopEndsOnTheRewindKeyAndArmsTheGuard) {
    PsxFakeClock clock;
    clock.overshoot_us = [](void *) -> unsigned {
        tap(SDLK_F8);
        return 0;
    };
    testing::internal::CaptureStdout();
    rewind_host_pause_loop();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(psx_rewind_is_open(), 0);
    EXPECT_EQ(g_savestate_input_guard.min_until, 5090u);
    EXPECT_EQ(g_savestate_input_guard.max_until, 5700u);
}

// Taps that begin and end between two passes each move the selection once; X (Cross) loads.
TEST_F(RewindNav, EveryTapCountsAndXLoads) {
    g_players[0].source_kind = PLAYER_SOURCE_GAMEPAD;   // player 1 of a session, no gamepad attached
    const int newest = psx_rewind_selected();
    PsxFakeClock clock;
    static int s_pass;
    s_pass = 0;
    clock.overshoot_us = [](void *) -> unsigned {
        const int pass = s_pass++;
        if (pass == 0) {
            tap(SDLK_LEFT);
            tap(SDLK_LEFT);
            tap(SDLK_RIGHT);
            tap(SDLK_LEFT);
        } else {
            tap(pass == 1 ? SDLK_X : SDLK_F8);   // F8 ends a loop that X did not
        }
        return 0;
    };
    testing::internal::CaptureStdout();
    rewind_host_pause_loop();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(psx_rewind_is_open(), 0);
    EXPECT_EQ(psx_rewind_selected(), newest - 2) << "three steps left, one right";
    const uint32_t chosen = psx_rewind_tick_at(newest - 2);
    testing::internal::CaptureStdout();
    psx_rewind_poll(&cpu, cpu.pc);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(s_resumes, 1u) << "the load ran";
    EXPECT_EQ(psx_rewind_frame(), chosen);
}

TEST_F(RewindNav, TheStripSlidesInAtTheBottomOfTheCanvas) {
    psx_rewind_present_tick(1000);
    psx_rewind_present_tick(1400);
    ASSERT_GT(psx_rewind_slide(), 0.99f);
    LayerCanvas canvas;
    ASSERT_NE(canvas.renderer, nullptr) << SDL_GetError();
    canvas.draw();
    const uint32_t *px;
    int w, h;
    ASSERT_EQ(psx_rewind_overlay_image(&px, &w, &h), 1);
    ASSERT_EQ(w, 640);
    expect_image_on_canvas(canvas, px, w, h, 0, 480 - h);
}

}  // namespace
