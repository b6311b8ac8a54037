// CD-ROM drive diagnostics: the register/event trace, the command and sector histories, the
// state record, the last-sector copy, the movie and load queries and the netplay CD-bisect lines.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cdrom_internal.h"
#include "psx_clock.h"
#include "psx_demand_zero.h"
#include "psx_irq.h"
#include "psx_machine.h"
#include "psx_memory.h"
#include "psx_netplay_facts.h"
#include "psx_trace_facts.h"

namespace cdrom {
namespace {

// Rings are allocated on their first entry (calloc: demand-zero pages).
CdromTraceEntry *s_trace;
uint64_t s_trace_seq;
CdromCommandRecord *s_commands;
uint64_t s_command_seq;
CdromSectorRecord *s_sectors;
uint64_t s_sector_seq;
CdromOverwriteRecord s_overwrite;

template <typename T>
T *ring(T *&p, size_t n) {
    if (!p) p = (T *)calloc(n, sizeof(T));
    return p;
}

int32_t pending_due_in() {
    const State &c = g_cd;
    if (!c.pending.active || c.pending.due <= now()) return 0;
    uint64_t d = c.pending.due - now();
    return d > 0x7FFFFFFF ? 0x7FFFFFFF : (int32_t)d;
}

void hex_list(char *out, size_t size, const uint8_t *b, int n) {
    if (n <= 0 || !b) {
        snprintf(out, size, "-");
        return;
    }
    size_t at = 0;
    out[0] = 0;
    for (int i = 0; i < n && at + 4 < size; i++) at += (size_t)snprintf(out + at, size - at, i ? ",%02x" : "%02x", b[i]);
}

}  // namespace

void trace(char kind, uint32_t arg, uint32_t value, uint8_t extra) {
    CdromTraceEntry *r = ring(s_trace, CDROM_TRACE_SIZE);
    if (!r) return;
    const State &c = g_cd;
    const uint64_t seq = s_trace_seq++;
    CdromTraceEntry &e = r[seq & (CDROM_TRACE_SIZE - 1)];
    e.seq = seq;
    e.arg = arg;
    e.value = value;
    e.func = g_debug_current_func_addr;
    e.store_pc = g_debug_last_store_pc;
    e.frame = (uint32_t)psx_frame_count();
    e.i_stat = i_stat;
    e.kind = (uint8_t)kind;
    e.extra = extra;
    e.index_reg = c.index_reg;
    e.stat_reg = c.stat_reg;
    e.irq_enable = c.irq_enable;
    e.irq_flag = c.irq_flag;
    e.param_count = (uint8_t)c.param_count;
    e.response_read = (uint8_t)c.response_read;
    e.response_count = (uint8_t)c.response_count;
    e.fifo_has_unread = (uint8_t)fifo_has_unread();
    e.request_reg = c.request_reg;
    e.mode_reg = c.mode_reg;
    e.pending_cmd = c.pending.cmd;
    e.pending_active = (uint8_t)c.pending.active;
    e.reading = (uint8_t)c.reading;
    e.read_cmd = c.read_cmd;
    e.fifo_pos = c.fifo.taken;
    e.fifo_size = c.fifo.size;
    e.pending_due_in = c.pending.active ? pending_due_in() : 0;
    e.read_delay = c.read_delay;
}

void trace_access(char kind, uint32_t address, uint32_t value) { trace(kind, address, value, 1); }

void note_irq_overwrite(uint8_t prev, uint8_t next) {
    const uint32_t frame = (uint32_t)psx_frame_count();
    if (!s_overwrite.count++) {
        s_overwrite.first_prev = prev;
        s_overwrite.first_new = next;
        s_overwrite.first_frame = frame;
    }
    s_overwrite.last_prev = prev;
    s_overwrite.last_new = next;
    s_overwrite.last_frame = frame;
}

void diag_reset() {
    s_overwrite = CdromOverwriteRecord{};
    cdrom_debug_clear_trace();
    cdrom_debug_clear_command_history();
    cdrom_debug_clear_sector_history();
}

void record_command_history(char kind, uint8_t cmd, const uint8_t *params, int count) {
    CdromCommandRecord *r = ring(s_commands, CDROM_COMMAND_HISTORY_SIZE);
    if (!r) return;
    const State &c = g_cd;
    const uint64_t seq = s_command_seq++;
    CdromCommandRecord &e = r[seq % CDROM_COMMAND_HISTORY_SIZE];
    e = CdromCommandRecord{};
    e.seq = seq;
    e.cycle = now();
    e.frame = (uint32_t)psx_frame_count();
    e.func = g_debug_current_func_addr;
    e.store_pc = g_debug_last_store_pc;
    e.i_stat = i_stat;
    e.kind = (uint8_t)kind;
    e.cmd = cmd;
    const int n = count < 0 ? 0 : count > 16 ? 16 : count;
    e.param_count = (uint8_t)n;
    if (params && n) std::memcpy(e.params, params, (size_t)n);
    e.stat_reg = c.stat_reg;
    e.request_reg = c.request_reg;
    e.irq_enable = c.irq_enable;
    e.irq_flag = c.irq_flag;
    e.mode_reg = c.mode_reg;
    e.seek_min = c.seek_min;
    e.seek_sec = c.seek_sec;
    e.seek_sect = c.seek_sect;
    e.read_min = (uint8_t)c.read_min;
    e.read_sec = (uint8_t)c.read_sec;
    e.read_sect = (uint8_t)c.read_sect;
    e.read_cmd = c.read_cmd;
    e.reading = (uint8_t)c.reading;
    e.pending_cmd = c.pending.cmd;
    e.pending_active = (uint8_t)c.pending.active;
    e.queued_cmd = c.queued.cmd;
    e.queued_valid = (uint8_t)c.queued.valid;
    const int rn = c.response_count < 0 ? 0 : c.response_count > 16 ? 16 : c.response_count;
    e.response_count = (uint8_t)rn;
    std::memcpy(e.response, c.response_fifo, (size_t)rn);
}

void record_sector_history(int32_t lba, int32_t length, const uint8_t *data, int delivered, int xa, int skipped) {
    CdromSectorRecord *r = ring(s_sectors, CDROM_SECTOR_HISTORY_SIZE);
    if (!r) return;
    const State &c = g_cd;
    const uint64_t seq = s_sector_seq++;
    CdromSectorRecord &e = r[seq % CDROM_SECTOR_HISTORY_SIZE];
    e = CdromSectorRecord{};
    e.seq = seq;
    e.lba = lba;
    e.length = length;
    e.frame = (uint32_t)psx_frame_count();
    e.mode_reg = c.mode_reg;
    e.have_raw = c.last_have_raw;
    e.raw_mode = c.last_raw_mode;
    e.file = c.last_file;
    e.channel = c.last_channel;
    e.submode = c.last_submode;
    e.coding = c.last_coding;
    e.delivered = (uint8_t)delivered;
    e.xa_decoded = (uint8_t)xa;
    e.filter_skipped = (uint8_t)skipped;
    const int n = length < 0 ? 0 : length > 128 ? 128 : length;
    e.copied = (uint16_t)n;
    if (data && n) std::memcpy(e.data, data, (size_t)n);
}

int bisect_active() { return psx_netplay_ask_cd_bisect_active(); }

void bisect_line(const char *label, uint8_t cmd, const uint8_t *params, int count, int tracks, int td_lba) {
    const State &c = g_cd;
    char ps[64], rs[64];
    hex_list(ps, sizeof ps, params, count);
    hex_list(rs, sizeof rs, c.response_fifo, c.response_count);
    fprintf(stderr,
            "psxzorvek: rb cd-cmd %s sim=%u cyc=%llu csv=%u cmd=%02x n=%d params=%s stat=%02x rn=%d resp=%s irq_f=%02x "
            "mode=%02x reading=%d pend=%d/%d pend_cmd=%02x seek=%02d:%02d:%02d lba=%d rMSF=%02d:%02d:%02d tracks=%d "
            "td_lba=%d resim=%d\n",
            label, psx_netplay_ask_sim_tick(), (unsigned long long)now(), interrupts_get_cycles_since_vblank(), cmd, count, ps,
            c.stat_reg, c.response_count, rs, c.irq_flag, c.mode_reg, c.reading, c.pending.active, pending_due_in(),
            c.pending.active ? c.pending.cmd : 0, c.seek_min, c.seek_sec, c.seek_sect, c.setloc_lba, c.read_min,
            c.read_sec, c.read_sect, tracks, c.iso ? td_lba : 0, psx_netplay_ask_resimulating());
    fflush(stderr);
}

}  // namespace cdrom

