// Between the netplay session and its barriers room: the save, load and memory-card barriers and
// the session sandboxes. The session calls the barrier step from its pump, reads the barrier record
// at admission and restores the sandboxes at shutdown; the barriers room reaches the session
// through the handles and steps offered here by the session and pads rooms and the public
// accessors. Main thread.
#pragma once
#include <cstddef>
#include <cstdint>

struct ZNetSession;

// The barrier stage; the names of 1..10 are the admission wait text's.
enum NetplayBarrierStage : uint32_t {
    kBarrierNone = 0,
    kBarrierMcUpload = 1,      // a guest uploads its card to the host
    kBarrierMcProbe = 2,       // the host waits for the answers to its card probe
    kBarrierMcXfer = 3,        // the host transfers its cards
    kBarrierSaveCoord = 4,     // waiting for the target tick and the local saves
    kBarrierSaveProbe = 5,     // the host waits for the answers to its save hash probe
    kBarrierSaveXfer = 6,      // the save file is being transferred
    kBarrierLoadProbe = 7,     // the host waits for the answers to its load hash probe
    kBarrierLoadXfer = 8,      // the load file is being transferred
    kBarrierLoadApplying = 9,  // the machine is loading the slot
    kBarrierLoadReady = 10,    // loaded; the ready handshake and the input restart are pending
};

// Probe and transfer kinds of the transport's state exchange.
enum : uint8_t {
    kXferSave = 0,
    kXferLoad = 1,
    kXferCards = 2,
    kXferMediaKeyframe = 3,
    kXferCardUpload = 5,
};

const uint32_t kReadyProbeValue = 0x4C4F4144u;   // "LOAD": the load barrier's ready probe
const int kBarrierSlots = 12;
const uint32_t kCardBlobBytes = 4 + 2 * 131072;  // two presence bytes, two zero bytes, both cards
const uint32_t kCardUploadBytes = 4 + 131072;    // 1, three zero bytes, the guest's card 1

struct NetplayBarrier {
    uint32_t stage;
    uint32_t slot;                 // 0..11
    uint32_t cards_settled;        // the card exchange ended; no request before it
    uint32_t card_probe_sent;
    uint32_t guest_memcard;
    uint32_t guest_card_done;      // the host handled the guest's card upload
    uint32_t card_upload_sent;
    uint32_t host_card_sandbox;    // card 2 points into the sandbox
    uint32_t card2_had_path;
    uint32_t save_staged;
    uint32_t save_replied;
    uint32_t target_tick;
    uint32_t load_applied;
    uint32_t ready_acked;
    uint32_t load_sync_committed;
    uint32_t load_apply_failed;
    uint32_t verified;             // the guest loaded its own file after a matching probe
    uint32_t verified_apply_match;
    int32_t verified_slot;         // -1 none
    uint32_t verified_size;
    uint32_t verified_crc;
};

// Offered by the barriers room.
NetplayBarrier &np_barrier(void);
// A new session: stage none, the flags cleared, the card-upload rule applied.
void np_barrier_session_start(int guest_memcard);
// The pump's barrier work (after the content agreement).
void np_barrier_step(void);
// The sandboxes' card and save-state paths put back (shutdown).
void np_sandbox_restore(void);
// Queues the local save of the save barrier once the target tick is reached.
void np_maybe_stage_target_save(void);
// The input restart after a load, once per load.
void np_commit_load_sync(void);
// The barrier part of the admission wait text into out (empty without one); admit_stall is the
// transport's admit-stall name, starving whether the starvation tracker is latched.
void np_barrier_wait_detail(char *out, size_t size, const char *admit_stall, int starving);
// The seat whose card 1 becomes the host's card 2 (the player of the second pad port).
int np_card_uploader_seat(int port_map_valid, const int port_of_seat[3], int host_spectates);

// Offered by the session room.
ZNetSession *np_session_handle(void);
int np_session_port_map(int port_of_seat[3]);   // 1 with the map, else 0
// Tick admitted and local tip produced cleared (the next tick asks again).
void np_session_clear_tick_flags(void);
// The load reset's session part: the starvation tracker and the per-tick flags.
void np_session_load_reset(void);
// The restart's session part: the hash-confirm window, the frame commits and a deferred rewind.
void np_session_load_sync_reset(void);

// Offered by the pads room: the pad the restart primes (the staged pad, else the neutral analog
// pad; valid, normalised) stored as the staged pad, and its 8 bytes.
void np_pads_load_restart_pad(uint8_t payload[8]);
