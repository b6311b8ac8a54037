// SPU register file: reads, writes and their side effects, key on and key off, reset, and the
// device table entry.
#include <cstring>

#include "audio_trace.h"
#include "psx_demand_zero.h"
#include "psx_snapshot_sections.h"
#include "spu_envelope.h"
#include "spu_internal.h"

namespace {

constexpr uint32_t kIoBase = 0x1F801C00;

// Restarts each voice named in the mask, whether or not it is already sounding. Decoder, pitch and
// envelope state all go back to their start values, so nothing of the previous note carries over.
void key_on(uint32_t mask) {
    for (int n = 0; n < SPU_VOICES; n++) {
        if (!(mask & (1u << n))) continue;
        SpuVoice &v = g_spu.voices[n];
        const uint16_t *r = &g_spu.regs[n * 8];
        v.on = 1;
        v.bank = v.next_bank;
        // A bank chosen through next_bank lasts for one key on; the next one falls back to bank 0
        // unless it is set again.
        v.next_bank = 0;
        std::memset(v.samples, 0, sizeof v.samples);
        v.pitch_counter = 0;
        v.hist[0] = v.hist[1] = 0;
        v.flags = 0;
        v.env_level = 0;
        v.env_counter = 0;
        v.env_phase = SPU_ENV_ATTACK;
        v.env_cache.valid = 0;
        v.index = 28;
        // Start addresses are in 8-byte units but are cut to a 16-byte boundary: 0x0203 gives
        // 0x1018, then 0x1010.
        v.addr = ((uint32_t)r[3] << 3) & 0x7FFF0;
        v.loop_addr = ((uint32_t)r[7] << 3) & 0x7FFF0;
        // The voice's end bit belongs to the previous note and must not be read as the end of this
        // one.
        g_spu.endx &= ~(1u << n);
        g_spu.key_on_count++;
        spu_event_record(1, (uint32_t)n, v.addr);
    }
}

void key_off(uint32_t mask) {
    for (int n = 0; n < SPU_VOICES; n++) {
        SpuVoice &v = g_spu.voices[n];
        // A voice that was not keyed on is skipped, so it gets neither a release phase nor an
        // event record.
        if (!(mask & (1u << n)) || !v.on) continue;
        spu_event_record(2, (uint32_t)n, v.addr);
        // Key off does not clear v.on: the voice stays on and enters release from its current
        // level. The step counter and the cached envelope data belong to the old phase, so both
        // are discarded below.
        v.env_phase = SPU_ENV_RELEASE;
        v.env_counter = 0;
        v.env_cache.valid = 0;
    }
}

// Builds the status from live state instead of a stored register. The low six bits copy the
// control register, and control bit 5 also appears as bit 7. With control 0x0030 and the IRQ flag
// set, the result is 0x30 + 0x40 + 0x80 = 0xF0.
uint16_t status_word(void) {
    const uint16_t cnt = g_spu.regs[SPU_R_CNT];
    uint16_t s = cnt & 0x3F;
    if (g_spu.irq_flag) s |= 0x40;
    if (cnt & 0x20) s |= 0x80;
    // Bit 11 follows bit 9 of the capture position, so it flips each time the position passes a
    // multiple of 0x200.
    if (g_spu.capture_pos & 0x200) s |= 0x800;
    return s;
}

uint16_t current_volume(uint16_t word, const SpuSweep &s) { return (uint16_t)spu_volume_of(word, s); }

// Takes an even byte offset from the I/O base. Registers that the hardware changes are computed
// here from voice, sweep or flag state; the rest return the last value written.
uint16_t read_register(uint32_t off) {
    if (off >= 0x200) {
        if (off >= 0x260) return 0;
        // Four bytes per voice, left then right: offset 0x206 gives voice 1, side 1.
        const int n = (int)((off - 0x200) >> 2), side = (off >> 1) & 1;
        return current_volume(g_spu.regs[n * 8 + side], g_spu.sweep_voice[n][side]);
    }
    const int i = (int)(off >> 1);
    if (i < SPU_VOICES * 8) {
        // Register 6 of a voice reads the running envelope level, so a value written there does
        // not read back.
        if ((i & 7) == 6) return (uint16_t)g_spu.voices[i >> 3].env_level;
        return g_spu.regs[i];
    }
    switch (i) {
    case SPU_R_MAIN_VOL_L:
    case SPU_R_MAIN_VOL_R: {
        const uint16_t w = g_spu.regs[i];
        // Bit 15 selects sweep mode, in which the register reads as the level the sweep has
        // reached. Otherwise the written word comes back unchanged.
        return (w & 0x8000) ? (uint16_t)g_spu.sweep_main[i - SPU_R_MAIN_VOL_L].level : w;
    }
    case SPU_R_ENDX_LO: return (uint16_t)(g_spu.endx & 0xFFFF);
    case SPU_R_ENDX_HI: return (uint16_t)((g_spu.endx >> 16) & 0xFF);
    case SPU_R_STAT: return status_word();
    case SPU_R_CUR_MAIN_L:
    case SPU_R_CUR_MAIN_R: {
        const int side = i - SPU_R_CUR_MAIN_L;
        return current_volume(g_spu.regs[SPU_R_MAIN_VOL_L + side], g_spu.sweep_main[side]);
    }
    default: return g_spu.regs[i];
    }
}

// Runs after spu_write has stored v in regs, so anything reached from here, such as spu_irq_fire
// reading the IRQ address, sees the new value.
void write_side_effect(int i, uint16_t v) {
    if (i < SPU_VOICES * 8) {
        const int n = i >> 3;
        switch (i & 7) {
        case 0:
        case 1: spu_volume_written(v, &g_spu.sweep_voice[n][i & 1]); break;
        case 4:
        // The cached envelope data was derived from these two registers and must be rebuilt.
        case 5: g_spu.voices[n].env_cache.valid = 0; break;
        // Takes effect at once on a sounding voice; key on loads the same field again from the
        // stored register.
        case 7: g_spu.voices[n].loop_addr = ((uint32_t)v << 3) & 0x7FFF0; break;
        default: break;
        }
        return;
    }
    switch (i) {
    case SPU_R_MAIN_VOL_L:
    case SPU_R_MAIN_VOL_R: spu_volume_written(v, &g_spu.sweep_main[i - SPU_R_MAIN_VOL_L]); break;
    case SPU_R_KON_LO:
        // The latch keeps both halves, but only the half being written triggers voices. Keying
        // from the whole latch would restart voices named by an earlier write to the other half.
        g_spu.kon_latch = (g_spu.kon_latch & 0xFFFF0000u) | v;
        key_on(v);
        break;
    case SPU_R_KON_HI:
        g_spu.kon_latch = (g_spu.kon_latch & 0xFFFFu) | (uint32_t)v << 16;
        // The high half has eight valid voice bits: 0x0003 keys on voices 16 and 17. The latch
        // still holds all 16 bits as written.
        key_on((uint32_t)(v & 0xFF) << 16);
        break;
    case SPU_R_KOFF_LO:
        g_spu.koff_latch = (g_spu.koff_latch & 0xFFFF0000u) | v;
        key_off(v);
        break;
    case SPU_R_KOFF_HI:
        g_spu.koff_latch = (g_spu.koff_latch & 0xFFFFu) | (uint32_t)v << 16;
        key_off((uint32_t)(v & 0xFF) << 16);
        break;
    // Writing the base also moves the reverb position to the start of the new work area: 0xE000
    // puts it at 0x70000.
    case SPU_R_REV_BASE: g_spu.rev_cur = ((uint32_t)v << 3) & 0x7FFFF; break;
    // The new IRQ address may name the place where the transfer address already stands, so the
    // match is tested without waiting for a transfer.
    case SPU_R_IRQ_ADDR: spu_irq_check(g_spu.transfer_addr, 2); break;
    case SPU_R_TRANSFER_ADDR:
        g_spu.transfer_addr = ((uint32_t)v << 3) & 0x7FFF8;
        spu_irq_check(g_spu.transfer_addr, 2);
        break;
    case SPU_R_DATA: spu_transfer_port_write(v); break;
    case SPU_R_CNT:
        // Clearing the enable bit acknowledges the interrupt and lets spu_irq_fire raise again.
        // Setting it tests the current transfer address at once, and leaves a flag that is already
        // set alone.
        if (v & SPU_CNT_IRQ) spu_irq_check(g_spu.transfer_addr, 2);
        else g_spu.irq_flag = 0;
        break;
    default: break;
    }
}

// Halfword registers: a word access is two of them; byte accesses are open bus.
uint32_t io_read(uint32_t phys, int width) {
    if (width == 4) return spu_read(phys) | spu_read(phys + 2) << 16;
    if (width == 2) return spu_read(phys);
    return psx_bus_open_read();
}

void io_write(uint32_t phys, uint32_t value, int width) {
    if (width == 4) {
        // The low half goes first, so a word written to the key on pair starts voices 0 to 15
        // before 16 to 23.
        spu_write(phys, value & 0xFFFF);
        spu_write(phys + 2, value >> 16);
    } else if (width == 2) {
        spu_write(phys, value & 0xFFFF);
    } else {
        psx_bus_open_write();
    }
}

int dma_ready(void) { return spu_dma_ready(); }

}  // namespace

