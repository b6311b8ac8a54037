// psxrun's netplay: the host's --net-* options over the defaults and the environment, the link
// run of --net-ticks 0 (start the session, wait until it runs, leave with BYE), the play of
// --net-ticks N through the frame loop's barrier with a scripted pad, and the reference run that
// plays the inputs such a session admits without a network.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "psx_netplay.h"
#include "psxrun_lobby.h"

struct PsxRunNetplay {
    bool on = false;          // PSX_NETPLAY or any --net-* option
    PsxNetplayConfig cfg{};   // the defaults and the environment, then the options
    int64_t ticks = -1;       // --net-ticks N; -1 not given
    int64_t tick_ms = -1;     // --net-tick-ms N; -1 the console's frame period, 0 unpaced
    bool has_pad_seed = false;
    uint32_t pad_seed = 0;    // --net-pad-seed S: the scripted local pad
    std::string digest_log;   // --net-digest-log FILE: "%u %08x" per tick, written at exit
    bool reference = false;   // --net-reference S0,S1: no network, the seats' scripted pads
    uint32_t reference_seeds[2] = {0, 0};
    bool reference_neutral = false;   // --net-reference neutral: both seats' pads neutral
    bool inject = false;      // --net-inject-ram TICK:ADDR:BYTE: one RAM byte at the first live tick from TICK on
    uint32_t inject_tick = 0;
    uint32_t inject_addr = 0;
    uint8_t inject_byte = 0;
    PsxRunLobby lobby;        // --net-lobby URL and its room
};

// The scripted pad of (seed, tick): buttons held in runs of 5..40 ticks, sticks that move.
PsxNetPad psxrun_script_pad(uint32_t seed, uint32_t tick);

// The defaults and the environment into net (before the options).
void psxrun_netplay_init(PsxRunNetplay *net);
// One netplay option at argv a with its value v: 1 taken (*used values consumed), -1 not one of
// these, 0 a bad value (the reason in err).
int psxrun_netplay_parse_option(const std::string &a, const char *v, PsxRunNetplay *net, int *used, char *err,
                                size_t err_size);
// The options' combinations; 0 with the reason in err.
int psxrun_netplay_check_options(const PsxRunNetplay &net, char *err, size_t err_size);

struct CPUState;
// Right before the guest runs, for --net-ticks N or --net-reference: the session started and
// linked with tick 0 admitted (or the reference's pads of tick 0). -1 to run the guest, else the
// exit status after its line.
int psxrun_netplay_begin(const PsxRunNetplay &net, CPUState *cpu);
// Each VBlank of a play: the tick's end, its digest, the tick limit, the barrier for the next tick
// and the pacing. Ends the process at the tick limit (0) or for a netplay reason (3).
void psxrun_netplay_vblank(void);
// The guest exited: the session's end lines and the digest log.
void psxrun_netplay_finish(void);
// After the machine started: the session's link run. The exit status (0 linked and left, 1 the
// start failed or the link did not come up, each with one line on standard error).
int psxrun_netplay_run(const PsxRunNetplay &net, CPUState *cpu);
