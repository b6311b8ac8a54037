// The post-load probe: after a state load, with PSX_POST_LOAD_PROBE=1, the next 300 VBlanks are
// watched for a stalled picture (no GP0 traffic) and reported on standard error, with the PCs
// the stalls sat at. Diagnostic only: it never changes what the game does. Main thread.
#pragma once

constexpr int POST_LOAD_PROBE_VBLANKS = 300;

// Arms the probe for 300 VBlanks with fresh baselines (the armed line on standard error).
void post_load_probe_arm(void);
// Stops a running probe without its closing lines.
void post_load_probe_stop(void);
int post_load_probe_armed(void);
// The end of every VBlank body: nothing unless armed.
void post_load_probe_on_vblank(int turbo, int presented);
