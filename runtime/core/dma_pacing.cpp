// Guest-time DMA jobs: MDEC in and out (32-word bursts) and CD-ROM (one word per cycle while
// sector data is ready), plus host loads that land in RAM as CD-ROM DMA.
#include "dma_internal.h"
#include "psx_core_hooks.h"
#include "psx_loadstore.h"
#include "psx_memory.h"
#include "psx_native_guard.h"
#include "psx_store_slow.h"

namespace {

inline uint32_t min_u32(uint32_t a, uint32_t b) { return a < b ? a : b; }

void finish_mdec(uint32_t n, uint32_t address) {
    uint32_t words = g_dma.mdec[n].words;
    g_dma_port[n].transfer_end(address, words);
    g_dma.mdec[n] = DmaAsyncTransfer{};
    g_dma.delayed[n] = DmaDelayedCompletion{};
    dma_complete_transfer(n);
}

// Bytes of a job of `words` words from RAM offset start, cut at the end of RAM.
inline uint32_t job_bytes(uint32_t words, uint32_t start) {
    uint64_t b = (uint64_t)words * 4, left = start < g_psx_ram_size ? g_psx_ram_size - start : 0;
    return (uint32_t)(b < left ? b : left);
}

// The overlay capture's view of a DMA load into RAM (offsets).
inline void capture_before(uint32_t address, uint32_t length) {
    if (g_psx_hooks.overlays.before_dma) g_psx_hooks.overlays.before_dma(address, length);
}
inline void capture_after(uint32_t address, uint32_t length, const uint8_t *bytes) {
    if (g_psx_hooks.overlays.after_dma) g_psx_hooks.overlays.after_dma(address, length, bytes);
}

inline int mdec_ready(uint32_t n) { return n == 0 ? g_dma_port[0].to_device_ready() : g_dma_port[1].from_device_ready(); }

}  // namespace

void dma_advance_mdec_channel(uint32_t n, uint32_t cycles) {
    DmaAsyncTransfer &j = g_dma.mdec[n];
    DmaChannelRegs &c = g_dma.ch[n];
    if (!j.active || !(c.chcr & DMA_CHCR_START) || !dma_chan_enabled(n)) return;
    bool from_ram = c.chcr & DMA_CHCR_FROM_RAM;
    if (n == 0 ? !from_ram : from_ram) {
        finish_mdec(n, dma_ram_start(c.madr));
        return;
    }
    if (!mdec_ready(n)) return;
    const uint32_t cost = n == 0 ? 1 : 14;
    uint32_t affordable;
    if ((uint64_t)j.credit + cycles > 0xFFFFFFFFu) {
        j.credit = 0xFFFFFFFFu;
        affordable = n == 0 ? 0xFFFFFFFFu : 0x12492492u;
    } else {
        j.credit += cycles;
        affordable = j.credit / cost;
    }
    if (affordable < min_u32(j.remaining, 32)) return;

    uint32_t addr = dma_ram_start(c.madr), moved = 0;
    int32_t step = dma_step_of(c.chcr);
    while (affordable && j.remaining && mdec_ready(n)) {
        uint32_t took = 1;
        if (n == 1) {
            dma_set_context(1, addr);
            psx_write_word(addr, g_dma_port[1].from_device_word());
            g_dma_ctx.madr = addr;
        } else if (step > 0 && g_dma_port[0].to_device_words) {
            uint32_t count = min_u32(min_u32(j.remaining, affordable), (g_psx_ram_size - addr) / 4);
            took = g_dma_port[0].to_device_words(g_psx_ram + addr, count);
            if (!took) break;
        } else {
            g_dma_port[0].to_device_word(psx_read_word(addr));
        }
        addr = dma_ram_next(addr, step * (int32_t)took);
        moved += took;
        j.remaining -= took;
        affordable -= took;
    }
    if (!moved) return;
    uint64_t spent = (uint64_t)cost * moved;
    j.credit = spent >= j.credit ? 0 : j.credit - (uint32_t)spent;
    c.madr = addr;
    if (!j.remaining) finish_mdec(n, addr);
}

void dma_advance_cdrom(uint32_t cycles) {
    DmaAsyncTransfer &j = g_dma.cdrom;
    DmaChannelRegs &c = g_dma.ch[3];
    if (!j.active || !(c.chcr & DMA_CHCR_START) || (c.chcr & DMA_CHCR_FROM_RAM) || !dma_chan_enabled(3)) return;
    if (!g_dma_port[3].from_device_ready()) return;
    j.credit = (uint64_t)j.credit + cycles > 0xFFFFFFFFu ? 0xFFFFFFFFu : j.credit + cycles;
    uint32_t addr = dma_ram_start(c.madr);
    dma_set_context(3, addr);
    if (j.remaining == j.words && dma_outside_no_log(j.start))
        capture_before(j.start, job_bytes(j.words, j.start));
    int32_t step = dma_step_of(c.chcr);
    uint32_t moved = 0;
    while (moved < j.credit && j.remaining) {
        if (moved && !g_dma_port[3].from_device_ready()) break;
        uint32_t w = g_dma_port[3].from_device_word();
        psx_write_word(addr, w);
        g_dma_ctx.madr = addr;
        dma_cdrom_history_word(w);
        dirty_ram_mark_executable_range(addr, 4);
        addr = dma_ram_next(addr, step);
        moved++;
        j.remaining--;
    }
    j.credit -= moved;
    c.madr = addr;
    if (j.remaining) return;
    dma_cdrom_history_close(1, addr);
    if (!(c.chcr & DMA_CHCR_STEP_BACK) && j.words && dma_outside_no_log(j.start)) {
        uint32_t size = job_bytes(j.words, j.start);
        int32_t lba = g_dma_port[3].unit_position();
        if (lba >= 0) dma_cd_log_append(lba, j.start, size);
        capture_after(j.start, size, g_psx_ram + j.start);
    }
    j = DmaAsyncTransfer{};
    g_dma.delayed[3] = DmaDelayedCompletion{};
    dma_complete_transfer(3);
}

int dma_host_cdrom_write(uint32_t address, const uint32_t *words, uint32_t byte_length, int32_t lba) {
    if ((address & 3) || (byte_length & 3) || (!words && byte_length)) return 0;
    uint32_t off = address & g_psx_ram_mask & 0x7FFFFCu;
    if ((uint64_t)off + byte_length > g_psx_ram_size) return 0;
    if (!byte_length) return 1;
    uint32_t ch = g_dma_ctx.ch, madr = g_dma_ctx.madr, bcr = g_dma_ctx.bcr;
    g_dma_ctx.ch = 3;
    g_dma_ctx.bcr = byte_length / 4;
    psx_set_dma_exec_depth(g_dma_exec_depth + 1);
    bool logged = dma_outside_no_log(off);
    if (logged) capture_before(off, byte_length);
    for (uint32_t i = 0; i < byte_length / 4; i++) {
        psx_write_word(off + 4 * i, words[i]);
        g_dma_ctx.madr = off + 4 * i;
    }
    dirty_ram_mark_executable_range(off, byte_length);
    if (logged) {
        if (lba >= 0) dma_cd_log_append(lba, off, byte_length);
        capture_after(off, byte_length, g_psx_ram + off);
    }
    psx_set_dma_exec_depth(g_dma_exec_depth - 1);
    g_dma_ctx.ch = ch;
    g_dma_ctx.madr = madr;
    g_dma_ctx.bcr = bcr;
    return 1;
}
