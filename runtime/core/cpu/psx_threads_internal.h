// Shared between the thread-context and thread-switch files of the core.
#pragma once

// Forgets the cached scheduler mode (tests).
void psx_hle_threads_forget_mode(void);
