// Copies of the SPU's state into the fixed records the debug server reads.
#include <cstring>

#include "spu_internal.h"

namespace {

uint32_t voices_on(void) {
    uint32_t mask = 0;
    for (int n = 0; n < SPU_VOICES; n++) mask |= (g_spu.voices[n].on ? 1u : 0u) << n;
    return mask;
}

uint32_t pair(int lo) { return g_spu.regs[lo] | (uint32_t)g_spu.regs[lo + 1] << 16; }

}  // namespace

void spu_debug_info(SpuDebugInfo *out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    SpuMixStats stats;
    spu_mix_stats(&stats);
    out->ctrl = g_spu.regs[SPU_R_CNT];
    out->active_mask = voices_on();
    out->main_l = (int16_t)(spu_volume_of(g_spu.regs[SPU_R_MAIN_VOL_L], g_spu.sweep_main[0]) / 2);
    out->main_r = (int16_t)(spu_volume_of(g_spu.regs[SPU_R_MAIN_VOL_R], g_spu.sweep_main[1]) / 2);
    out->cd_vol_l = g_spu.regs[SPU_R_CD_VOL_L];
    out->cd_vol_r = g_spu.regs[SPU_R_CD_VOL_R];
    out->key_on_count = stats.key_on_count;
    out->render_frames = stats.render_frames;
    out->nonzero_frames = stats.nonzero_frames;
    out->last_peak = stats.last_peak;
    out->peak = stats.peak;
    out->cd_frames = spu_cd_frames_held();
    out->cd_push_frames = spu_cd_push_frames();
    out->cd_overflow_frames = spu_cd_overflow_frames();
    out->cd_underflow_frames = spu_cd_underflow_frames();
}

void spu_get_global_state(SpuGlobalState *out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    const uint16_t cnt = g_spu.regs[SPU_R_CNT];
    out->ctrl = cnt;
    out->main_vol_l = g_spu.regs[SPU_R_MAIN_VOL_L];
    out->main_vol_r = g_spu.regs[SPU_R_MAIN_VOL_R];
    out->kon = g_spu.kon_latch & 0xFFFFFF;
    out->koff = g_spu.koff_latch & 0xFFFFFF;
    out->pmon = pair(spu_reg(0x1D90));
    out->non = pair(SPU_R_NOISE_LO);
    out->eon = pair(SPU_R_REV_SEND_LO);
    out->endx = g_spu.endx & 0xFFFFFF;
    out->active_mask = voices_on();
    out->irq_flag = g_spu.irq_flag;
    out->reverb_on = (cnt & SPU_CNT_REV_WRITE) ? 1 : 0;
    out->irq_addr = (uint32_t)g_spu.regs[SPU_R_IRQ_ADDR] * 8;
    out->reverb_base = (uint32_t)g_spu.regs[SPU_R_REV_BASE] * 8;
    out->reverb_cur = g_spu.rev_cur;
    out->capture_pos = g_spu.capture_pos;
    out->noise_lfsr = g_spu.noise_lfsr;
    for (int n = 0; n < SPU_VOICES; n++) {
        out->sweep_l_mask |= (g_spu.regs[n * 8] >> 15 & 1u) << n;
        out->sweep_r_mask |= (g_spu.regs[n * 8 + 1] >> 15 & 1u) << n;
    }
    out->sweep_main = (g_spu.regs[SPU_R_MAIN_VOL_L] >> 15 & 1u) | (g_spu.regs[SPU_R_MAIN_VOL_R] >> 15 & 1u) << 1;
}

void spu_get_voice_state(uint32_t voice, SpuVoiceState *out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    if (voice >= (uint32_t)SPU_VOICES) return;
    const SpuVoice &v = g_spu.voices[voice];
    const uint16_t *r = &g_spu.regs[voice * 8];
    out->on = v.on;
    out->vol_l = r[0];
    out->vol_r = r[1];
    out->pitch = r[2];
    out->start = r[3];
    out->adsr_lo = r[4];
    out->adsr_hi = r[5];
    out->repeat = r[7];
    out->cur_addr = v.addr;
    out->loop_addr = v.loop_addr;
    out->flags = v.flags;
    out->sample_index = (uint8_t)v.index;
    out->pitch_counter = (uint16_t)v.pitch_counter;
    out->env_level = v.env_level;
    out->env_phase = v.env_phase;
    out->vol_cur_l = spu_volume_of(r[0], g_spu.sweep_voice[voice][0]);
    out->vol_cur_r = spu_volume_of(r[1], g_spu.sweep_voice[voice][1]);
}
