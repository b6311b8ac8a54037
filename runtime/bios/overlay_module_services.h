// What compiled modules (overlays, BIOS back ends) receive from the overlay loader, and
// whether a C compiler is at hand to build them.
#pragma once
#include <cstdint>

// Runtime entry points handed to a compiled module at initialisation.
struct OverlayServiceTable {
    uint32_t struct_size;
};

extern "C" {
// The architecture and ABI tag of compiled modules; part of every module cache path.
const char *overlay_loader_arch_abi(void);
// The loader's service table, filled on first use.
const OverlayServiceTable *overlay_loader_callbacks(void);
// 1 when a C compiler (gcc, cc or clang) is on the PATH; asked once.
int autocompile_toolchain_available(void);
}
