// State and helpers shared by the SPU's own files (registers, mixing, reverb, sound RAM,
// rings, snapshot). Nothing outside runtime/devices/spu_*.cpp includes this.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "psx_device.h"
#include "spu.h"
#include "spu_shadow.h"

constexpr uint32_t SPU_RAM_BYTES = 0x80000;
constexpr int SPU_VOICES = 24;
constexpr int SPU_ALL_VOICES = 48;  // 24 guest voices, then 24 private ones
constexpr uint32_t SPU_PASS_MAX = 2048;
constexpr uint32_t SPU_CD_RING_FRAMES = 352800;
constexpr uint32_t SPU_OUT_RING_FRAMES = 16384;

// Index into the register file of the register at address a (0x1F801C00..0x1F801DFF).
constexpr int spu_reg(uint32_t a) { return (int)((a & 0x3FF) >> 1); }

enum : int {
    SPU_R_MAIN_VOL_L = spu_reg(0x1D80), SPU_R_MAIN_VOL_R = spu_reg(0x1D82),
    SPU_R_REV_VOL_L = spu_reg(0x1D84), SPU_R_REV_VOL_R = spu_reg(0x1D86),
    SPU_R_KON_LO = spu_reg(0x1D88), SPU_R_KON_HI = spu_reg(0x1D8A),
    SPU_R_KOFF_LO = spu_reg(0x1D8C), SPU_R_KOFF_HI = spu_reg(0x1D8E),
    SPU_R_NOISE_LO = spu_reg(0x1D94), SPU_R_NOISE_HI = spu_reg(0x1D96),
    SPU_R_REV_SEND_LO = spu_reg(0x1D98), SPU_R_REV_SEND_HI = spu_reg(0x1D9A),
    SPU_R_ENDX_LO = spu_reg(0x1D9C), SPU_R_ENDX_HI = spu_reg(0x1D9E),
    SPU_R_REV_BASE = spu_reg(0x1DA2), SPU_R_IRQ_ADDR = spu_reg(0x1DA4),
    SPU_R_TRANSFER_ADDR = spu_reg(0x1DA6), SPU_R_DATA = spu_reg(0x1DA8),
    SPU_R_CNT = spu_reg(0x1DAA), SPU_R_STAT = spu_reg(0x1DAE),
    SPU_R_CD_VOL_L = spu_reg(0x1DB0), SPU_R_CD_VOL_R = spu_reg(0x1DB2),
    SPU_R_CUR_MAIN_L = spu_reg(0x1DB8), SPU_R_CUR_MAIN_R = spu_reg(0x1DBA),
    SPU_R_REVERB = spu_reg(0x1DC0),
};

enum : uint16_t {
    SPU_CNT_ENABLE = 0x8000, SPU_CNT_REV_WRITE = 0x80, SPU_CNT_IRQ = 0x40,
    SPU_CNT_CD_REVERB = 0x04, SPU_CNT_CD = 0x01,
};

enum : uint8_t { SPU_ENV_ATTACK, SPU_ENV_DECAY, SPU_ENV_SUSTAIN, SPU_ENV_RELEASE };

struct SpuSweep {
    int16_t level;
    uint32_t counter;
};

struct SpuVoice {
    int32_t on;
    uint32_t addr;       // next 16-byte block
    uint32_t loop_addr;
    int32_t bank, next_bank;
    int16_t samples[31];  // the previous block's last three samples, then the current block
    int32_t index;        // 0..27; 28 or more decodes the next block first
    int32_t pitch_counter;
    int16_t hist[2];      // newest, older
    uint8_t flags;
    int16_t env_level;
    uint32_t env_counter;
    uint8_t env_phase;
    struct {  // derived from the phase, level and ADSR words; not part of the snapshot
        uint32_t inc;
        int32_t step;
        uint8_t decrease, valid;
    } env_cache;
};

