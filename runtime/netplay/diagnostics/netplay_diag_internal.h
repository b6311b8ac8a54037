// The diagnostics room's own switches, read together once per process (each ON line printed
// then), and the helpers its files share. Main thread.
#pragma once
#include <cstdint>

struct NetplayDiagSwitches {
    uint8_t read;
    uint8_t diag_file;              // PSX_NET_DIAG
    uint32_t diag_interval_ms;      // PSX_NET_DIAG_HZ
    uint8_t delay_sync;             // PSX_NET_DELAY_SYNC_DIAG, else PSX_NET_STARVATION_DIAG
    uint8_t start_bisect, no_gc_update, no_tiphold_capture, no_catchup, no_replay_produce, spin;
    uint8_t start_consumer;
    uint8_t pad_log, pad_trace;
};
// The switches, read at the first call.
const NetplayDiagSwitches &np_diag_switches(void);

// The file interval of PSX_NET_DIAG_HZ's text (null: unset): 500 ms unset, empty or not a
// number; 0 gives 1000 ms; n gives 1000 / min(n, 30) ms.
uint32_t np_diag_interval_ms(const char *hz_text);

// "online" with an active session, else "offline".
const char *np_diag_mode(void);
// The rollback flags of the trace's context: tip hold, re-simulation and an active episode
// (zeros outside rollback mode).
void np_diag_rb_flags(int *tip_hold, int *resim, int *episode);
// The host's milliseconds as the lines print them.
uint32_t np_diag_wall_ms(void);

// Start is bit 3 of the active-low buttons.
inline bool np_diag_start_down(uint16_t buttons) { return (buttons & 0x0008u) == 0; }
