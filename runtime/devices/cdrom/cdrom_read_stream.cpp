// CD-ROM drive: read streams, sector fetch and classification, the eight-slot sector ring, the
// data FIFO with DMA channel 3, and the sector pacing of the device service.
#include <cstdio>
#include <cstring>

#include "cdrom_internal.h"
#include "dma.h"
#include "event_ring.h"
#include "psx_env.h"
#include "psx_irq.h"
#include "psx_machine.h"
#include "spu.h"

namespace cdrom {
namespace {

uint8_t s_raw[2352];
uint8_t s_user[2048];
bool s_read_error_told;   // for the disc in the drive

// A sector of the disc that cannot be read reaches the guest as zeros (a real drive would
// retry, then fail the read); the player is told on the host side, once per disc.
void report_read_error(int32_t lba) {
    if (s_read_error_told) return;
    s_read_error_told = true;
    const char *why = iso_read_error(g_cd.iso);
    fprintf(stderr,
            "cdrom: ERROR: sector %d of the disc image cannot be read%s%s; the drive delivers zeros in its place "
            "(later read errors of this disc are not shown)\n",
            (int)lba, *why ? ": " : "", why);
}

int switch_on(const char *name) {
    std::string v = psx_env_text(name, "");
    return !v.empty() && v[0] != '0';
}

int bisect_env() {
    static int on = -1;
    if (on < 0) on = switch_on("PSX_RB_CD_BISECT");
    return on;
}

int dma_trace_env() {
    static int on = -1;
    if (on < 0) on = switch_on("PSX_CD_DMA_TRACE");
    return on;
}

int accel_off() { return g_cd.xa_active || (g_cd.mode_reg & 0x48); }

int32_t at_least_500(int64_t d) { return d < 500 ? 500 : (int32_t)d; }

uint32_t accelerated(uint32_t period) {
    if (warm_route_active()) {
        int rate = warm_route_rate();
        return rate ? (uint32_t)at_least_500(kFrameCycles / rate) : 17640u;
    }
    if (g_disc_speed_divisor > 0) return (uint32_t)at_least_500(period / g_disc_speed_divisor);
    return (uint32_t)at_least_500(kFrameCycles / g_instant_max_per_frame);
}

void empty_slot(Slot &s) {
    s.size = 0;
    s.taken = 0;
}

void data_end(int match) {
    if (!match) return;
    g_cd.xa_data_end_pending = 1;
    if (g_cd.mode_reg & 0x02) stop_reading();
}

}  // namespace

void read_errors_forget() { s_read_error_told = false; }

int fifo_has_unread() { return g_cd.fifo.size > 0 && g_cd.fifo.taken < g_cd.fifo.size; }

void stop_reading() {
    State &c = g_cd;
    c.reading = 0;
    c.read_cmd = 0;
    c.read_delay = 0;
    c.next_due = 0;
    c.pending_dataready = 0;
    c.pending_present_due = 0;
}

void clear_ring_and_fifo() {
    State &c = g_cd;
    empty_slot(c.fifo);
    c.request_reg &= 0x7F;
    for (Slot &s : c.ring) empty_slot(s);
    c.ring_read = c.ring_write = 0;
}

void load_fifo_from(int slot) {
    State &c = g_cd;
    if (!(c.request_reg & 0x80) || fifo_has_unread()) return;
    Slot &s = c.ring[slot & 7];
    if (s.size <= 0 || s.taken >= s.size) return;
    std::memcpy(&c.fifo, &s, sizeof s);
    c.fifo.taken = 0;
    s.taken = s.size;
}

void start_read_stream(uint8_t cmd) {
    State &c = g_cd;
    cdda_stop();
    c.stat_reg &= 0x7F;
    clear_ring_and_fifo();
    c.pending_dataready = 0;
    c.pending_present_due = 0;
    if (c.mode_reg & 0x40) {
        xa_reset();
        spu_cd_audio_reset();
    }
    if (c.setloc_pending) {
        c.read_min = c.seek_min;
        c.read_sec = c.seek_sec;
        c.read_sect = c.seek_sect;
        c.setloc_pending = 0;
    }
    c.read_cmd = cmd;
    uint32_t delay = (c.mode_reg & 0x80) ? 451584u : 903168u;
    if (!accel_off()) delay = accelerated(delay);
    c.read_delay = (int32_t)delay;
    c.next_due = now() + delay;
    c.stat_reg |= 0x20;
    c.reading = 1;
    count_read_start();
    probe_add(PROBE_READ, delay);
    event_ring_record_aux(EVENT_ENQ, 18, delay);
    if (bisect_env()) {
        uint64_t d = c.irq_present_due > now() ? c.irq_present_due - now() : 0;
        fprintf(stderr,
                "psxzorvek: rb cd-bisect ReadN-arm cyc=%llu csv=%u rd0=%d mode=%02x div=%d cmd=%02x lba=%d "
                "seek=%02d:%02d:%02d irq_f=%02x present_d=%d\n",
                (unsigned long long)now(), interrupts_get_cycles_since_vblank(), (int)delay, c.mode_reg, g_disc_speed_divisor, cmd,
                read_lba(), c.read_min, c.read_sec, c.read_sect, c.irq_flag, (int)d);
    }
}

void advance_read_position() {
    State &c = g_cd;
    if (++c.read_sect >= 75) {
        c.read_sect = 0;
        if (++c.read_sec >= 60) {
            c.read_sec = 0;
            c.read_min++;
        }
    }
}

int read_sector_at_with_raw(int m, int s, int f, const uint8_t *raw) {
    State &c = g_cd;
    const int32_t lba = msf_to_lba(m, s, f);
    int have_raw = 0;
    const uint8_t *user = s_user;
    if (raw) {
        std::memcpy(s_raw, raw, 2352);
        have_raw = 1;
    } else if (c.iso && lba >= 0 && iso_read_raw_sector(c.iso, lba, (char *)s_raw, 2352)) {
        have_raw = 1;
    } else {
        if (!c.iso || lba < 0 || !iso_read_sector(c.iso, lba, (char *)s_user, 2048)) {
            std::memset(s_user, 0, 2048);
            if (c.iso && lba >= 0 && lba < iso_sector_count(c.iso)) report_read_error(lba);
        }
    }
    uint8_t mode = 0, file = 0, channel = 0, submode = 0, coding = 0;
    if (have_raw) {
        mode = s_raw[15];
        user = s_raw + (mode == 1 ? 16 : 24);
        if (mode == 2) {
            file = s_raw[16];
            channel = s_raw[17];
            submode = s_raw[18];
            coding = s_raw[19];
        }
    }
    int consumed = have_raw ? maybe_deliver_xa_audio(s_raw, lba, file, channel, submode, coding) : 0;
    const bool rt_audio = mode == 2 && (submode & 0x44) == 0x44;
    const bool eof_audio = mode == 2 && (submode & 0x84) == 0x84;
    const bool filter_on = (c.mode_reg & 0x08) != 0;
    const int match = eof_audio && (!filter_on || (file == c.filter_file && channel == c.filter_channel));
    int delivered = 0;
    if (consumed || (filter_on && rt_audio)) {
        data_end(match);
    } else {
        delivered = 1;
        data_end(match);
    }

    if (delivered) {
        int slot = (c.ring_write + 1) % kRingSlots;
        Slot &d = c.ring[slot];
        if (d.size > 0 && d.taken < d.size) c.dropped++;
        if (!(c.mode_reg & 0x20)) {
            std::memcpy(d.data, user, 2048);
            d.size = 2048;
        } else if (have_raw) {
            std::memcpy(d.data, s_raw + 12, 2340);
            d.size = 2340;
        } else {
            std::memset(d.data, 0, 12);
            d.data[0] = to_bcd(m);
            d.data[1] = to_bcd(s);
            d.data[2] = to_bcd(f);
            d.data[3] = 0x02;
            std::memcpy(d.data + 12, user, 2048);
            d.size = 2060;
        }
        std::memset(d.data + d.size, 0, sizeof d.data - (size_t)d.size);   // the slot holds nothing else
        d.taken = 0;
        c.ring_write = slot;
        std::memcpy(c.last_buf, d.data, sizeof c.last_buf);
        c.last_size = d.size;
        burst_note_sector();
        warm_route_count_sector();
    } else {
        std::memcpy(c.last_buf, user, 2048);
        std::memset(c.last_buf + 2048, 0, sizeof c.last_buf - 2048);
        c.last_size = 2048;
    }
    c.last_lba = lba;
    c.last_frame = (uint32_t)psx_frame_count();
    c.last_mode = c.mode_reg;
    c.last_have_raw = (uint8_t)have_raw;
    c.last_raw_mode = mode;
    c.last_file = file;
    c.last_channel = channel;
    c.last_submode = submode;
    c.last_coding = coding;
    record_sector_history(lba, c.last_size, c.last_buf, delivered, consumed, !delivered && !consumed);
    trace('S', 0, (uint32_t)lba, 0);
    if (!delivered) trace('s', 0, (uint32_t)file << 24 | (uint32_t)channel << 16 | (uint32_t)submode << 8 | coding, 0);
    return delivered;
}

int deliver_read_sector_with_raw(const uint8_t *raw) {
    State &c = g_cd;
    int ok = read_sector_at_with_raw(c.read_min, c.read_sec, c.read_sect, raw);
    advance_read_position();
    if (c.xa_data_end_pending) {
        c.xa_data_end_pending = 0;
        answer_stat(4);
        return 1;
    }
    if (!ok) return 0;
    reset_response();
    push_response(c.stat_reg);
    c.ring_read = c.ring_write;
    load_fifo_from(c.ring_read);
    set_irq(1);
    fire_irq();
    c.dataready_fires++;
    return 1;
}

uint32_t next_sector_period() {
    const uint32_t p = (g_cd.mode_reg & 0x80) ? (uint32_t)kPeriod2x : (uint32_t)kPeriod1x;
    return accel_off() ? p : accelerated(p);
}

void advance_stream(uint32_t elapsed) {
    State &c = g_cd;
    if (c.pending_present_due && now() >= c.pending_present_due) {
        c.pending_present_due = 0;
        if (c.pending_dataready && !c.irq_flag) {
            c.pending_dataready = 0;
            answer(1, &c.pending_dataready_stat, 1);
            c.ring_read = c.pending_dataready_slot & 7;
            load_fifo_from(c.ring_read);
            if (c.timing_pending_seq != kNoSeq) timing_armed(c.timing_pending_seq);
            c.timing_pending_seq = kNoSeq;
            c.dataready_fires++;
        }
    }
    if (!c.reading || consumer_wait(elapsed)) return;
    c.read_delay -= (int32_t)elapsed;
    if (c.read_delay >= 1) return;

    uint64_t seq = timing_open(c.next_due ? c.next_due : now(), read_lba());
    if (c.irq_flag && dma_cdrom_transfer_active()) {
        int ok = read_sector_at_with_raw(c.read_min, c.read_sec, c.read_sect, nullptr);
        advance_read_position();
        if (ok) {
            c.ring_read = c.ring_write;
            load_fifo_from(c.ring_read);
            timing_flag(seq, TF_DATA | TF_DMA);
        }
    } else if (c.irq_flag) {
        int ok = read_sector_at_with_raw(c.read_min, c.read_sec, c.read_sect, nullptr);
        advance_read_position();
        if (ok) {
            timing_flag(seq, TF_DATA | TF_PENDED);
            if (c.pending_dataready) {
                c.int1_lost++;
                trace('P', 0, (uint32_t)c.last_lba, 0);
                if (c.timing_pending_seq != kNoSeq) timing_flag(c.timing_pending_seq, TF_LOST);
            }
            c.int1_pended++;
            c.pending_dataready = 1;
            c.pending_dataready_stat = c.stat_reg;
            c.pending_dataready_slot = c.ring_write;
            c.timing_pending_seq = seq;
        }
    } else {
        if (fifo_has_unread()) trace('O', 0, (uint32_t)c.fifo.taken, 0);
        if (deliver_read_sector_with_raw(nullptr)) {
            timing_flag(seq, TF_DATA);
            timing_armed(seq);
        }
    }
    c.accel_block_accum = 0;
    if (!c.reading) return;
    const int32_t add = (int32_t)next_sector_period();
    const int64_t sum = (int64_t)c.read_delay + add;
    c.read_delay = sum > 0 ? (int32_t)sum : add;
    c.next_due = now() + (uint64_t)c.read_delay;
}

}  // namespace cdrom

