// Ordered observer lists: the points of the machine's run where the core tells the layers above
// it that something happened (a safe point, a VBlank, a reset, a CPU context bound, the game's
// entry reached). A layer registers its callbacks when the session starts (its install
// function); the core calls each list front to back in registration order. Fixed capacity, no
// allocation; main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

struct CPUState;

extern "C" {

enum PsxObserverList {
    // The safe point's maintenance polls (cpu, resume pc): save states, netplay snapshots,
    // self-check, rewind. Run at the safe point's polling cadence and on every full check.
    PSX_OBSERVE_SAFE_POINT,
    // Host-service polls (null, 0): run after the maintenance polls, and at the cadence of
    // long interpreted runs and full checks that do not run the maintenance polls.
    PSX_OBSERVE_SERVICE,
    // Each VBlank (null, 0), after the frame counter advanced and the devices' VBlank hooks ran.
    PSX_OBSERVE_FRAME,
    // Machine reset (null, 0), after the device table's resets and the core's own state.
    PSX_OBSERVE_RESET,
    // A start bound its CPU context (cpu, 0), after the core set it up.
    PSX_OBSERVE_CPU_BOUND,
    // The game's entry was reached (cpu, the entry's address; the context's pc when the start is
    // marked by hand), once per session.
    PSX_OBSERVE_GAME_START,
    PSX_OBSERVE_LIST_COUNT
};

enum { PSX_OBSERVERS_MAX = 16 };

// Registration results (0 = registered).
enum {
    PSX_OBSERVE_OK = 0,
    PSX_OBSERVE_FULL = 1,
    PSX_OBSERVE_BAD_ARGUMENT = 2,
    PSX_OBSERVE_DUPLICATE = 3,   // the callback or the name is in the list already
};

typedef void (*PsxObserverFn)(CPUState *cpu, uint32_t pc);

// Adds fn under name at the end of the list, or just before the entry named before when that
// entry is registered (a higher layer whose call comes between two of a lower one's).
int psx_observer_add(PsxObserverList list, const char *name, PsxObserverFn fn, const char *before);
// Takes fn out of the list (0), or 2 when it is not registered.
int psx_observer_remove(PsxObserverList list, PsxObserverFn fn);
size_t psx_observer_count(PsxObserverList list);
// The name of the entry at index, or null past the end.
const char *psx_observer_name(PsxObserverList list, size_t index);

// Calls every entry of the list in order.
void psx_observers_run(PsxObserverList list, CPUState *cpu, uint32_t pc);

}  // extern "C"
