// Backdrop sites: background X stores remapped into the widened screen, the automatic hook's
// widened column values, and the ring of those decisions for the debug server.
// Emulation thread.
#include <cstdio>
#include <cstdlib>

#include "psx_ws_sites.h"
#include "ws_engine.h"
#include "ws_internal.h"
#include "ws_sites_internal.h"

// How far psx_ws_backdrop_value moves a column: 0 not at all, a positive value by that amount, -2
// by an amount derived from step and screen margin, and other negatives to the end of the range.
int g_ws_bd_margin = 0;
// One-shot flag: psx_ws_backdrop_rule sets it to say that it will write the ring entry itself.
int g_ws_bd_from_interp = 0;
uint32_t g_ws_backdrop_lo = 0, g_ws_backdrop_hi = 0;
int g_psx_ws_sxy_cull_n = 0;

namespace {

// k is the kind and wc the step, o and fin the value before and after widening. ext, cam, cnt,
// base and dl hold the s7 half, camera half, byte, s4 and s0 passed to psx_ws_backdrop_ring_note.
struct RingEntry {
    uint32_t frame, pc;
    int32_t o, fin;
    uint32_t base, dl;
    int32_t k, wc, ext, cam, cnt;
};
RingEntry s_bd_ring[512];
// Counts notes rather than slots; the next slot is this modulo 512, which stays continuous when
// the counter wraps because 512 divides 2^32.
uint32_t s_bd_ring_seq;

bool native_wide_frame(void) { return ws_mode == 2 && !ws_native_scene_claims() && !gpu_ws_present_native_43(); }

// (x - centre) x num / den rounded half away from zero, plus centre.
int32_t about_centre(int32_t x, int32_t centre, int64_t num, int64_t den) {
    const int64_t p = (int64_t)(x - centre) * num;
    // Integer division drops the fraction, so half of den is added with the sign of p: -3 over 2
    // becomes -4 / 2 = -2.
    const int64_t q = p >= 0 ? (p + den / 2) / den : (p - den / 2) / den;
    return (int32_t)(centre + q);
}

void note(uint32_t pc, int k, int wc, uint32_t o, uint32_t fin, int32_t ext, uint32_t cam, uint32_t cnt,
          uint32_t base, uint32_t dl) {
    s_bd_ring[s_bd_ring_seq % 512] = {ws_frame(), pc, (int32_t)o, (int32_t)fin, base, dl, k, wc, ext,
                                      (int32_t)cam, (int32_t)cnt};
    s_bd_ring_seq++;
}

}  // namespace

