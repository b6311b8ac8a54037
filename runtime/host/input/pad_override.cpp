// Debug pad overrides into the SIO pads when headless: the word replaces the live one for as
// long as the debug server hands it over.
#include "pad_override.h"

#include <cstdio>

#include "psx_machine.h"
#include "sio.h"

namespace {
int s_applied[2] = {-1, -1};
uint16_t s_live[2] = {0xFFFF, 0xFFFF};
}  // namespace

void pad_override_set_live(int port, uint16_t buttons) {
    if (port == 1 || port == 2) s_live[port - 1] = buttons;
}

void pad_override_apply(int port, int word) {
    if (port != 1 && port != 2) return;
    const int slot = port - 1;
    const int next = word < 0 ? -1 : word & 0xFFFF;
    if (next == s_applied[slot]) return;
    s_applied[slot] = next;
    if (next >= 0 && port == 2 && !sio_get_pad_connected(slot)) {
        sio_connect_pad(slot);
        sio_set_pad_type(slot, 0, 0x80, 0x80, 0x80, 0x80);
    }
    sio_set_pad_state_slot(slot, next >= 0 ? (uint16_t)next : port == 2 ? (uint16_t)0xFFFF : s_live[slot]);
    if (next < 0) std::printf("psxzorvek: pad %d live from frame %llu\n", port, (unsigned long long)psx_frame_count());
    else
        std::printf("psxzorvek: pad %d override 0x%04X from frame %llu\n", port, (unsigned)next,
                    (unsigned long long)psx_frame_count());
    std::fflush(stdout);
}

int pad_override_applied(int port) { return port == 1 || port == 2 ? s_applied[port - 1] : -1; }
