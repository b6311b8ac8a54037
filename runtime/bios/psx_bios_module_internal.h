// Shared by the BIOS-module loader and its builder front end.
#pragma once
#include <string>

#include "psx_log.h"

// Formats the last note and prints "psx_bios_module: <note>" on standard output.
void psx_bios_module_note(const char *fmt, ...) PSX_PRINTF(1, 2);
// Reports progress (fraction -1: no change) when a callback is installed.
void psx_bios_module_progress(float fraction, const char *text);

// The toolchain found beside the executable.
struct PsxBiosToolchain {
    std::string dir;          // <base>/overlay_toolchain
    std::string python;       // the toolchain's Python
    std::string script;       // bios_module_build.py
    std::string translator;   // the BIOS translator the script runs
    std::string tcc;
    std::string gcc;          // from compiler.txt; empty when none
    bool have_tcc = false;
    bool use_gcc = false;
};
bool psx_bios_toolchain_probe(const char *base, PsxBiosToolchain *out);

// Runs the builder for one image; 1 when it exited 0, else 0 with the reason in err.
int psx_bios_module_run_builder(const PsxBiosToolchain &tc, const char *bios_path, const char *id,
                                const char *module_path, char *err, size_t err_size);
