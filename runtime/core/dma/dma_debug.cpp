// DMA diagnostics: the trace ring, the CD-ROM DMA history, the CD-ROM load log and the state
// getter. None of it affects the guest.
#include "dma_internal.h"
#include "psx_demand_zero.h"
#include "psx_machine.h"
#include "psx_memory.h"
#include "psx_trace_facts.h"

namespace {

DmaTraceEntry dma_trace[DMA_TRACE_SIZE];
uint64_t dma_trace_seq = 0;

CdromDmaHistoryEntry cdrom_dma_history[DMA_CDROM_HISTORY_SIZE];
uint64_t cdrom_dma_history_seq = 0;
CdromDmaHistoryEntry cdrom_dma_active_entry;
bool cdrom_dma_history_active = false;

struct CdDmaLogEntry {
    int32_t lba;
    uint32_t dest;
    uint32_t size;   // bytes
};
CdDmaLogEntry cd_dma_log[DMA_CD_LOG_SIZE];
uint32_t cd_dma_log_total = 0;
uint32_t cd_dma_log_head = 0;

}  // namespace

void dma_trace_append(uint32_t kind, int32_t ch, uint32_t words, uint32_t reg_addr, uint32_t value, uint32_t mask,
                      uint32_t dicr_before, uint32_t i_stat_before) {
    DmaTraceEntry &e = dma_trace[dma_trace_seq % DMA_TRACE_SIZE];
    const DmaChannelRegs *c = ch >= 0 ? &g_dma.ch[ch] : nullptr;
    e = DmaTraceEntry{dma_trace_seq, (uint32_t)psx_frame_count(), kind, ch, words, reg_addr, value, mask,
                      c ? c->madr : 0, c ? c->bcr : 0, c ? c->chcr : 0, g_dma.dpcr,
                      dicr_before, dma_dicr_read_form(g_dma.dicr), i_stat_before, i_stat,
                      g_debug_current_func_addr, g_debug_last_store_pc};
    dma_trace_seq++;
}

void dma_cdrom_history_open(uint32_t start, uint32_t words) {
    PsxDeviceDmaUnit cd;
    g_dma_port[3].unit_state(&cd);
    CdromDmaHistoryEntry &e = cdrom_dma_active_entry;
    e = CdromDmaHistoryEntry{};
    e.frame_start = (uint32_t)psx_frame_count();
    e.start_addr = start;
    e.final_addr = start;
    e.requested_words = words;
    e.bcr = g_dma.ch[3].bcr;
    e.chcr = g_dma.ch[3].chcr;
    e.dpcr = g_dma.dpcr;
    e.dicr_start = dma_dicr_read_form(g_dma.dicr);
    e.i_stat_start = i_stat;
    e.func = g_debug_current_func_addr;
    e.pc = g_debug_last_store_pc;
    e.lba = cd.position;
    e.sector_size = cd.size;
    e.sector_read_pos_start = cd.read_pos;
    e.mode = cd.mode;
    e.sector_available_start = cd.available;
    cdrom_dma_history_active = true;
}

void dma_cdrom_history_word(uint32_t word) {
    if (!cdrom_dma_history_active) return;
    CdromDmaHistoryEntry &e = cdrom_dma_active_entry;
    if (e.first_count < 16) e.first_words[e.first_count++] = word;
    if (e.last_count < 16) {
        e.last_words[e.last_count++] = word;
    } else {
        for (int i = 0; i < 15; i++) e.last_words[i] = e.last_words[i + 1];
        e.last_words[15] = word;
    }
    e.moved_words++;
}

void dma_cdrom_history_close(int completed, uint32_t final_addr) {
    if (!cdrom_dma_history_active) return;
    PsxDeviceDmaUnit cd;
    g_dma_port[3].unit_state(&cd);
    CdromDmaHistoryEntry &e = cdrom_dma_active_entry;
    e.frame_end = (uint32_t)psx_frame_count();
    e.final_addr = final_addr;
    e.dicr_end = dma_dicr_read_form(g_dma.dicr);
    e.i_stat_end = i_stat;
    e.sector_read_pos_end = cd.read_pos;
    e.sector_available_end = cd.available;
    e.completed = (uint8_t)(completed ? 1 : 0);
    e.seq = cdrom_dma_history_seq;
    cdrom_dma_history[cdrom_dma_history_seq % DMA_CDROM_HISTORY_SIZE] = e;
    cdrom_dma_history_seq++;
    cdrom_dma_history_active = false;
}

