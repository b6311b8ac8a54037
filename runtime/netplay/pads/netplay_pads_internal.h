// The pads room's own helpers: the pad kinds, the fixed pads and a pad as an input frame.
#pragma once
#include "netplay_pads_link.h"
#include "psx_netplay.h"

enum : uint8_t { kPadDigital = 0, kPadAnalog = 1, kPadJogCon = 2, kPadNeGcon = 3 };

// Buttons 0xFFFF, sticks centred, valid: the muted and neutral digital pads (kind 0) and the
// neutral analog pad (kind 1).
PsxNetPad np_neutral_pad(uint8_t kind);
// The pad's 8 bytes as the valid payload of a frame for tick.
void np_pad_to_frame(const PsxNetPad &pad, uint32_t tick, ZNetInputFrame *out);
// The local samples and their latch cleared (part of np_pads_reset).
void np_pads_reset_local(void);
