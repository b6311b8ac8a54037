// Machine-state digests: CRC-32 fingerprints of the machine's parts from the same device
// snapshots save states use. Peers compare them tick by tick; the self-check compares them
// between a run and its re-run. Main thread only.
#pragma once
#include <cstdint>

struct CPUState;

struct NetplayCoreDigestParts {
    uint32_t cpu, clk, tim, ram, dirty, mod, core;
};

struct NetplaySioDigestParts {
    uint32_t regs, pads, card, pacing, tail;
};


extern "C" {
// A hold over one machine state: while one is open (holds nest), the RAM's digest is taken once
// and serves the core digests after it, until the outermost hold ends, the cycle count moves, the
// devices catch up to the clock or a machine state begins to load. For the work at the end of a
// tick, which writes RAM by none of these but a load.
void netplay_digest_hold_begin(void);
void netplay_digest_hold_end(void);
void netplay_core_digest_parts(const CPUState *cpu, NetplayCoreDigestParts *out);
uint32_t netplay_core_digest(const CPUState *cpu);
uint32_t netplay_cdrom_digest(void);
uint32_t netplay_av_digest(void);
uint32_t netplay_spu_regs_digest(void);
uint32_t netplay_spu_digest(void);
uint32_t netplay_mdec_digest(void);
uint32_t netplay_aux_digest(void);
// The aux digest from the SPU and MDEC digests of this same moment.
uint32_t netplay_aux_digest_of(uint32_t spu, uint32_t mdec);
uint32_t netplay_spad_digest(void);
uint32_t netplay_dma_digest(void);
uint32_t netplay_sio_digest(void);
void netplay_sio_digest_parts(NetplaySioDigestParts *out);
uint32_t netplay_baseline_ext_digest(void);
uint32_t netplay_master_digest(const CPUState *cpu);
}

// Tests only: read PSX_RB_SPU_DIG_REGS_ONLY again at the next SPU digest.
void netplay_digests_test_reset(void);