void dma_cd_log_append(int32_t lba, uint32_t dest, uint32_t size) {
    cd_dma_log[cd_dma_log_head] = CdDmaLogEntry{lba, dest, size};
    cd_dma_log_head = (cd_dma_log_head + 1) % DMA_CD_LOG_SIZE;
    cd_dma_log_total++;
}

static void dma_debug_clear_cdrom_history(void);

void dma_debug_reset(void) {
    dma_debug_clear_trace();
    dma_debug_clear_cdrom_history();
    psx_demand_zero(cd_dma_log, sizeof cd_dma_log);
    cd_dma_log_total = 0;
    cd_dma_log_head = 0;
}

// Kept for the debug server's CD-ROM and DMA history dumps.
uint64_t dma_debug_get_trace(const DmaTraceEntry **ring_out) {
    if (ring_out) *ring_out = dma_trace;
    return dma_trace_seq;
}

void dma_debug_clear_trace(void) {
    psx_demand_zero(dma_trace, sizeof dma_trace);
    dma_trace_seq = 0;
}

// Kept for the debug server's CD-ROM and DMA history dumps.
uint64_t dma_debug_get_cdrom_history(const CdromDmaHistoryEntry **ring_out) {
    if (ring_out) *ring_out = cdrom_dma_history;
    return cdrom_dma_history_seq;
}

static void dma_debug_clear_cdrom_history(void) {
    psx_demand_zero(cdrom_dma_history, sizeof cdrom_dma_history);
    cdrom_dma_history_seq = 0;
    cdrom_dma_active_entry = CdromDmaHistoryEntry{};
    cdrom_dma_history_active = false;
}

uint32_t cd_dma_log_get_total(void) { return cd_dma_log_total; }

void cd_dma_log_get_entry(uint32_t seq, int32_t *lba_out, uint32_t *dest_out, uint32_t *size_out) {
    bool kept = seq < cd_dma_log_total && (uint64_t)seq + DMA_CD_LOG_SIZE >= cd_dma_log_total;
    if (!kept) {
        if (lba_out) *lba_out = -1;
        return;
    }
    const CdDmaLogEntry &e = cd_dma_log[seq % DMA_CD_LOG_SIZE];
    if (lba_out) *lba_out = e.lba;
    if (dest_out) *dest_out = e.dest;
    if (size_out) *size_out = e.size;
}

// Kept for the debug server's machine status commands.
DmaDebugState *dma_debug_get_state(DmaDebugState *out) {
    if (!out) return nullptr;
    out->dpcr = g_dma.dpcr;
    out->dicr = dma_dicr_read_form(g_dma.dicr);
    for (uint32_t n = 0; n < DMA_CHANNELS; n++) {
        DmaDebugChannel &d = out->ch[n];
        const DmaChannelRegs &c = g_dma.ch[n];
        d = DmaDebugChannel{c.madr, c.bcr, c.chcr, 0, 0, 0};
        const DmaAsyncTransfer *j = n < 2 ? &g_dma.mdec[n] : n == 3 ? &g_dma.cdrom : nullptr;
        if (j && j->active) {
            d.active = 1;
            d.remaining_words = j->remaining;
            d.cycles_accum = j->credit;
        } else if (n == 2 && g_dma.walk.active) {
            d.active = 1;
            d.remaining_words = g_dma.walk.node_words - g_dma.walk.words_done;
            d.cycles_accum = g_dma.walk.countdown;
        } else {
            d.active = g_dma.delayed[n].active;
            d.remaining_words = g_dma.delayed[n].words;
            d.cycles_accum = g_dma.delayed[n].remaining;
        }
    }
    return out;
}
