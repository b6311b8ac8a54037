// The controller page's Map All Bindings through the frame loop on an X display (ctest runs it
// on a display of its own) with an SDL virtual gamepad of a fixed GUID: a button held when map-all starts
// keeps "[ release button... ]" until it is let go, then the pad presses the 24 inputs in the
// map-all order, and the runtime's reader of "input.ini" (the next session's) finds all 24 under
// the pad's GUID.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "host_input_config.h"
#include "launcher_binds.h"
#include "launcher_capture.h"
#include "launcher_debug.h"
#include "launcher_frame.h"
#include "launcher_input_sources.h"
#include "launcher_model.h"
#include "launcher_platform.h"
#include "launcher_ui.h"
#include "launcher_ui_widgets.h"
#include "psx_keybinds.h"
#include "psx_test_tempdir.h"
#include "zui_psx_binds.h"

namespace {

// The physical input that binds each PlayStation input: a button, or an axis and its direction.
struct Physical {
    int button;  // -1: an axis
    int axis, direction;
};

Physical physical_for(int input) {
    switch (input) {
    case 0: return {SDL_GAMEPAD_BUTTON_DPAD_UP, 0, 0};
    case 1: return {SDL_GAMEPAD_BUTTON_DPAD_DOWN, 0, 0};
    case 2: return {SDL_GAMEPAD_BUTTON_DPAD_LEFT, 0, 0};
    case 3: return {SDL_GAMEPAD_BUTTON_DPAD_RIGHT, 0, 0};
    case 4: return {SDL_GAMEPAD_BUTTON_NORTH, 0, 0};
    case 5: return {SDL_GAMEPAD_BUTTON_EAST, 0, 0};
    case 6: return {SDL_GAMEPAD_BUTTON_SOUTH, 0, 0};
    case 7: return {SDL_GAMEPAD_BUTTON_WEST, 0, 0};
    case 8: return {SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, 0, 0};
    case 9: return {-1, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 1};
    case 10: return {SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, 0, 0};
    case 11: return {-1, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 1};
    case 12: return {SDL_GAMEPAD_BUTTON_LEFT_STICK, 0, 0};
    case 13: return {SDL_GAMEPAD_BUTTON_RIGHT_STICK, 0, 0};
    case 14: return {SDL_GAMEPAD_BUTTON_START, 0, 0};
    case 15: return {SDL_GAMEPAD_BUTTON_BACK, 0, 0};
    case 16: return {-1, SDL_GAMEPAD_AXIS_LEFTY, -1};
    case 17: return {-1, SDL_GAMEPAD_AXIS_LEFTY, 1};
    case 18: return {-1, SDL_GAMEPAD_AXIS_LEFTX, -1};
    case 19: return {-1, SDL_GAMEPAD_AXIS_LEFTX, 1};
    case 20: return {-1, SDL_GAMEPAD_AXIS_RIGHTY, -1};
    case 21: return {-1, SDL_GAMEPAD_AXIS_RIGHTY, 1};
    case 22: return {-1, SDL_GAMEPAD_AXIS_RIGHTX, -1};
    default: return {-1, SDL_GAMEPAD_AXIS_RIGHTX, 1};
    }
}

// Drives the virtual pad from SDL's update of it, on the loop's thread while it pumps events:
// Select held until the page shows the release prompt, then one input pressed per map-all step
// and let go on the next update.
struct MapAllPresser {
    LauncherModel *m = nullptr;
    SDL_Joystick *joy = nullptr;
    bool saw_release_prompt = false, holding_select = true, finished = false;
    int pressed_pos = -1;  // the map-all step whose input is down
    Physical down{};
    int presses = 0;

