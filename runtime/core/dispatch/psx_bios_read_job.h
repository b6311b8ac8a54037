// The OpenBIOS CD sector-read routine at 0x1FC03A78, replaced by a host function: the same
// BIOS calls with the same arguments, the guest registers and stack frame as the routine
// keeps them at every call and at the return, and busy waits that jump guest time to the next
// event the guest could observe. The routine's whole state lives in guest registers, the
// guest stack and pc, so a read can move between this function and the ROM routine (run by
// the interpreter) at any resume point. Emulation thread.
#pragma once
#include <array>
#include <cstdint>

#include "cpu_state.h"
#include "psx_generated.h"

struct OpenBiosReadJobStats {
    uint64_t started;
    uint64_t finished;
    uint64_t failed;        // returned -1
    uint64_t wait_skips;    // waits that jumped to the next event
    uint64_t skipped_cycles;
};

extern "C" {
extern OpenBiosReadJobStats g_psx_openbios_read_jobs;

// One step, chosen by pc & 0x1FFFFFFF (0: the entry). Leaves the next BIOS call (pc 0xA0 or
// 0xB0, ra the resume point), a wait's resume point, or the caller's ra in pc.
void OpenBIOS_func_1FC03A78(CPUState *ctx);
}

// A resume entry: the BIOS call that the routine made returned to resume (KSEG1 address).
template <uint32_t Resume>
void psx_bios_read_job_resume(CPUState *ctx) {
    ctx->pc = Resume;
    OpenBIOS_func_1FC03A78(ctx);
}

// The rows a BIOS table built from the OpenBIOS translation takes for the routine, sorted by
// key: its entry (0x1FC03A78) and a resume entry for every word from 0x1FC03A7C to its last
// resume point 0x1FC03CE4, so each of the translation's resume points is mapped. Points with a
// step of their own run it; the others run the ROM routine in the interpreter from that pc.
constexpr uint32_t PSX_BIOS_READ_JOB_FIRST = 0x1FC03A78u, PSX_BIOS_READ_JOB_LAST = 0x1FC03CE4u;
constexpr uint32_t PSX_BIOS_READ_JOB_ROWS = (PSX_BIOS_READ_JOB_LAST - PSX_BIOS_READ_JOB_FIRST) / 4 + 1;
extern const std::array<PsxBiosDispatchRow, PSX_BIOS_READ_JOB_ROWS> psx_bios_read_job_rows;
