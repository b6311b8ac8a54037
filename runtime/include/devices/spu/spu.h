// Sound processing unit: 16-bit registers 0x1F801C00-0x1F801FFF, 24 voices playing ADPCM from
// 512 KiB of sound RAM, reverb, the CD-audio input ring and the output ring. Rendering is lazy:
// every entry point below that observes or changes the SPU first renders up to the current
// guest cycle (one stereo sample per 768 cycles).
#pragma once
#include <cstddef>
#include <cstdint>

#include "audio_trace.h"  // the SPU's neighbours note their audio events there
#include "psx_device.h"

extern "C" {

extern const PsxDevice g_spu_device;
// The SPU's sample event (the mid-frame audio pump on sample boundaries) as a device entry.
extern const PsxDevice g_spu_sample_device;
uint32_t psx_spu_sample_event_cycles_to_next(void);
void psx_spu_sample_event_service(void);

uint32_t spu_read(uint32_t address);               // one 16-bit register
void spu_write(uint32_t address, uint32_t value);  // low 16 bits of value
uint16_t spu_ctrl_read(void);                      // SPUCNT, without catching up
void spu_catch_up(void);

// Sound RAM and DMA channel 4: one word into / out of sound RAM at the transfer address.
void spu_dma_write(uint32_t word);
uint32_t spu_dma_read(void);
int spu_dma_ready(void);
uint8_t *spu_get_ram_ptr(void);
uint32_t spu_get_ram_bytes(void);
size_t spu_ram_peek(uint32_t offset, void *destination, size_t length);

// CD-audio input ring (44.1 kHz interleaved stereo frames from the CD-ROM controller).
void spu_cd_audio_push(const int16_t *frames, int count);
void spu_cd_audio_reset(void);
// An observer that sees every push (psxrun --cd-audio); null removes it.
typedef void (*SpuCdAudioObserver)(const int16_t *frames, int count);
void spu_set_cd_audio_observer(SpuCdAudioObserver fn);
uint32_t spu_cd_snapshot_bytes(void);
void spu_cd_snapshot_write(uint8_t *buffer);
int spu_cd_snapshot_read(const uint8_t *buffer, uint32_t size);
// Ring counters: frames accepted, lost to overflow, and wanted while empty.
uint64_t spu_cd_push_frames(void);
uint64_t spu_cd_overflow_frames(void);
uint64_t spu_cd_underflow_frames(void);
uint32_t spu_cd_frames_held(void);

// Output ring, drained by the host audio pump.
uint32_t spu_output_available(void);
uint32_t spu_output_pop(int16_t *buffer, uint32_t max);
void spu_output_drop(uint32_t n);
void spu_output_flush(void);
uint64_t spu_output_overflow_drops(void);

// Hooks: the gate suppresses the output of (first sample cycle, count) when it answers
// nonzero; the overlay may change mixed frames in place. Null removes either.
typedef int (*SpuOutputGate)(uint64_t first_sample_cycle, uint64_t count);
typedef void (*SpuPcmOverlay)(int16_t *frames, uint32_t count);
void spu_set_output_gate(SpuOutputGate fn);
void spu_set_pcm_overlay(SpuPcmOverlay fn);

// Mods' sample banks (1..31, at most 0x80000 bytes, a multiple of 16; a bank keeps its first
// content) and private voices 0..23 mixed beside the guest's. 1 on success, 0 on refusal
// (nothing changed). Banks are not part of snapshots; spu_init discards them and bumps the epoch.
int spu_register_sample_bank(uint32_t bank, const uint8_t *data, uint32_t length);
uint32_t spu_sample_bank_epoch(void);
int spu_bind_next_voice_bank(uint32_t voice, uint32_t bank);  // 0 = sound RAM at the next key-on
// parameters: volume left, right, pitch, start / 8, ADSR low, high, (level), repeat / 8;
// mode bit 0 noise, bit 1 reverb send.
int spu_private_voice_play(uint32_t voice, uint32_t bank, const uint16_t parameters[8], uint32_t mode);
void spu_private_voice_stop(uint32_t mask);
int spu_private_voice_volume(uint32_t voice, uint16_t left, uint16_t right);
uint32_t spu_private_voice_active(void);

// Statistics of the mix.
struct SpuMixStats {
    uint64_t render_frames;    // frames rendered since spu_init
    uint64_t nonzero_frames;   // frames with either side nonzero
    uint32_t last_peak, peak;  // largest magnitude of the last pass, and overall
    uint32_t key_on_count;
    uint64_t last_irq_frame;   // render_frames when the SPU IRQ last fired (counting that frame)
};
void spu_mix_stats(SpuMixStats *out);

// Diagnostics for the debug server: copies of the state as last rendered (no catching up).
// Bytes not named are 0; a null pointer is ignored.
struct SpuDebugInfo {
    uint32_t ctrl;           // SPUCNT
    uint32_t active_mask;    // guest voices that are on
    int16_t main_l, main_r;  // effective main volumes, halved
    uint16_t cd_vol_l, cd_vol_r;
    uint32_t key_on_count;
    uint64_t render_frames, nonzero_frames;
    uint32_t last_peak, peak;
    uint32_t cd_frames;  // frames held in the CD ring
    uint64_t cd_push_frames, cd_overflow_frames, cd_underflow_frames;
};
struct SpuGlobalState {
    uint16_t ctrl, main_vol_l, main_vol_r;  // registers
    uint32_t kon, koff;                     // latches, low 24 bits
    uint32_t pmon, non, eon;                // both halves
    uint32_t endx, active_mask;
    uint16_t irq_flag, reverb_on;  // reverb_on: SPUCNT bit 7
    uint32_t irq_addr, reverb_base;  // byte addresses
    uint32_t reverb_cur, capture_pos;
    uint16_t noise_lfsr;
    uint32_t sweep_l_mask, sweep_r_mask;  // guest voices whose volume registers sweep
    uint32_t sweep_main;                  // bit 0 left, bit 1 right
};
struct SpuVoiceState {  // 40 bytes
    int32_t on;
    uint16_t vol_l, vol_r, pitch, start, adsr_lo, adsr_hi, repeat;  // registers
    uint32_t cur_addr, loop_addr;
    uint8_t flags;         // of the current block
    uint8_t sample_index;  // low 8 bits
    uint16_t pitch_counter;  // low 16 bits
    int16_t env_level;
    uint8_t env_phase;
    int16_t vol_cur_l, vol_cur_r;  // effective volumes
};
static_assert(sizeof(SpuVoiceState) == 40, "the voice record is 40 bytes");
void spu_debug_info(SpuDebugInfo *out);
void spu_get_global_state(SpuGlobalState *out);
void spu_get_voice_state(uint32_t voice, SpuVoiceState *out);  // guest voices 0..23, else zeroed

// Snapshot section: 3312 / 3316 bytes, or 6456 / 6460 with the private voices.
size_t spu_snapshot_bytes(void);
int spu_snapshot_len_ok(size_t size);
int spu_snapshot_write(uint8_t *buffer);
int spu_snapshot_validate(const uint8_t *buffer, size_t size, char *err, size_t err_size);
int spu_snapshot_read(const uint8_t *buffer, size_t size);
void spu_snapshot_part_digests(uint32_t out[3]);
// The device table's snapshot quartet (the same section, sized by the caller).
size_t spu_device_snapshot_size(void);
int spu_device_snapshot_write(uint8_t *out, size_t size);
int spu_device_snapshot_read(const uint8_t *in, size_t size, char *err, size_t err_size);
}
