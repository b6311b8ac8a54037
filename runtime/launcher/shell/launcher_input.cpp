/*
 * Lists the connected gamepads for the launcher and keeps up to eight of them open in a static
 * slot table, s_open. A poll fills the caller's array, opens pads that are new, reads the gyro,
 * and then closes the slots whose pad is no longer listed. The button and rest queries only look
 * pads up in that table, so a pad answers them once a poll has opened it.
 */
#include "launcher_input.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstring>

namespace {

// Buttons 0..25 fit one 32-bit mask, a bit each. An axis counts as resting from -7999 to 7999, so
// 8000 is already movement.
constexpr int kSlots = 8, kButtons = 26, kAxes = 6, kRest = 7999;

struct OpenPad {
    SDL_JoystickID id;
    SDL_Gamepad *pad;
    int gyro_on;
};
OpenPad s_open[kSlots];

OpenPad *slot_of(SDL_JoystickID id) {
    for (OpenPad &s : s_open)
        if (s.pad && s.id == id) return &s;
    return nullptr;
}

void close_slot(OpenPad &s) {
    if (s.gyro_on) SDL_SetGamepadSensorEnabled(s.pad, SDL_SENSOR_GYRO, false);
    SDL_CloseGamepad(s.pad);
    s = OpenPad{};
}

OpenPad *open_into_free_slot(SDL_JoystickID id, const char *guid) {
    for (OpenPad &s : s_open) {
        if (s.pad) continue;
        SDL_Gamepad *pad = SDL_OpenGamepad(id);
        if (!pad) return nullptr;
        s = OpenPad{id, pad, 0};
        char *mapping = SDL_GetGamepadMapping(pad);
        std::fprintf(stderr, "[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n", (unsigned)id,
                     SDL_GetGamepadName(pad) ? SDL_GetGamepadName(pad) : "", guid[0] ? guid : "unknown",
                     mapping ? mapping : "");
        SDL_free(mapping);
        return &s;
    }
    return nullptr;
}

// A failed enable leaves gyro_on at 0, so the next poll with gyro asked for tries again; has_gyro
// keeps the 0 from the poll's memset unless a reading arrives.
void read_gyro(OpenPad *s, LauncherPadInfo *info, int gyro) {
    if (!s) return;
    if (!gyro) {
        if (s->gyro_on) SDL_SetGamepadSensorEnabled(s->pad, SDL_SENSOR_GYRO, false);
        s->gyro_on = 0;
        return;
    }
    if (!s->gyro_on && SDL_GamepadHasSensor(s->pad, SDL_SENSOR_GYRO) &&
        SDL_SetGamepadSensorEnabled(s->pad, SDL_SENSOR_GYRO, true))
        s->gyro_on = 1;
    float v[3] = {};
    if (s->gyro_on && SDL_GetGamepadSensorData(s->pad, SDL_SENSOR_GYRO, v, 3)) {
        info->has_gyro = 1;
        info->gyro_roll = v[2];
    }
}

}  // namespace

int32_t launcher_input_poll(LauncherPadInfo *pads, int32_t max, int32_t gyro) {
    if (!pads || max < 1) return 0;
    const int room = max < kSlots ? max : kSlots;
    std::memset(pads, 0, sizeof *pads * (size_t)room);
    int count = 0, n = 0;
    SDL_JoystickID *ids = SDL_GetGamepads(&n);
    for (int i = 0; ids && i < n && count < room; ++i) {
        LauncherPadInfo &info = pads[count++];
        info.device_id = (int32_t)ids[i];
        const char *name = SDL_GetGamepadNameForID(ids[i]);
        std::snprintf(info.name, sizeof info.name, "%s", name && name[0] ? name : "Gamepad");
        SDL_GUIDToString(SDL_GetGamepadGUIDForID(ids[i]), info.guid, sizeof info.guid);
        OpenPad *s = slot_of(ids[i]);
        // A pad that cannot be opened, or finds no free slot, is still reported by name and GUID
        // and is tried again on the next poll.
        if (!s) s = open_into_free_slot(ids[i], info.guid);
        read_gyro(s, &info, gyro);
    }
    SDL_free(ids);
    // Closing comes after the listing, so a slot freed here serves a new pad from the next poll
    // on. Pads beyond max are not listed either, so a smaller max closes them.
    for (OpenPad &s : s_open) {
        if (!s.pad) continue;
        bool listed = false;
        for (int i = 0; i < count && !listed; ++i) listed = pads[i].device_id == (int32_t)s.id;
        if (!listed) close_slot(s);
    }
    return count;
}

// Kept for the launcher pages' gamepad navigation.
uint32_t launcher_input_gamepad_button_mask(int32_t device_id) {
    const OpenPad *s = slot_of((SDL_JoystickID)device_id);
    if (!s) return 0;
    uint32_t mask = 0;
    for (int b = 0; b < kButtons; ++b)
        if (SDL_GetGamepadButton(s->pad, (SDL_GamepadButton)b)) mask |= 1u << b;
    return mask;
}

// Kept for the launcher pages' gamepad navigation.
int32_t launcher_input_gamepad_at_rest(int32_t device_id) {
    const OpenPad *s = slot_of((SDL_JoystickID)device_id);
    // A pad without an open slot counts as at rest, in step with its empty button mask.
    if (!s) return 1;
    if (launcher_input_gamepad_button_mask(device_id)) return 0;
    for (int a = 0; a < kAxes; ++a) {
        const int v = SDL_GetGamepadAxis(s->pad, (SDL_GamepadAxis)a);
        if (v < -kRest || v > kRest) return 0;
    }
    return 1;
}

// Needs SDL still running, since closing a slot calls into it.
void launcher_input_shutdown(void) {
    for (OpenPad &s : s_open)
        if (s.pad) close_slot(s);
}
