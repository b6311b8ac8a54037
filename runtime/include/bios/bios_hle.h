// BIOS call emulation, the one-time boot skip and the ring of recent BIOS calls.
//
// One hook (g_psx_bios_hle_hook, psx_bios_dispatch.h) sees every dispatched physical
// address. With call emulation on, six event calls of the B0 table (OpenEvent, CloseEvent,
// DeliverEvent, TestEvent, EnableEvent, DisableEvent) are answered here on the kernel's own
// event control blocks in guest RAM (table address at 0x120, size in bytes at 0x124, 28-byte
// blocks), with a fixed cycle charge; every other call goes on to the BIOS code. With the
// boot skip on, the first call of the image's shell entry returns 0 at once. Both need the
// active image to name what they rely on (psx_bios_image: deliver_event_ret,
// shell_entry_phys). Main thread.
#pragma once
#include <cstdint>

struct CPUState;

enum : uint32_t {
    PSX_HLE_RING_SIZE = 16384,
    PSX_HLE_ECB_SIZE = 28,
    PSX_HLE_ECB_MAX = 4096,
    PSX_HLE_EVENT_HANDLE = 0xF1000000u,
    // Event control block status and mode words.
    PSX_ECB_FREE = 0,
    PSX_ECB_DISABLED = 0x1000,
    PSX_ECB_ENABLED = 0x2000,
    PSX_ECB_READY = 0x4000,
    PSX_ECB_MODE_CALL = 0x1000,
    PSX_ECB_MODE_READY = 0x2000,
};

enum : uint8_t { PSX_HLE_ROUTE_PASSED = 0, PSX_HLE_ROUTE_ANSWERED = 1, PSX_HLE_ROUTE_SHELL_SKIP = 2 };

// One ring entry; identical calls in a row fold into one (repeat counts them).
struct PsxHleCall {
    uint64_t seq;
    uint64_t cycle;        // guest cycle of the first occurrence
    uint64_t cycle_last;   // and of the latest repeat
    uint32_t vec;          // 0xA0, 0xB0, 0xC0, or the shell entry for a skip
    uint32_t fn;           // t1; 0 for a shell skip
    uint32_t a0, a1, a2, a3;
    uint32_t ra;
    uint32_t v0;           // result given; 0 when not answered
    uint32_t repeat;       // from 1
    uint32_t tcb;          // the kernel's current-thread word at the call
    uint8_t route;         // PSX_HLE_ROUTE_*
    uint8_t exc;           // 1 inside an exception handler
};

extern "C" {

// Sets both shortcuts (each only when the active image supports it), clears the shell-skip
// latch and installs the hook when either is on (removes it otherwise).
void psx_bios_hle_configure(int call_hle, int boot_skip);
int psx_bios_hle_enabled(void);
int psx_bios_hle_boot_skip_enabled(void);
// Boot skip on and the game not started yet: frame pacing may run unthrottled.
int psx_bios_hle_boot_turbo_active(void);
// "HLE (LLE fallback)" while call emulation is on, else "LLE (recompiled BIOS)"; with
// "interpreted" in both when the active back end runs its ROM in the fallback interpreter.
const char *psx_bios_hle_backend_name(void);

// The hook: nonzero when the call at phys was answered (the dispatcher goes on at ra).
int bios_hle_dispatch(CPUState *cpu, uint32_t phys);

// Number of entries ever written, and entry n (null when not written yet or overwritten).
uint64_t psx_hle_ring_seq(void);
const PsxHleCall *psx_hle_ring_entry(uint64_t n);

}  // extern "C"

// Tests only: empties the ring.
void psx_hle_ring_reset(void);
