// Start-up steps of the debug server that belong to the diagnostics modules.
#pragma once

// Environment-armed probes and the initial pad type, read at every start.
void debug_server_read_probe_env(void);
// The phase sampler thread (one per process, started by the first server start).
void debug_server_start_phase_sampler(void);
// Frame history, display ring, trace rings and byte watchpoints: cleared by every start.
void debug_server_clear_rings(void);
