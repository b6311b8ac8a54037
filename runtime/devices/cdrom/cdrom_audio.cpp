// CD-ROM drive: XA-ADPCM decoding and resampling, CD-DA playback with its reports and data-end
// interrupt, and the CD volume matrix; frames go to the SPU's CD input at 44100 Hz.
#include <cstdlib>
#include <cstring>

#include "cdrom_internal.h"
#include "spu.h"

namespace cdrom {
namespace {

constexpr int kK0[4] = {0, 60, 115, 98};
constexpr int kK1[4] = {0, 0, -52, -55};
constexpr int kMaxIn = 4032;
constexpr int kMaxOut = 9408;
constexpr int kCddaPeriod = 451584;

int16_t s_in[kMaxIn * 2];
int16_t s_out[kMaxOut * 2];
int16_t s_cdda[588 * 2];

int16_t clamp16(int32_t v) { return (int16_t)(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

int16_t adpcm(int nibble, int range, int filter, int32_t *hist) {
    int32_t n = (int32_t)((uint32_t)nibble << 28) >> 28;
    int32_t v = range >= 13 ? n : n * (1 << (12 - range));
    v += (hist[0] * kK0[filter] + hist[1] * kK1[filter] + 32) >> 6;
    int16_t out = clamp16(v);
    hist[1] = hist[0];
    hist[0] = out;
    return out;
}

// One sound unit (28 samples) of a 128-byte group into out[0], out[step], ...
void decode_unit(const uint8_t *group, int unit, int32_t *hist, int16_t *out, int step) {
    const uint8_t header = group[4 + unit];
    const int range = header & 15, filter = (header >> 4) & 3;
    for (int k = 0; k < 28; k++) {
        const uint8_t b = group[16 + 4 * k + unit / 2];
        out[k * step] = adpcm((unit & 1) ? b >> 4 : b & 15, range, filter, hist);
    }
}

void report_silence(const int16_t *frames, int count, int lba, uint32_t flag) {
    int run = 0;
    for (int i = 0; i <= count; i++) {
        bool zero = i < count && frames[2 * i] == 0 && frames[2 * i + 1] == 0;
        if (zero) {
            run++;
            continue;
        }
        if (run >= 64) {
            uint32_t first = (uint32_t)(i - run);
            audio_trace_event(9, (uint32_t)lba, (uint32_t)(run < 16383 ? run : 16383) | first << 14 | flag);
        }
        run = 0;
    }
}

int resample(const int16_t *in, int n, int rate, int16_t *out) {
    int j = 0, phase = 0, k = 0;
    while (j < n && k < kMaxOut) {
        const int next = j + 1 < n ? j + 1 : j;
        for (int ch = 0; ch < 2; ch++) {
            const int64_t a = in[2 * j + ch], b = in[2 * next + ch];
            out[2 * k + ch] = (int16_t)(a + (b - a) * phase / 44100);
        }
        k++;
        phase += rate;
        if (phase > 44099) {
            j++;
            phase -= 44100;
        }
    }
    return k;
}

}  // namespace

void xa_reset() {
    State &c = g_cd;
    c.xa_hist_l[0] = c.xa_hist_l[1] = c.xa_hist_r[0] = c.xa_hist_r[1] = 0;
    c.xa_file = c.xa_channel = c.xa_coding = 255;
    c.xa_active = 0;
}

void apply_matrix(int16_t *frames, int count) {
    const uint8_t *v = g_cd.decode_vol;
    if (v[0] == 128 && v[1] == 0 && v[2] == 0 && v[3] == 128) return;
    const int32_t ll = v[0], lr = v[1], rl = v[2], rr = v[3];
    for (int i = 0; i < count; i++) {
        const int32_t l = frames[2 * i], r = frames[2 * i + 1];
        frames[2 * i] = clamp16(((l * ll) >> 7) + ((r * rl) >> 7));
        frames[2 * i + 1] = clamp16(((r * rr) >> 7) + ((l * lr) >> 7));
    }
}

int maybe_deliver_xa_audio(const uint8_t *raw, int lba, uint8_t file, uint8_t channel, uint8_t submode, uint8_t coding) {
    State &c = g_cd;
    if (!(c.mode_reg & 0x40) || c.muted || raw[15] != 2 || (submode & 0x44) != 0x44) return 0;
    const uint32_t ident = (uint32_t)file << 16 | (uint32_t)channel << 8 | coding;
    if ((c.mode_reg & 0x08) && (file != c.filter_file || channel != c.filter_channel)) {
        trace('a', 0, ident, 0);
        return 0;
    }
    const int rate_code = (coding >> 2) & 3;
    if (rate_code > 1 || ((coding >> 4) & 3)) {
        trace('X', 0, ident, 0);
        return 0;
    }
    const int rate = rate_code ? 18900 : 37800;
    const bool stereo = coding & 1;
    if (!c.xa_active || file != c.xa_file || channel != c.xa_channel || coding != c.xa_coding) {
        c.xa_hist_l[0] = c.xa_hist_l[1] = c.xa_hist_r[0] = c.xa_hist_r[1] = 0;
        c.xa_file = file;
        c.xa_channel = channel;
        c.xa_coding = coding;
        c.xa_active = 1;
    }
    int n = 0;
    for (int g = 0; g < 18; g++) {
        const uint8_t *group = raw + 24 + g * 128;
        if (stereo) {
            for (int p = 0; p < 4; p++) {
                decode_unit(group, 2 * p, c.xa_hist_l, s_in + 2 * n, 2);
                decode_unit(group, 2 * p + 1, c.xa_hist_r, s_in + 2 * n + 1, 2);
                n += 28;
            }
        } else {
            for (int u = 0; u < 8; u++) {
                decode_unit(group, u, c.xa_hist_l, s_in + 2 * n, 2);
                for (int k = 0; k < 28; k++) s_in[2 * (n + k) + 1] = s_in[2 * (n + k)];
                n += 28;
            }
        }
    }
    if (!stereo) {
        c.xa_hist_r[0] = c.xa_hist_l[0];
        c.xa_hist_r[1] = c.xa_hist_l[1];
    }
    report_silence(s_in, n, lba, 0);
    const int count = resample(s_in, n, rate, s_out);
    apply_matrix(s_out, count);
    report_silence(s_out, count, lba, 1u << 28);
    spu_cd_audio_push(s_out, count);
    trace('A', 0, (uint32_t)file << 24 | (uint32_t)channel << 16 | (uint32_t)coding << 8 | ((uint32_t)count >> 5 & 0xFF), 0);
    return 1;
}

void cdda_start(int track, int lba) {
    State &c = g_cd;
    c.cdda_playing = 1;
    c.cdda_track = track;
    c.cdda_lba = lba;
    c.cdda_delay = kCddaPeriod;
}

void cdda_stop() {
    State &c = g_cd;
    c.cdda_playing = 0;
    c.cdda_track = 0;
    c.cdda_delay = 0;
}

namespace {

void cdda_report(int lba, int peak) {
    State &c = g_cd;
    const int start = iso_cdda_track_start_lba(c.iso, c.cdda_track);
    const int frame = (lba + 150) % 75;
    uint8_t b[8];
    b[0] = c.stat_reg;
    b[1] = to_bcd(c.cdda_track);
    b[2] = lba >= start ? 1 : 0;
    int pos = (frame / 10) % 2 ? std::abs(lba - start) : lba + 150;
    b[3] = to_bcd(pos / 4500);
    b[4] = to_bcd(pos / 75 % 60);
    if ((frame / 10) % 2) b[4] |= 0x80;
    b[5] = to_bcd(pos % 75);
    b[6] = (uint8_t)peak;
    b[7] = (uint8_t)(peak >> 8);
    answer(1, b, 8);
}

// Play reached the end of its track: the next audio track, or the end of play.
void cdda_track_end() {
    State &c = g_cd;
    const int count = iso_cdda_track_count(c.iso);
    const int next = c.cdda_track + 1;
    if ((c.mode_reg & 0x02) || next > count || !iso_cdda_track_is_audio(c.iso, next)) {
        cdda_stop();
        c.stat_reg &= 0x7F;
        if (!c.irq_flag) answer_stat(4);
        else c.cdda_data_end_pending = 1;
        return;
    }
    c.cdda_track = next;
}

}  // namespace

void process_cdda_stream(uint32_t elapsed) {
    State &c = g_cd;
    if (c.cdda_playing) {
        c.cdda_delay -= (int32_t)elapsed;
        for (int n = 0; n < 16 && c.cdda_playing && c.cdda_delay <= 0; n++) {
            const int lba = c.cdda_lba;
            if (!c.iso || !iso_read_cdda_sector(c.iso, lba, (char *)s_cdda, 2352)) std::memset(s_cdda, 0, sizeof s_cdda);
            if ((c.mode_reg & 0x04) && ((lba + 150) % 75) % 10 == 0 && !c.irq_flag) {
                int peak = 0;
                for (int i = 0; i < 588; i++) {
                    int v = std::abs((int)s_cdda[2 * i]);
                    if (v > peak) peak = v;
                }
                cdda_report(lba, peak > 0x7FFF ? 0x7FFF : peak);
            }
            if (c.muted) std::memset(s_cdda, 0, sizeof s_cdda);
            apply_matrix(s_cdda, 588);
            spu_cd_audio_push(s_cdda, 588);
            c.cdda_sectors_played++;
            trace('d', 0, (uint32_t)lba, (uint8_t)c.cdda_track);
            c.cdda_delay += kCddaPeriod;
            c.cdda_lba++;
            const int count = iso_cdda_track_count(c.iso);
            const int end = c.cdda_track >= 1 && c.cdda_track < count ? iso_cdda_track_pregap_lba(c.iso, c.cdda_track + 1)
                                                                       : iso_cdda_sector_count(c.iso);
            if (c.cdda_lba >= end) cdda_track_end();
        }
        if (c.cdda_playing && c.cdda_delay <= 0) c.cdda_delay = kCddaPeriod;
    }
    if (c.cdda_data_end_pending && !c.irq_flag) {
        c.cdda_data_end_pending = 0;
        answer_stat(4);
    }
}

}  // namespace cdrom
