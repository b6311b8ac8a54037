// The launcher's gamepads against SDL virtual gamepads, one with a virtual gyro.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include "launcher_input.h"

namespace {

// A virtual gamepad with every button and axis, and a gyro whose switch the test sees.
struct VirtualGamepad {
    SDL_JoystickID id = 0;
    SDL_Joystick *js = nullptr;
    bool sensors_on = false;
    // SDL_INIT_INTERFACE clears the descriptor and records its size, so a field left alone stays
    // zero: without gyro there is no sensor and no switch callback, and sensors_on stays false.
    explicit VirtualGamepad(const char *name, bool gyro = false) {
        SDL_VirtualJoystickDesc d;
        SDL_INIT_INTERFACE(&d);
        static const SDL_VirtualJoystickSensorDesc kGyro = {SDL_SENSOR_GYRO, 100.0f};
        d.type = SDL_JOYSTICK_TYPE_GAMEPAD;
        d.naxes = SDL_GAMEPAD_AXIS_COUNT;
        d.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
        d.name = name;
        // The sensor callback gets this pointer back, so the object must stay at one address while
        // attached. The tests keep it as a local or behind a unique_ptr.
        d.userdata = this;
        if (gyro) {
            d.nsensors = 1;
            d.sensors = &kGyro;
            d.SetSensorsEnabled = [](void *u, bool on) {
                static_cast<VirtualGamepad *>(u)->sensors_on = on;
                return true;
            };
        }
        id = SDL_AttachVirtualJoystick(&d);
        EXPECT_NE(id, 0u) << SDL_GetError();
        // A joystick handle of the test's own: the calls that set virtual buttons, axes and sensor
        // data take the handle, not the id.
        js = SDL_OpenJoystick(id);
    }
    ~VirtualGamepad() {
        SDL_CloseJoystick(js);
        SDL_DetachVirtualJoystick(id);
    }
};

struct LauncherPads : ::testing::Test {
    LauncherPads() { EXPECT_TRUE(SDL_InitSubSystem(SDL_INIT_GAMEPAD | SDL_INIT_SENSOR)) << SDL_GetError(); }
    ~LauncherPads() override {
        // The launcher lets go of its pads while SDL's gamepad subsystem is still up. The virtual
        // pads, locals of the test body, are already detached by then.
        launcher_input_shutdown();
        SDL_QuitSubSystem(SDL_INIT_GAMEPAD | SDL_INIT_SENSOR);
    }
};

TEST_F(LauncherPads, EightListedAndOpenedADetachedSlotServesTheNext) {
    std::vector<std::unique_ptr<VirtualGamepad>> pads;
    for (int i = 0; i < 9; ++i) pads.push_back(std::make_unique<VirtualGamepad>("Test Pad"));
    SDL_UpdateJoysticks();
    LauncherPadInfo info[9] = {};
    ::testing::internal::CaptureStderr();
    // Nine places are offered, so the answer of 8 is the launcher's own limit and not the size of
    // the array.
    ASSERT_EQ(launcher_input_poll(info, 9, 0), 8);
    const std::string log = ::testing::internal::GetCapturedStderr();
    size_t opened = 0;
    for (size_t at = 0; (at = log.find("[launcher] gamepad opened:", at)) != std::string::npos; ++at) ++opened;
    EXPECT_EQ(opened, 8u);
    EXPECT_EQ(info[8].device_id, 0);  // never written
    EXPECT_STREQ(info[0].name, "Test Pad");
    EXPECT_EQ(launcher_input_gamepad_at_rest((int32_t)pads[8]->id), 1);  // not open

    // The ninth is neither listed nor opened; once the first goes it is.
    const SDL_JoystickID ninth = pads[8]->id;
    pads.erase(pads.begin());
    SDL_UpdateJoysticks();
    ASSERT_EQ(launcher_input_poll(info, 8, 0), 8);  // lists the ninth, frees the first's slot
    EXPECT_EQ(info[7].device_id, (int32_t)ninth);
    ASSERT_EQ(launcher_input_poll(info, 8, 0), 8);  // opens the ninth into it
    // Erasing the front leaves the ninth pad at the back, so this presses the pad that has just
    // been given the freed slot.
    SDL_SetJoystickVirtualButton(pads.back()->js, SDL_GAMEPAD_BUTTON_SOUTH, true);
    SDL_UpdateJoysticks();
    EXPECT_EQ(launcher_input_gamepad_button_mask((int32_t)ninth), 1u << SDL_GAMEPAD_BUTTON_SOUTH);
    EXPECT_EQ(launcher_input_gamepad_at_rest((int32_t)ninth), 0);
}

TEST_F(LauncherPads, TriggersAndAxesOutsideTheRestBand) {
    VirtualGamepad pad("Trigger Pad");
    // A virtual trigger's raw -32768..32767 reads as 0..32767, rounded down: two raw steps up.
    const auto trigger_raw = [](int value) { return (int16_t)(value ? value * 2 - 32768 + 2 : -32768); };
    // Raw 0 is the middle of a trigger's travel; released is raw -32768. For 8000 trigger_raw
    // gives -16766, which is 16002 steps up, and 16002 * 32767 / 65535 = 8000.9 reads as 8000.
    // Without the extra 2 it would read 7999 and miss the limit.
    for (SDL_GamepadAxis t : {SDL_GAMEPAD_AXIS_LEFT_TRIGGER, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER})
        SDL_SetJoystickVirtualAxis(pad.js, t, trigger_raw(0));
    SDL_UpdateJoysticks();
    LauncherPadInfo info[8];
    ASSERT_EQ(launcher_input_poll(info, 8, 0), 1);
    const int32_t id = info[0].device_id;
    EXPECT_EQ(launcher_input_gamepad_at_rest(id), 1);
    struct Case { SDL_GamepadAxis axis; int16_t value; int rest; };
    // The rows sit on both sides of the limit: a magnitude of 8000 is already movement, 7999 is
    // still rest, and the sign makes no difference.
    const Case cases[] = {{SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 8000, 0}, {SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 7998, 1},
                          {SDL_GAMEPAD_AXIS_LEFTX, -7999, 1},        {SDL_GAMEPAD_AXIS_LEFTY, -8000, 0},
                          {SDL_GAMEPAD_AXIS_RIGHTX, 7999, 1}};
    for (const Case &c : cases) {
        // The two triggers come last in SDL's axis order, after the four stick axes.
        const bool trigger = c.axis >= SDL_GAMEPAD_AXIS_LEFT_TRIGGER;
        SDL_SetJoystickVirtualAxis(pad.js, c.axis, trigger ? trigger_raw(c.value) : c.value);
        SDL_UpdateJoysticks();
        EXPECT_EQ(launcher_input_gamepad_at_rest(id), c.rest) << c.axis << " " << c.value;
        // Puts the axis back to rest, so that the next row is judged by its own axis alone.
        SDL_SetJoystickVirtualAxis(pad.js, c.axis, trigger ? trigger_raw(0) : 0);
        SDL_UpdateJoysticks();
    }
    EXPECT_EQ(launcher_input_gamepad_button_mask(id), 0u);
    // A null array or a capacity of zero gives 0 although a pad is connected.
    EXPECT_EQ(launcher_input_poll(nullptr, 8, 0), 0);
    EXPECT_EQ(launcher_input_poll(info, 0, 0), 0);
}

TEST_F(LauncherPads, GyroOffAfterOnSwitchesTheSensorOff) {
    VirtualGamepad pad("Gyro Pad", true);
    SDL_UpdateJoysticks();
    LauncherPadInfo info[8];
    ASSERT_EQ(launcher_input_poll(info, 8, 1), 1);
    EXPECT_TRUE(pad.sensors_on);
    const float rate[3] = {0.0f, 0.0f, 1.5f};
    // The rate is in the third component alone, and the next poll must give it back as gyro_roll.
    SDL_SendJoystickVirtualSensorData(pad.js, SDL_SENSOR_GYRO, SDL_GetTicksNS(), rate, 3);
    SDL_UpdateJoysticks();
    ASSERT_EQ(launcher_input_poll(info, 8, 1), 1);
    EXPECT_EQ(info[0].has_gyro, 1);
    EXPECT_FLOAT_EQ(info[0].gyro_roll, 1.5f);
    ASSERT_EQ(launcher_input_poll(info, 8, 0), 1);
    EXPECT_FALSE(pad.sensors_on);
    EXPECT_EQ(info[0].has_gyro, 0);
}

}  // namespace
