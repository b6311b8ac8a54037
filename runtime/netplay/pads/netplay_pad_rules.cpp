// The pad frame's rules: normalisation, the fixed pads and the conversions to and from input
// frames and input-history rows. No state.
#include "netplay_pads_internal.h"

namespace {

const uint8_t kCentre = 0x80;
// Stick bytes this close to the centre read as centred.
const uint8_t kDeadLo = 105, kDeadHi = 151;

uint8_t dead_zone(uint8_t v) { return v >= kDeadLo && v <= kDeadHi ? kCentre : v; }
uint8_t clamp_kind(uint8_t kind) { return kind > kPadNeGcon ? (uint8_t)kPadDigital : kind; }

}  // namespace

PsxNetPad np_neutral_pad(uint8_t kind) { return PsxNetPad{0xFFFF, kCentre, kCentre, kCentre, kCentre, kind, 1}; }

extern "C" void psx_netplay_normalize_pad(PsxNetPad *pad) {
    if (!pad) return;
    pad->valid = 1;
    if (pad->pad_type > kPadNeGcon || pad->pad_type == kPadDigital) {
        pad->pad_type = kPadDigital;
        pad->lx = pad->ly = pad->rx = pad->ry = kCentre;
        return;
    }
    pad->lx = dead_zone(pad->lx);
    if (pad->pad_type == kPadNeGcon) return;   // the three analog buttons keep their bytes
    pad->ly = dead_zone(pad->ly);
    pad->rx = dead_zone(pad->rx);
    pad->ry = dead_zone(pad->ry);
}

void np_pad_from_frame(const ZNetInputFrame *frame, PsxNetPad *out) {
    *out = np_neutral_pad(kPadAnalog);
    if (!frame || !frame->valid || frame->payload_len < sizeof(PsxNetPad)) return;
    const uint8_t *p = frame->payload;
    *out = PsxNetPad{(uint16_t)(p[0] | p[1] << 8), p[2], p[3], p[4], p[5], clamp_kind(p[6]), 1};
    psx_netplay_normalize_pad(out);
}

void np_pad_to_frame(const PsxNetPad &pad, uint32_t tick, ZNetInputFrame *out) {
    *out = ZNetInputFrame{};
    out->tick = tick;
    out->payload_len = sizeof(PsxNetPad);
    const uint8_t bytes[8] = {(uint8_t)(pad.buttons & 0xFF), (uint8_t)(pad.buttons >> 8), pad.lx, pad.ly, pad.rx,
                              pad.ry, pad.pad_type, pad.valid};
    for (int i = 0; i < 8; ++i) out->payload[i] = bytes[i];
    out->valid = 1;
}

void netplay_ih_pad_to_frame(const PsxNetPad *pad, uint32_t tick, int invented, ZNetInputRow *out) {
    if (!out) return;
    *out = ZNetInputRow{};
    out->tick = tick;
    out->valid = 1;
    out->invented = invented ? 1 : 0;
    if (!pad) {
        out->buttons = 0xFFFF;
        return;
    }
    PsxNetPad p = *pad;
    psx_netplay_normalize_pad(&p);
    out->buttons = p.buttons;
    out->stick_x = (int8_t)(p.lx - 128);
    out->stick_y = (int8_t)(p.ly - 128);
    out->pad_kind = p.pad_type;
    out->right_x = p.rx;
    out->right_y = p.ry;
}

void netplay_ih_frame_to_pad(const ZNetInputRow *row, PsxNetPad *out) {
    if (!out) return;
    *out = np_neutral_pad(kPadDigital);
    if (!row || !row->valid) return;
    *out = PsxNetPad{row->buttons, (uint8_t)(row->stick_x + 128), (uint8_t)(row->stick_y + 128), row->right_x,
                     row->right_y, clamp_kind(row->pad_kind), 1};
    psx_netplay_normalize_pad(out);
}