using namespace cdrom;

extern "C" {

int cdrom_dma_ready(void) {
    State &c = g_cd;
    if ((c.request_reg & 0x80) && dma_cdrom_transfer_active() && !fifo_has_unread()) {
        Slot &s = c.ring[c.ring_read];
        if (s.size > 0 && s.taken < s.size) {
            std::memcpy(&c.fifo, &s, sizeof s);
            c.fifo.taken = 0;
            s.taken = s.size;
        }
    }
    int ready = (c.request_reg & 0x80) && c.fifo.taken + 3 < c.fifo.size;
    if (!ready && c.ring_read != c.ring_write) c.starvations++;
    return ready;
}

uint32_t cdrom_dma_read(void) {
    State &c = g_cd;
    if (!(c.request_reg & 0x80) || c.fifo.taken + 3 >= c.fifo.size) return 0;
    uint32_t w;   // the host is little-endian, as the console
    std::memcpy(&w, c.fifo.data + c.fifo.taken, 4);
    c.fifo.taken += 4;
    if (dma_trace_env()) trace('D', 0, w, 4);
    return w;
}

uint32_t cdrom_dma_sector_word_count(void) {
    const State &c = g_cd;
    if (c.fifo.size > 0) return (uint32_t)(c.fifo.size + 3) / 4;
    return (c.mode_reg & 0x20) ? 585u : 512u;
}


}  // extern "C"
