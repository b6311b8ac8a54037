// A recorded or captured pad frame applied to a SIO port through the pad setters.
#include "psx_net_pad.h"
#include "sio.h"

void psx_pad_apply_to_sio(uint32_t port, const PsxNetPad *pad) {
    if (!pad || port > 1) return;
    const int p = (int)port;
    sio_set_pad_state_slot(p, pad->buttons);
    if (pad->pad_type == 3) {
        sio_set_pad_sticks(p, pad->lx, 0x80, 0x80, 0x80);
        sio_set_pad_negcon(p, pad->rx, pad->ry, pad->ly);
    } else {
        sio_set_pad_sticks(p, pad->lx, pad->ly, pad->rx, pad->ry);
        sio_set_pad_negcon(p, 0, 0, 0);
    }
    sio_request_pad_type(p, pad->pad_type > 3 ? 0 : pad->pad_type);
}
