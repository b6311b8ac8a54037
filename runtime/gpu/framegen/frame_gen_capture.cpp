// Capture lists: the drawing records of one guest frame copied into one of four list slots,
// one raw primitive per triangle with its 3-D source when the geometry coprocessor made it,
// closed into a primitive list when the game turns to another display buffer or displays the
// one being drawn.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "frame_gen_internal.h"

namespace {

struct FgRaw {
    uint32_t cmd, key, src[3];
    float sx[3], sy[3], v[9], h[3], dz[3];
    int32_t area[4];
};

struct FgCapture {
    FgList l[FG_SLOTS];
    int cur = 2, newer = 1, older = 0;
    int32_t buf[4][4] = {};
    int nbuf = 0, cur_buf = -1;
    uint8_t src[FG_SOURCE_BYTES] = {};
    int src_valid = 0;
    int32_t pc[6] = {};
    int pc_valid = 0;
    float dz[3] = {};
    int dz_valid = 0;
    FgRaw *raw = nullptr;
    uint32_t nraw = 0, raw_cap = 0;
    int partial = 0;
    std::atomic<int> broken{0};
    int32_t area[4] = {0, 0, 1023, 511};
};
FgCapture s_cap;

bool captured(int type) {
    switch (type) {
    case 8: case 18: case 19: case 22: case 29: case 30: case 31: case 32: case 34: case 35: case 36: case 37:
    case 38: case 40: case 42:
        return false;
    default:
        return (type >= 1 && type <= 28) || type == 33 || type == 39 || type == 41;
    }
}

template <class T> int grow(T *&p, uint32_t &cap, uint32_t want, uint32_t first) {
    if (want <= cap) return 1;
    uint64_t c = cap ? cap : first;
    while (c < want) c *= 2;
    if (c > 0xFFFFFFFFull) return 0;
    void *n = std::realloc(p, (size_t)c * sizeof(T));
    if (!n) return 0;   // the old buffer stays
    p = static_cast<T *>(n);
    cap = (uint32_t)c;
    return 1;
}

void append(FgList &l, int type, int flags, const void *payload, uint32_t bytes) {
    const uint64_t padded = ((uint64_t)bytes + 3) & ~3ull, need = l.used + 8 + padded;
    if (need > l.cap) {
        uint64_t c = l.cap ? l.cap : (1ull << 20);
        while (c < need) c *= 2;
        void *n = std::realloc(l.bytes, c);
        if (!n) return;
        l.bytes = static_cast<uint8_t *>(n);
        l.cap = c;
    }
    if (l.used > 0xFFFFFFFFull || !grow(l.offsets, l.ocap, l.count + 1, 8192)) return;
    uint8_t *p = l.bytes + l.used;
    const uint16_t t16 = (uint16_t)type, f16 = (uint16_t)flags;
    std::memcpy(p, &t16, 2);
    std::memcpy(p + 2, &f16, 2);
    std::memcpy(p + 4, &bytes, 4);
    std::memcpy(p + 8, payload, bytes);
    std::memset(p + 8 + bytes, 0, padded - bytes);
    l.offsets[l.count++] = (uint32_t)l.used;
    l.used = need;
}

uint32_t word(const void *payload, uint32_t bytes, uint32_t i) {
    uint32_t w = 0;
    if (4 * (i + 1) <= bytes) std::memcpy(&w, static_cast<const uint8_t *>(payload) + 4 * i, 4);
    return w;
}

// Vertex word positions and key words of the four triangle records.
struct TriLayout {
    int stride, uv, after, after_count;
};
int tri_layout(int type, TriLayout *t) {
    switch (type) {
    case 9: *t = {2, -1, 6, 1}; return 1;     // x y ×3, colour
    case 10: *t = {3, -1, 9, 0}; return 1;    // x y colour ×3
    case 11: *t = {4, 2, 12, 3}; return 1;    // x y u v ×3, clut x, clut y, page
    case 12: *t = {5, 2, 15, 4}; return 1;    // x y u v colour ×3, clut x, clut y, page, raw
    default: return 0;
    }
}

// The projected triangle's record: three vertices of eight doubles (x, y, z, u, v, ...), then
// page, CLUT x, CLUT y, raw, semi-transparency and perspective as words 48..53.
enum { kProjWords = 54 };

double proj_field(const void *payload, int vertex, int field) {
    double d;
    std::memcpy(&d, static_cast<const uint8_t *>(payload) + 8 * (8 * vertex + field), sizeof d);
    return d;
}

// floor(16 x) as a key word; a coordinate no int can hold gives 0.
uint32_t sixteenths(double x) {
    const double f = std::floor(16 * x);
    return f >= -2147483648.0 && f < 2147483648.0 ? (uint32_t)(int32_t)f : 0;
}

void raw_triangle(int type, const void *payload, uint32_t bytes, uint32_t cmd) {
    TriLayout lay{};
    const int projected = type == FG_REC_PROJECTED;
    if (projected ? bytes < 4u * kProjWords : !tri_layout(type, &lay) || bytes < 4u * (uint32_t)(lay.after + lay.after_count))
        return;
    uint32_t key[8];
    int nk = 0;
    if (projected) {
        for (int k = 0; k < 3; ++k)
            key[nk++] = sixteenths(proj_field(payload, k, 3)) | sixteenths(proj_field(payload, k, 4)) << 16;
        key[nk++] = (uint32_t)type;
        for (int i = kProjWords - 4; i < kProjWords; ++i) key[nk++] = word(payload, bytes, (uint32_t)i);
    } else {
        if (lay.uv >= 0)
            for (int k = 0; k < 3; ++k)
                key[nk++] = (word(payload, bytes, k * lay.stride + 2) & 0xFFFF) | word(payload, bytes, k * lay.stride + 3) << 16;
        key[nk++] = (uint32_t)type;
        for (int i = 0; i < lay.after_count; ++i) key[nk++] = word(payload, bytes, lay.after + i);
    }
    FgRaw r;
    std::memset(&r, 0, sizeof r);
    r.cmd = cmd;
    r.key = fg_hash(0x811C9DC5u, key, nk);
    for (int k = 0; k < 3; ++k) {
        if (projected) {
            r.sx[k] = (float)proj_field(payload, k, 0);
            r.sy[k] = (float)proj_field(payload, k, 1);
        } else {
            r.sx[k] = (float)(int32_t)word(payload, bytes, k * lay.stride);
            r.sy[k] = (float)(int32_t)word(payload, bytes, k * lay.stride + 1);
        }
        if (s_cap.pc_valid) {
            r.sx[k] = (float)(s_cap.pc[2 * k] / 65536.0);
            r.sy[k] = (float)(s_cap.pc[2 * k + 1] / 65536.0);
        }
        if (s_cap.dz_valid) r.dz[k] = s_cap.dz[k] < 1.0f ? 0.0f : s_cap.dz[k];
    }
    if (s_cap.src_valid) {
        int32_t s[21];
        std::memcpy(s, s_cap.src, sizeof s);
        int near = 1;
        for (int k = 0; k < 3; ++k)
            near &= std::fabs(r.sx[k] - (float)s[3 + 2 * k]) <= 1.5f && std::fabs(r.sy[k] - (float)s[4 + 2 * k]) <= 1.5f;
        if (near) {
            for (int k = 0; k < 3; ++k) {
                r.src[k] = (uint32_t)s[k];
                r.h[k] = (float)s[18 + k];
            }
            for (int i = 0; i < 9; ++i) r.v[i] = (float)s[9 + i];
        }
    }
    std::memcpy(r.area, s_cap.area, sizeof r.area);
    if (grow(s_cap.raw, s_cap.raw_cap, s_cap.nraw + 1, 4096)) s_cap.raw[s_cap.nraw++] = r;
}

void detect_buffer(int ox, int oy) {
    for (int i = 0; i < s_cap.nbuf; ++i) {
        const int32_t *b = s_cap.buf[i];
        if (ox < b[0] || ox >= b[0] + b[2] || oy < b[1] || oy >= b[1] + b[3]) continue;
        if (i != s_cap.cur_buf) {
            if (s_cap.cur_buf >= 0) {
                fg_rotate();
            } else {
                fg_list_open();
                s_cap.partial = 0;
            }
            s_cap.cur_buf = i;
        }
        return;
    }
}

}  // namespace