    static bool trigger(int axis) { return axis == SDL_GAMEPAD_AXIS_LEFT_TRIGGER || axis == SDL_GAMEPAD_AXIS_RIGHT_TRIGGER; }
    void set(const Physical &p, bool on) {
        if (p.button >= 0) SDL_SetJoystickVirtualButton(joy, p.button, on);
        else if (on) SDL_SetJoystickVirtualAxis(joy, p.axis, (Sint16)(p.direction > 0 ? 32767 : -32768));
        else SDL_SetJoystickVirtualAxis(joy, p.axis, trigger(p.axis) ? -32768 : 0);  // a trigger rests at its low end
    }
    static void update(void *user) {
        MapAllPresser *s = static_cast<MapAllPresser *>(user);
        if (!s->joy || s->finished) return;
        LauncherModel *m = s->m;
        if (s->holding_select) {
            float x = 0, y = 0;
            if (m->map_all_active && m->capture_wait_release && lui_item_locate("[ release button... ]##0", &x, &y)) {
                s->saw_release_prompt = true;
                SDL_SetJoystickVirtualButton(s->joy, SDL_GAMEPAD_BUTTON_BACK, false);
                s->holding_select = false;
            }
            return;
        }
        if (s->pressed_pos >= 0) {  // let go of the last press first
            s->set(s->down, false);
            s->pressed_pos = -1;
            return;
        }
        if (!m->map_all_active) {
            if (s->presses) {
                s->finished = true;
                m->result = 2;
            }
            return;
        }
        if (!m->capture_active || !m->capture_pad || m->capture_wait_release) return;
        s->down = physical_for(kPsxGamepadBindOrder[m->map_all_pos]);
        s->set(s->down, true);
        s->pressed_pos = m->map_all_pos;
        ++s->presses;
    }
};

struct ControllerWindow : ::testing::Test {
    PsxTempDir dir;
    LauncherPlatform p{};
    std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
    ZorvekLauncherCSettings settings{};
    ZorvekLauncherCGameInfo info{};
    SDL_JoystickID id = 0;
    MapAllPresser presser;

    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
        launcher_platform_set_quit_sdl(0);
        ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_GAMEPAD)) << SDL_GetError();
        info.system_name = "PLAYSTATION";
        info.mouse_offered = 1;
        settings.mouse_sensitivity = 0.1f;
    }
    void TearDown() override {
        launcher_debug_load(nullptr);
        if (presser.joy) SDL_CloseJoystick(presser.joy);
        if (id) SDL_DetachVirtualJoystick(id);
        launcher_platform_close(&p);
        SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
        psx_keybinds_test_reset();
    }
    // A gamepad whose GUID is fixed by its vendor, product and name.
    std::string attach_pad() {
        SDL_VirtualJoystickDesc d;
        SDL_INIT_INTERFACE(&d);
        d.type = SDL_JOYSTICK_TYPE_GAMEPAD;
        d.vendor_id = 0x1209;
        d.product_id = 0x5A17;
        d.naxes = SDL_GAMEPAD_AXIS_COUNT;
        d.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
        d.name = "Map Pad";
        d.userdata = &presser;
        d.Update = MapAllPresser::update;
        id = SDL_AttachVirtualJoystick(&d);
        if (!id) return "";
        presser.joy = SDL_OpenJoystick(id);
        for (int axis : {SDL_GAMEPAD_AXIS_LEFT_TRIGGER, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER})
            SDL_SetJoystickVirtualAxis(presser.joy, axis, -32768);
        char guid[40];
        SDL_GUIDToString(SDL_GetJoystickGUIDForID(id), guid, sizeof guid);
        return guid;
    }
};

TEST_F(ControllerWindow, MapAllBindsTheTwentyFourInputsThatTheNextSessionReads) {
    const std::string guid = attach_pad();
    ASSERT_FALSE(guid.empty()) << SDL_GetError();
    ASSERT_NE(presser.joy, nullptr);
    SDL_SetJoystickVirtualButton(presser.joy, SDL_GAMEPAD_BUTTON_BACK, true);  // held from the start
    settings.input_source[0] = LAUNCHER_INPUT_GAMEPAD;
    std::snprintf(settings.pad_guid[0], sizeof settings.pad_guid[0], "%s", guid.c_str());
    ASSERT_TRUE(launcher_platform_open(&p, "Controller", 1280, 800));
    launcher_model_init(m.get(), &settings, &info, nullptr);
    launcher_binds_load(m.get(), (dir.path() / "config.ini").string().c_str(),
                        (dir.path() / "keybinds.ini").string().c_str());
    presser.m = m.get();
    launcher_debug_load("view:controller;wait:3;click-item:Map All Bindings;wait:3600;quit");
    const LauncherUiTheme theme = launcher_ui_theme_for_platform("psx");
    EXPECT_EQ(launcher_backend_run(&p, m.get(), &theme), 2);
    EXPECT_TRUE(presser.saw_release_prompt);
    EXPECT_TRUE(presser.finished) << "map-all reached step " << m->map_all_pos;
    EXPECT_EQ(presser.presses, 24);

    const std::string ini = psx_test_read_file(dir.path() / "input.ini");
    EXPECT_NE(ini.find(guid), std::string::npos) << ini;
    psx_keybinds_test_reset();
    load_input_config_dir(dir.path());
    const PsxControllerMap &map = controller_map_for_guid(guid.c_str());
    for (int k = 0; k < 24; ++k) {
        const int input = kPsxGamepadBindOrder[k];
        const Physical want = physical_for(input);
        const PsxInputSource source = want.button >= 0
                                          ? PsxInputSource{PSX_SOURCE_BUTTON, want.button}
                                          : PsxInputSource{want.direction > 0 ? (uint32_t)PSX_SOURCE_AXIS_POS
                                                                              : (uint32_t)PSX_SOURCE_AXIS_NEG,
                                                           want.axis};
        const PsxButtonMap *row = nullptr;
        for (const PsxButtonMap &b : map)
            if (b.key && !std::strcmp(b.key, psx_kb_key_name(input))) row = &b;
        ASSERT_NE(row, nullptr) << psx_kb_key_name(input);
        ASSERT_EQ(row->sources.size(), 1u) << psx_kb_key_name(input) << " in\n" << ini;
        EXPECT_EQ(row->sources[0], source) << psx_kb_key_name(input) << " in\n" << ini;
    }
}

}  // namespace
