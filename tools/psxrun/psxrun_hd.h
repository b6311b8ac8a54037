// psxrun's HD textures: the session of --hd-pack (with --hd-dump and --hd-no-replace), the
// diagnostics of --hd-diag, and the reference view of --png-hd at --hd-scale.
#pragma once
#include <cstddef>

#include "psxrun_options.h"

// After machine start, before any save-slot load: opens the session and starts the view.
// 0 with the reason in err.
int psxrun_hd_start(const PsxRunOptions &opt, char *err, size_t err_size);
// At exit: writes the view, prints the diagnostics, closes the session. 0 with the reason in err.
int psxrun_hd_finish(const PsxRunOptions &opt, char *err, size_t err_size);