struct SpuState {
    uint16_t regs[256];
    SpuVoice voices[SPU_ALL_VOICES];
    SpuSweep sweep_voice[SPU_ALL_VOICES][2];
    SpuSweep sweep_main[2];
    uint16_t private_regs[SPU_VOICES][8];
    uint8_t private_mode[SPU_VOICES];
    int private_enabled;
    uint32_t endx, kon_latch, koff_latch, key_on_count;
    uint32_t transfer_addr;
    uint8_t irq_flag;
    uint16_t noise_lfsr;
    int32_t noise_timer;
    uint32_t rev_cur;
    uint8_t rev_phase;
    int32_t rev_in_hold[2], rev_out[2];
    uint32_t capture_pos;
};

extern SpuState g_spu;
extern uint8_t g_spu_ram[SPU_RAM_BYTES];

// Volume words: the effective volume (the bookkeeping of a write, the envelope and sweep
// steps are in spu_envelope.h).
inline int16_t spu_volume_of(uint16_t word, const SpuSweep &s) {
    return (word & 0x8000) ? s.level : (int16_t)(uint16_t)(word << 1);
}

// ADPCM: decodes one 16-byte block into 28 samples, moving the history on.
void spu_adpcm_decode(const uint8_t *block, int16_t hist[2], int16_t out[28]);

// Sound-RAM IRQ check of an access of length bytes at a (only while SPUCNT bit 6 is set and
// the flag is clear).
void spu_irq_hit(void);
inline void spu_irq_check(uint32_t a, uint32_t length) {
    if (!(g_spu.regs[SPU_R_CNT] & SPU_CNT_IRQ) || g_spu.irq_flag) return;
    const uint32_t unit = g_spu.regs[SPU_R_IRQ_ADDR];
    if (unit >= ((a >> 3) & 0xFFFF) && unit <= ((a & 0x7FFFF) + length - 1) >> 3) spu_irq_hit();
}
// While deferred, a matching access only notes its sample (1-based position in the pass); the
// mixing loop fires the earliest one when its sample comes in order.
void spu_irq_defer(int on);
uint32_t spu_irq_deferred_sample(void);
void spu_irq_fire(void);
// Capture positions are even, so a sample never straddles the end of sound RAM.
inline void spu_capture_write(uint32_t offset, int16_t value) {
    const uint32_t a = (offset + g_spu.capture_pos) & 0x7FFFE;
    spu_irq_check(a, 2);
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "sound RAM samples are stored in host order");
    std::memcpy(g_spu_ram + a, &value, 2);
}
void spu_transfer_port_write(uint16_t value);

// One reverb step at 22.05 kHz; updates g_spu.rev_out.
void spu_reverb_step(int32_t in_l, int32_t in_r, int write_enable);

// Rings, for the mixing loop and the snapshot.
int spu_cd_ring_pop(int16_t *l, int16_t *r);   // 1 with a frame, else 0 (counts underflow when asked)
void spu_cd_ring_note_underflow(void);
void spu_output_append(const int16_t *frames, uint32_t count);
void spu_rings_reset(void);

// Mixing loop state kept outside SpuState (sample clock and statistics).
void spu_mix_reset(void);
uint64_t spu_clock_phase(void);          // guest cycles since the last rendered sample boundary
void spu_clock_anchor(uint32_t phase);   // anchors the clock phase cycles before now
void spu_note_irq(void);
uint32_t spu_pass_position(void);        // 1-based sample of the running pass, 0 outside passes

// Sample banks of mods (null with length 0 for an empty or invalid bank).
const uint8_t *spu_bank_data(int32_t bank, uint32_t *length);
void spu_banks_reset(void);
// Per frame of the shadow tap, the sum of its active records' contributions (side 0 left,
// 1 right), added in voice order as the records were filled.
const float *spu_shadow_tap_sums(int side);
// Per frame of the tap: the halved main volumes (left, right) and the SPU-enable flag, without
// writing the tap's frames.
const int16_t *spu_shadow_tap_main(void);
const int32_t *spu_shadow_tap_enabled(void);

// The SPU's further sections of the machine-state blob: sound RAM and the CD-audio ring.
enum : uint32_t { PSX_SPU_SNAPSHOT_SECTIONS = 2 };
extern const PsxSnapshotSection g_spu_snapshot_sections[PSX_SPU_SNAPSHOT_SECTIONS];