void fg_capture(int type, int flags, const void *payload, uint32_t bytes) {
    if (type == FG_REC_SOURCE) {
        if (bytes >= FG_SOURCE_BYTES) {
            std::memcpy(s_cap.src, payload, FG_SOURCE_BYTES);
            s_cap.src_valid = 1;
            fg_state().src_seen++;
        }
        return;
    }
    if (!captured(type)) return;
    if (type == 7)
        detect_buffer((int32_t)word(payload, bytes, 0), (int32_t)word(payload, bytes, 1));
    else if ((type >= 9 && type <= 17) || type == FG_REC_PROJECTED)
        detect_buffer(s_cap.area[0], s_cap.area[1]);
    FgList &l = s_cap.l[s_cap.cur];
    const uint32_t cmd = l.count;
    append(l, type, flags, payload, bytes);
    const int stored = l.count == cmd + 1;
    if (type == 5 && word(payload, bytes, 0)) {
        s_cap.pc_valid = 1;
        for (int i = 0; i < 6; ++i) s_cap.pc[i] = (int32_t)word(payload, bytes, 1 + i);
    } else if (type == 39 && word(payload, bytes, 0)) {
        s_cap.dz_valid = 1;
        for (int i = 0; i < 3; ++i) {
            uint32_t w = word(payload, bytes, 1 + i);
            std::memcpy(&s_cap.dz[i], &w, 4);
        }
    } else if (type == 20) {
        for (int i = 0; i < 4; ++i) s_cap.area[i] = (int32_t)word(payload, bytes, i);
    }
    if ((type >= 9 && type <= 12) || type == FG_REC_PROJECTED) {
        if (stored) raw_triangle(type, payload, bytes, cmd);
        s_cap.src_valid = s_cap.pc_valid = s_cap.dz_valid = 0;
    }
}