using namespace cdrom;

extern "C" {

uint64_t cdrom_debug_get_trace(const CdromTraceEntry **out) {
    if (out) *out = s_trace;
    return s_trace_seq;
}

uint64_t cdrom_debug_get_command_history(const CdromCommandRecord **out) {
    if (out) *out = s_commands;
    return s_command_seq;
}

uint64_t cdrom_debug_get_sector_history(const CdromSectorRecord **out) {
    if (out) *out = s_sectors;
    return s_sector_seq;
}

void cdrom_debug_clear_trace(void) {
    if (s_trace) psx_demand_zero(s_trace, sizeof(CdromTraceEntry) * CDROM_TRACE_SIZE);
    s_trace_seq = 0;
}

void cdrom_debug_clear_command_history(void) {
    if (s_commands) psx_demand_zero(s_commands, sizeof(CdromCommandRecord) * CDROM_COMMAND_HISTORY_SIZE);
    s_command_seq = 0;
}

void cdrom_debug_clear_sector_history(void) {
    if (s_sectors) psx_demand_zero(s_sectors, sizeof(CdromSectorRecord) * CDROM_SECTOR_HISTORY_SIZE);
    s_sector_seq = 0;
}

CdromDebugSnapshot *cdrom_debug_snapshot(CdromDebugSnapshot *out) {
    if (!out) return nullptr;
    const State &c = g_cd;
    *out = CdromDebugSnapshot{};
    out->trace_seq = s_trace_seq;
    out->index_reg = c.index_reg;
    out->stat_reg = c.stat_reg;
    out->request_reg = c.request_reg;
    out->irq_enable = c.irq_enable;
    out->irq_flag = c.irq_flag;
    out->mode_reg = c.mode_reg;
    out->seek_min = c.seek_min;
    out->seek_sec = c.seek_sec;
    out->seek_sect = c.seek_sect;
    out->pending_cmd = c.pending.cmd;
    out->queued_cmd = c.queued.cmd;
    out->queued_valid = (uint8_t)c.queued.valid;
    out->queued_count = (uint8_t)c.queued.count;
    out->disc_ready = has_disc();
    out->param_count = c.param_count;
    out->response_read = c.response_read;
    out->response_count = c.response_count;
    out->fifo_pos = c.fifo.taken;
    out->fifo_has_unread = fifo_has_unread();
    out->fifo_size = c.fifo.size;
    out->reading = c.reading;
    out->read_min = c.read_min;
    out->read_sec = c.read_sec;
    out->read_sect = c.read_sect;
    out->read_cmd = c.read_cmd;
    out->filter_file = c.filter_file;
    out->filter_channel = c.filter_channel;
    out->muted = c.muted;
    out->read_delay = c.read_delay;
    const uint64_t t = now();
    const uint64_t present = c.irq_present_due > t ? c.irq_present_due - t : 0;
    out->irq_present_in = present > 0x7FFFFFFF ? 0x7FFFFFFF : (int32_t)present;
    out->pending_active = c.pending.active;
    out->pending_due_in = pending_due_in();
    out->pending_flag = c.pending.flag;
    out->divisor = g_disc_speed_divisor;
    out->i_stat = i_stat;
    out->last_lba = c.last_lba;
    out->last_size = c.last_size;
    out->last_frame = c.last_frame;
    out->last_mode = c.last_mode;
    out->last_have_raw = c.last_have_raw;
    out->int1_pended = c.int1_pended;
    out->int1_lost = c.int1_lost;
    out->starvations = c.starvations;
    out->dropped = c.dropped;
    out->accel_waits = c.accel_waits;
    out->accel_wait_cycles = c.accel_wait_cycles;
    out->pending_dataready = c.pending_dataready;
    return out;
}

void cdrom_get_overwrite_record(CdromOverwriteRecord *out) {
    if (out) *out = s_overwrite;
}

uint32_t cdrom_debug_copy_last_sector(uint32_t offset, uint32_t length, uint8_t *destination, uint8_t *info) {
    const State &c = g_cd;
    if (info) {
        const int32_t words[6] = {fifo_has_unread(), c.fifo.taken, c.fifo.size, c.last_lba, c.last_size, (int32_t)c.last_frame};
        std::memcpy(info, words, sizeof words);
        info[24] = c.last_mode;
        info[25] = c.last_have_raw;
        info[26] = info[27] = 0;
    }
    if (!destination) return 0;
    const int32_t size = c.last_size > kSectorBytes ? kSectorBytes : c.last_size;
    if (size <= 0 || offset >= (uint32_t)size) return 0;
    uint32_t n = (uint32_t)size - offset;
    if (length < n) n = length;
    std::memcpy(destination, c.last_buf + offset, n);
    return n;
}

int32_t cdrom_get_setloc_lba(void) { return g_cd.setloc_lba; }
// Kept for HD FMV frame replacement's movie timeline.
int32_t cdrom_get_stream_start_lba(void) { return g_cd.setloc_lba; }
int32_t cdrom_get_delivered_lba(void) { return g_cd.last_lba; }
uint64_t cdrom_get_stream_generation(void) { return g_cd.stream_generation; }
int32_t cdrom_xa_stream_active(void) { return g_cd.xa_active; }
int32_t cdrom_fmv_stream_pending(void) { return g_cd.xa_active || (g_cd.reading && (g_cd.mode_reg & 0x68)); }

}  // extern "C"
