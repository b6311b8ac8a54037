// Between the netplay session and its pads room: the transport's input callbacks, the pads'
// end-of-tick and reset steps, and the conversions between pads, input frames and input-history
// rows. The pads ask the session through its public accessors and np_session_slot_port. Main
// thread.
#pragma once
#include <cstdint>

#include "psx_net_pad.h"
#include "znet_input_contract.h"
#include "znet_protocol.h"

// The transport's callbacks (user is unused): the local frame of a wire tick from the staged
// pad, and an admitted tick's frames (one per seat) into the emulated pads.
void np_pads_sample_local(uint32_t tick, ZNetInputFrame *out, void *user);
void np_pads_publish(uint32_t tick, const ZNetInputFrame *frames, int count, void *user);
// Ports 0 and 1 connected again as analog-capable pads without a multitap (after a failed
// admission and before a publish).
void np_pads_reassert(void);
// The tick ended: the next one asks for a fresh local sample.
void np_pads_end_tick(void);
// A new session or machine: the staged and live samples, the published-pad cache and the
// admitted-pad digest cleared.
void np_pads_reset(void);

// The pad of a frame: the neutral analog pad unless the frame is valid with at least 8 payload
// bytes; the kind forced into 0..3; normalised.
void np_pad_from_frame(const ZNetInputFrame *frame, PsxNetPad *out);
// Rows of the input history. A null pad gives the neutral digital row; a null or invalid row the
// neutral digital pad. A null out does nothing.
void netplay_ih_pad_to_frame(const PsxNetPad *pad, uint32_t tick, int invented, ZNetInputRow *out);
void netplay_ih_frame_to_pad(const ZNetInputRow *row, PsxNetPad *out);

// The emulated pad port of a session slot (the slot-to-port map, or slot - 1 when the host
// spectates, else the slot); -1 for none. Offered by the session room.
int np_session_slot_port(int slot);
