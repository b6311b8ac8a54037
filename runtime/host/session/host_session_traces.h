// The debug traces a session arms before the guest runs: the parity trace ("PSX_PARITY_TRACE"
// with its TCB, trigger and watch list), the device-event trace (also "PSX_DEVTRACE") and the
// frame trace ("PSX_FRAME_TRACE", emptied and clocked by the host's milliseconds).
#pragma once
#include <cstdint>

constexpr int kParityWatchMax = 6;

// A comma-separated list of at most 6 numbers (0x/0 prefixes allowed, empty items skipped);
// null or empty gives the default six. Returns the count written to out.
int host_parity_watch_parse(const char *text, uint32_t out[kParityWatchMax]);
// Reads the switches now (a rematch reads them again) and arms what they ask for.
void host_session_arm_traces(void);