void fg_list_open(void) {
    FgList &l = s_cap.l[s_cap.cur];
    l.used = 0;
    l.count = 0;
    l.valid = 0;
    fg_prims_reset(&l.prims);
    std::memset(l.state, 0, sizeof l.state);
    FG_OP_VOID(state_words, l.state);
    if (fg_ops() && fg_ops()->state_words) std::memcpy(s_cap.area, &l.state[12], sizeof s_cap.area);   // draw area x1, y1, x2, y2
    s_cap.nraw = 0;
    s_cap.pc_valid = s_cap.src_valid = 0;
}

static void close_list(FgList &l) {
    l.valid = 1;
    const int32_t *b = s_cap.cur_buf >= 0 ? s_cap.buf[s_cap.cur_buf] : nullptr;
    const int32_t bx = b ? b[0] : 0, by = b ? b[1] : 0, bw = b ? b[2] : 0, bh = b ? b[3] : 0;
    l.x = bx;
    l.y = by;
    l.w = bw;
    l.h = bh;
    int scale = 0, ww = 0, wo = 0;
    FG_OP_VOID(display_facts, &scale, &ww, &wo);
    l.scale = scale;
    l.wide_w = ww;
    l.wide_off = wo;
    if (!grow(l.map, l.map_cap, l.count, 1)) {
        l.valid = 0;
        return;
    }
    for (uint32_t i = 0; i < l.count; ++i) l.map[i] = 0xFFFFFFFFu;
    fg_prims_reset(&l.prims);
    for (uint32_t i = 0; i < s_cap.nraw; ++i) {
        const FgRaw &r = s_cap.raw[i];
        if (!(r.area[2] >= bx && r.area[0] < bx + bw && r.area[3] >= by && r.area[1] < by + bh)) continue;
        const int32_t k[4] = {r.area[0] - bx, r.area[1] - by, r.area[2] - bx, r.area[3] - by};
        FgPrim p;
        p.cmd = r.cmd;
        p.key = fg_hash(r.key, k, 4);
        p.view = fg_hash(0x811C9DC5u, k, 4);
        p.x1 = (float)k[0];
        p.y1 = (float)k[1];
        p.x2 = (float)k[2];
        p.y2 = (float)k[3];
        std::memcpy(p.src, r.src, sizeof p.src);
        for (int j = 0; j < 3; ++j) {
            p.sx[j] = r.sx[j] - (float)bx;
            p.sy[j] = r.sy[j] - (float)by;
        }
        std::memcpy(p.v, r.v, sizeof p.v);
        std::memcpy(p.h, r.h, sizeof p.h);
        std::memcpy(p.dz, r.dz, sizeof p.dz);
        if (!fg_prims_add(&l.prims, &p)) {
            l.valid = 0;
            return;
        }
        if (r.cmd < l.count) l.map[r.cmd] = l.prims.count - 1;
    }
}

