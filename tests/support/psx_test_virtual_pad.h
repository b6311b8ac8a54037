// One SDL virtual gamepad, attached for the object's lifetime and opened as a joystick so a test
// can press its buttons and move its axes (SDL's joystick subsystem must be up). A rumble
// callback, when given, receives the motor values the runtime sends.
#pragma once
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

struct PsxVirtualPad {
    SDL_JoystickID id = 0;
    SDL_Joystick *js = nullptr;
    explicit PsxVirtualPad(const char *name, bool (*rumble)(void *user, Uint16 low, Uint16 high) = nullptr) {
        SDL_VirtualJoystickDesc d;
        SDL_INIT_INTERFACE(&d);
        d.type = SDL_JOYSTICK_TYPE_GAMEPAD;
        d.naxes = SDL_GAMEPAD_AXIS_COUNT;
        d.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
        d.name = name;
        d.Rumble = rumble;
        id = SDL_AttachVirtualJoystick(&d);
        EXPECT_NE(id, 0u) << SDL_GetError();
        js = SDL_OpenJoystick(id);
    }
    ~PsxVirtualPad() {
        SDL_CloseJoystick(js);
        SDL_DetachVirtualJoystick(id);
    }
    PsxVirtualPad(const PsxVirtualPad &) = delete;
    PsxVirtualPad &operator=(const PsxVirtualPad &) = delete;
    void button(int b, bool down) {
        SDL_SetJoystickVirtualButton(js, b, down);
        SDL_UpdateJoysticks();
    }
    void axis(int a, int16_t v) {
        SDL_SetJoystickVirtualAxis(js, a, v);
        SDL_UpdateJoysticks();
    }
};
