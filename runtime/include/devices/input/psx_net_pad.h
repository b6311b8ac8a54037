// One pad's input as netplay and the self-check carry it, and its application to a SIO port.
#pragma once
#include <cstdint>

struct PsxNetPad {
    uint16_t buttons;   // active low
    uint8_t lx, ly, rx, ry;
    uint8_t pad_type;
    uint8_t valid;
};
// The same 8 bytes are a netplay input frame's payload on the wire.
static_assert(sizeof(PsxNetPad) == 8, "PsxNetPad is 8 bytes");

extern "C" {
void psx_pad_apply_to_sio(uint32_t port, const PsxNetPad *pad);
}
