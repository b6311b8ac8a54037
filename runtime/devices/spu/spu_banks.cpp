// Sample banks and private voices for mods: host-side ADPCM copies that guest voices may be
// pointed at, and 24 private voices mixed beside the guest's with the same decoder.
#include <cstdlib>
#include <cstring>

#include "audio_trace.h"
#include "spu_internal.h"

namespace {

constexpr int kBanks = 32;
constexpr uint32_t kBankMax = 0x80000;

struct Bank {
    uint8_t *data;
    uint32_t length;
};
Bank sample_banks[kBanks];  // entry 0 stays empty: bank 0 is sound RAM
uint32_t sample_bank_epoch = 1;

bool registered(uint32_t bank) { return bank >= 1 && bank < kBanks && sample_banks[bank].data; }

void set_sweep_from_words(int voice) {
    const uint16_t *r = g_spu.private_regs[voice];
    for (int side = 0; side < 2; side++) {
        SpuSweep &s = g_spu.sweep_voice[SPU_VOICES + voice][side];
        if (!(r[side] & 0x8000)) s.level = (int16_t)(uint16_t)(r[side] << 1);
        s.counter = 0;
    }
}

}  // namespace

const uint8_t *spu_bank_data(int32_t bank, uint32_t *length) {
    if (bank < 1 || bank >= kBanks || !sample_banks[bank].data) {
        *length = 0;
        return nullptr;
    }
    *length = sample_banks[bank].length;
    return sample_banks[bank].data;
}

void spu_banks_reset(void) {
    for (Bank &b : sample_banks) {
        std::free(b.data);
        b = Bank{};
    }
    if (++sample_bank_epoch == 0) sample_bank_epoch = 1;
}

int spu_register_sample_bank(uint32_t bank, const uint8_t *data, uint32_t length) {
    if (bank < 1 || bank >= kBanks || !data || !length || length > kBankMax || length % 16) return 0;
    Bank &b = sample_banks[bank];
    if (b.data) return b.length == length && !std::memcmp(b.data, data, length);
    uint8_t *copy = static_cast<uint8_t *>(std::malloc(length));
    if (!copy) return 0;
    std::memcpy(copy, data, length);
    b.data = copy;
    b.length = length;
    return 1;
}

uint32_t spu_sample_bank_epoch(void) { return sample_bank_epoch; }

int spu_bind_next_voice_bank(uint32_t voice, uint32_t bank) {
    if (voice >= (uint32_t)SPU_VOICES || bank >= kBanks || (bank && !registered(bank))) return 0;
    spu_catch_up();
    g_spu.voices[voice].next_bank = (int32_t)bank;
    return 1;
}

int spu_private_voice_play(uint32_t voice, uint32_t bank, const uint16_t parameters[8], uint32_t mode) {
    if (voice >= (uint32_t)SPU_VOICES || !registered(bank) || !parameters || mode > 3) return 0;
    spu_catch_up();
    g_spu.private_enabled = 1;
    std::memcpy(g_spu.private_regs[voice], parameters, sizeof g_spu.private_regs[voice]);
    g_spu.private_mode[voice] = (uint8_t)mode;
    SpuVoice &v = g_spu.voices[SPU_VOICES + voice];
    v = SpuVoice{};
    v.bank = (int32_t)bank;
    v.on = 1;
    v.env_phase = SPU_ENV_ATTACK;
    v.index = 28;
    v.addr = ((uint32_t)parameters[3] << 3) & 0x7FFF0;
    v.loop_addr = ((uint32_t)parameters[7] << 3) & 0x7FFF0;
    set_sweep_from_words((int)voice);
    g_spu.key_on_count++;
    spu_event_record(1, SPU_VOICES + voice, v.addr);
    return 1;
}

void spu_private_voice_stop(uint32_t mask) {
    spu_catch_up();
    for (int n = 0; n < SPU_VOICES; n++) {
        SpuVoice &v = g_spu.voices[SPU_VOICES + n];
        if (!(mask & (1u << n)) || !v.on) continue;
        spu_event_record(2, (uint32_t)(SPU_VOICES + n), v.addr);
        v.env_phase = SPU_ENV_RELEASE;
        v.env_counter = 0;
        v.env_cache.valid = 0;
    }
}

int spu_private_voice_volume(uint32_t voice, uint16_t left, uint16_t right) {
    if (voice >= (uint32_t)SPU_VOICES) return 0;
    spu_catch_up();
    g_spu.private_regs[voice][0] = left;
    g_spu.private_regs[voice][1] = right;
    set_sweep_from_words((int)voice);
    return 1;
}

uint32_t spu_private_voice_active(void) {
    spu_catch_up();
    uint32_t mask = 0;
    for (int n = 0; n < SPU_VOICES; n++)
        if (g_spu.voices[SPU_VOICES + n].on) mask |= 1u << n;
    return mask;
}