extern "C" {

uint32_t psx_ws_backdrop_x(int32_t x) {
    WS_FAKE(backdrop_x, x);
    const int32_t left = ws_disp_x(), w = ws_disp_w(), centre = left + w / 2;
    if (native_wide_frame()) {
        if (w <= 0) return (uint32_t)x;
        // With left 0, width 320 and offset 53 the ratio is 426 / 320, so x = 0 maps to 160 - 213
        // = -53 and the centre 160 stays put.
        return (uint32_t)about_centre(x, centre, w + 2 * ws_nw_configured_offset(), w);
    }
    // In mode 2 this point is reached when the scene is claimed or shown in 4:3, so x is returned
    // unchanged.
    if (ws_xnum == ws_xden || (ws_mode != 0 && (ws_native_scene_claims() || gpu_ws_present_native_43())))
        return (uint32_t)x;
    return (uint32_t)about_centre(x, centre, ws_xnum, ws_xden);
}

int psx_ws_backdrop_preload(void) {
    WS_FAKE(backdrop_preload);
    return g_ws_cfg.auto_backdrop && native_wide_frame();
}

uint32_t psx_ws_backdrop_value(uint32_t value, int side, int step) {
    WS_FAKE(backdrop_value, value, side, step);
    if (!(g_ws_cfg.auto_backdrop && native_wide_frame())) return value;
    const int p = g_ws_bd_margin;
    uint32_t r = value;
    // The shift is step times margin over width, rounded up: step 19, margin 53 and width 320 give
    // 1007 / 320, so 4. Side 0 subtracts it and side 1 adds it, and the clamp stops a value of 2
    // less 4 at 0.
    if (p == -2) {
        int64_t h = 0;
        const int m = ws_margin(), w = ws_disp_w();
        if (m > 0 && step != 0 && w > 0) {
            const int64_t mag = (int64_t)std::llabs(step) * m;
            h = (mag + w - 1) / w;
            if (h > 0x3FFF) h = 0x3FFF;
        }
        int64_t v = (int64_t)(int32_t)value + (side ? h : -h);
        r = (uint32_t)(v < 0 ? 0 : v > 0x7FFF ? 0x7FFF : v);
    } else if (p > 0) {
        r = side ? value + (uint32_t)p : value - (uint32_t)p;
    } else if (p < 0) {
        r = side ? 0x7FFFu : 0u;
    }
    // Read and cleared together, so a later call from elsewhere records itself again.
    const int from_interp = g_ws_bd_from_interp;
    g_ws_bd_from_interp = 0;
    // These entries carry pc 0 and empty context, as the caller's registers are not known here.
    if (!from_interp) note(0, side ? 2 : 1, std::abs(step), value, r, 0, 0, 0, 0, 0);
    return r;
}

void psx_ws_backdrop_ring_note(uint32_t pc, int kind, int step, uint32_t in, uint32_t out, int32_t s7_half,
                               uint32_t camera_half, uint32_t byte, uint32_t s4, uint32_t s0) {
    if (const PsxWsSiteFake *f = g_ws_fake; f && f->backdrop_ring_note) {
        f->backdrop_ring_note(pc, kind, step, in, out, s7_half, camera_half, byte, s4, s0);
        return;
    }
    note(pc, kind, step, in, out, s7_half, camera_half, byte, s4, s0);
}

// The ring as JSON members; entries stop while 200 bytes or fewer remain, and nothing is ever
// written past size (a buffer too small for the header and the bracket gets 0 and an empty text).
int psx_ws_backdrop_ring_json(char *buf, size_t size) {
    if (!buf || size == 0) return 0;
    const int n = s_bd_ring_seq < 512 ? (int)s_bd_ring_seq : 512;
    size_t len = 0;
    const int head = std::snprintf(buf, size, "\"seq\":%u,\"n\":%d,\"ents\":[", s_bd_ring_seq, n);
    // Two bytes are needed beyond the header, for the closing bracket and the terminator.
    if (head < 0 || (size_t)head + 2 > size) {
        buf[0] = 0;
        return 0;
    }
    len = (size_t)head;
    for (int i = 0; i < n && size - len > 200; i++) {
        // Runs from oldest to newest: with 600 notes made, n is 512 and the first slot read is 88.
        const RingEntry &e = s_bd_ring[(s_bd_ring_seq - (uint32_t)n + (uint32_t)i) % 512];
        const int w = std::snprintf(buf + len, size - len - 1,
                                    "%s{\"f\":%u,\"pc\":\"%08x\",\"k\":%d,\"wc\":%d,\"o\":%d,\"fin\":%d,\"ext\":%d,"
                                    "\"cam\":%d,\"cnt\":%d,\"base\":\"%08x\",\"dl\":\"%08x\"}",
                                    i ? "," : "", e.frame, e.pc, e.k, e.wc, (int)(int16_t)e.o, (int)(int16_t)e.fin,
                                    e.ext, e.cam, e.cnt, e.base, e.dl);
        // len has not moved, so the bracket and terminator below cut off the partial entry.
        if (w < 0 || (size_t)w >= size - len - 1) break;   // would not fit with the bracket
        len += (size_t)w;
    }
    buf[len++] = ']';
    buf[len] = 0;
    return (int)len;
}

}  // extern "C"

int gpu_ws_set_adaptive_backdrop_preload(int on) {
    // Replaces a fixed margin set earlier; switching off gives 0, not the former value.
    g_ws_bd_margin = on ? -2 : 0;
    return g_ws_bd_margin;
}
