// What a dispatch must ask beyond the compiled game row it runs: every owner of a hook, trace or
// switch that the dispatcher tests keeps its own bit here while anything of its own is armed, so
// that a dispatch with nothing armed tests one word instead of each of them. Main thread.
#pragma once
#include <cstdint>

extern "C" {
enum : uint32_t {
    PSX_DISPATCH_WATCH_MODS = 1u << 0,       // a mod hook that sees or takes dispatches
    PSX_DISPATCH_WATCH_PARITY = 1u << 1,     // the parity trace may be armed
    PSX_DISPATCH_WATCH_BIOS_HLE = 1u << 2,   // the BIOS high-level hook
    PSX_DISPATCH_WATCH_OVERRIDE = 1u << 3,   // function overrides
    PSX_DISPATCH_WATCH_FNTRACE = 1u << 4,    // a game start awaited, a function trace armed, or its switch unread
    PSX_DISPATCH_WATCH_LOCKSTEP = 1u << 5,   // the per-function lockstep window
    PSX_DISPATCH_WATCH_VSYNC = 1u << 6,      // the VSync-query acceleration is configured
    PSX_DISPATCH_WATCH_SWITCHES = 1u << 7,   // the dirty-RAM dispatch's switches are unread
    PSX_DISPATCH_WATCH_SPAN = 1u << 8,       // an interpreted run span is set
    PSX_DISPATCH_WATCH_PROBES = 1u << 9,     // a probe of interpreted blocks is armed (the trace hook block_probe)
    PSX_DISPATCH_WATCH_FREEZE = 1u << 10,    // the dispatch freeze is armed (interp_watches.h)
    PSX_DISPATCH_WATCH_OVERLAYS = 1u << 11,  // the overlay loader is active (the overlay hooks dispatch and call_native)
    PSX_DISPATCH_WATCH_TEXT = 1u << 12,      // the mods' text hook sees dispatches (the plain trace record calls it)
};
// The bits the plain dispatch serves itself: with no other bit set, a dispatch takes the plain
// steps, whose trace record calls the text hook.
constexpr uint32_t PSX_DISPATCH_WATCH_PLAIN_SERVED = PSX_DISPATCH_WATCH_TEXT;
// Non-zero while any of the bits above is set.
extern uint32_t g_psx_dispatch_watch;
}

inline void psx_dispatch_watch_set(uint32_t bit, bool armed) {
    g_psx_dispatch_watch = armed ? (g_psx_dispatch_watch | bit) : (g_psx_dispatch_watch & ~bit);
}