uint32_t spu_read(uint32_t address) {
    spu_catch_up();
    // The mask drops the segment bits, so cached and uncached mirrors reach the same register. An
    // address below the base wraps to a huge unsigned offset and fails the range test.
    const uint32_t off = (address & 0x1FFFFFFFu) - kIoBase;
    if (off >= 0x400) return 0;
    return read_register(off & ~1u);
}

void spu_write(uint32_t address, uint32_t value) {
    // Catching up comes before the store, so that time already elapsed is processed with the old
    // register values.
    spu_catch_up();
    const uint32_t off = (address & 0x1FFFFFFFu) - kIoBase;
    // Writes stop at 0x200 while reads go on to 0x25F: the current voice volumes are read-only.
    // The limit also keeps the index below 0x100.
    if (off >= 0x200) return;
    const uint16_t v = (uint16_t)value;
    audio_trace_event(1, address, v);
    const int i = (int)(off >> 1);
    g_spu.regs[i] = v;
    write_side_effect(i, v);
}

uint16_t spu_ctrl_read(void) { return g_spu.regs[SPU_R_CNT]; }

static void spu_init(void) {
    spu_banks_reset();
    psx_demand_zero(g_spu_ram, sizeof g_spu_ram);
    std::memset(&g_spu, 0, sizeof g_spu);
    // The rings live outside g_spu, so the memset above does not reach them.
    spu_rings_reset();
    spu_mix_reset();
    spu_shadow_reset();
}

