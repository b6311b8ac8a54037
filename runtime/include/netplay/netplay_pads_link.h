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

// The rollback glue's pad steps. From the input history: every seat's row of tick into its
// port; the seat count. One seat's sealed row into its port and the published-pad cache.
int np_publish_hist_sio(uint32_t tick);
void np_rb_apply_frame_slot(int slot, uint32_t tick, uint16_t buttons, int8_t stick0, int8_t stick1, uint8_t kind,
                            uint8_t stick2, uint8_t stick3);
// The staged local pad: 1 with it, else 0 and out unchanged.
int np_pads_staged(PsxNetPad *out);
// The local tip of the current simulated tick: the live sample staged and znet's inputs for
// tick..tick+D produced and sent.
void np_rb_produce_local_tip_for_sim(uint32_t tick);

// The session's handle and input history while a session is active (else null). Offered by the
// session room.
struct ZNetSession;
struct ZNetInputHistory;
ZNetSession *np_session_handle(void);
ZNetInputHistory *np_session_input_history(void);

// The emulated pad port of a session slot (the slot-to-port map, or slot - 1 when the host
// spectates, else the slot); -1 for none. Offered by the session room.
int np_session_slot_port(int slot);