void fg_rotate(void) {
    FgList &l = s_cap.l[s_cap.cur];
    close_list(l);
    if (s_cap.partial) {
        s_cap.partial = 0;
        l.valid = 0;
    }
    s_cap.older = s_cap.newer;
    s_cap.newer = s_cap.cur;
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < FG_SLOTS; ++i) {
            if (i == s_cap.older || i == s_cap.newer) continue;
            if (fg_state().pending && (i == fg_state().pa || i == fg_state().pb)) continue;
            s_cap.cur = i;
            fg_list_open();
            return;
        }
        fg_finish();   // no slot is free: the run gives its lists back
    }
}

void fg_capture_free(void) {
    for (FgList &l : s_cap.l) {
        std::free(l.bytes);
        std::free(l.offsets);
        std::free(l.map);
        fg_prims_free(&l.prims);
    }
    std::free(s_cap.raw);
    s_cap.~FgCapture();
    new (&s_cap) FgCapture();
}

void fg_reset_capture(void) {
    for (FgList &l : s_cap.l) l.valid = 0;
    fg_state().have_last = 0;
    s_cap.cur_buf = -1;
    s_cap.partial = 0;
    s_cap.broken.store(0);
    fg_list_open();
}

void fg_capture_broken(void) {
    if (fg_state().on.load()) s_cap.broken.store(1);
}

void fg_capture_check_broken(void) {
    if (!s_cap.broken.exchange(0)) return;
    for (int i = 0; i < FG_SLOTS; ++i)
        if (i != s_cap.cur) s_cap.l[i].valid = 0;
    fg_state().have_last = 0;
    s_cap.partial = 1;
}

void fg_buffers_note(int x, int y, int w, int h) {
    for (int i = 0; i < s_cap.nbuf; ++i) {
        int32_t *b = s_cap.buf[i];
        if (b[0] == x && b[1] == y) {
            b[2] = w;
            b[3] = h;
            return;
        }
    }
    if (s_cap.nbuf == 4) {
        std::memmove(s_cap.buf[0], s_cap.buf[1], sizeof s_cap.buf[0] * 3);
        s_cap.nbuf = 3;
        s_cap.cur_buf = -1;
    }
    const int32_t r[4] = {x, y, w, h};
    std::memcpy(s_cap.buf[s_cap.nbuf++], r, sizeof r);
}

int fg_capturing_buffer(int x, int y) {
    return s_cap.cur_buf >= 0 && s_cap.buf[s_cap.cur_buf][0] == x && s_cap.buf[s_cap.cur_buf][1] == y;
}

void fg_forget_buffer(void) { s_cap.cur_buf = -1; }

int fg_list_index_ok(int slot) { return slot >= 0 && slot < FG_SLOTS; }
const FgList *fg_list(int slot) { return fg_list_index_ok(slot) ? &s_cap.l[slot] : nullptr; }
int fg_current_slot(void) { return s_cap.cur; }
int fg_newer_slot(void) { return s_cap.newer; }
int fg_older_slot(void) { return s_cap.older; }