namespace {
// The sound path's trace sees every DMA block (8 into sound RAM, 11 out of it).
void note_dma_block(int to_device, uint32_t start, uint32_t words) { audio_trace_event(to_device ? 8 : 11, words, start); }
}  // namespace

// With no cycle callbacks, the device does no work on a schedule; register and DMA accesses pull
// it forward through spu_catch_up, and the snapshot code gets the same function as its settle
// step. Channel 4 moves single words in both directions.
extern "C" const PsxDevice g_spu_device = {
    .name = "spu", .reset = spu_init, .io_base = kIoBase, .io_size = 0x400, .io_read = io_read, .io_write = io_write,
    .cycles_to_event = nullptr, .cycles_to_irq = nullptr, .cycles_to_observable = nullptr, .advance = nullptr,
    .dma = {{.channel = 4, .to_device_ready = dma_ready, .to_device_word = spu_dma_write, .to_device_words = nullptr,
             .from_device_ready = dma_ready, .from_device_word = spu_dma_read, .unit_words = nullptr,
             .to_device_source = nullptr, .unit_position = nullptr, .transfer_start = nullptr, .transfer_end = nullptr,
             .block_moved = note_dma_block},
            {.channel = -1, .to_device_ready = nullptr, .to_device_word = nullptr, .to_device_words = nullptr,
             .from_device_ready = nullptr, .from_device_word = nullptr, .unit_words = nullptr,
             .to_device_source = nullptr, .unit_position = nullptr, .transfer_start = nullptr, .transfer_end = nullptr}},
    .snapshot = {.size = spu_device_snapshot_size, .write = spu_device_snapshot_write, .validate = spu_snapshot_validate,
                 .read = spu_device_snapshot_read, .settle = spu_catch_up},
    .section_id = BS_SPU, .sections = g_spu_snapshot_sections, .section_count = PSX_SPU_SNAPSHOT_SECTIONS,
};
