// GPU diagnostics for the debug server: CRTC registers, command counters, transfer histories,
// the shaded-quad capture and the display timeline.
#include <cstring>

#include "cpu_state.h"
#include "gpu.h"
#include "gpu_internal.h"
#include "psx_clock.h"
#include "psx_trace_facts.h"

namespace {
// Snapshot taken when a transfer begins. The registers and ten stack words are captured once, at
// the start; afterwards words counts every data word, while data keeps just the first four.
struct A0Record {
    uint16_t x, y, w, h;
    uint32_t data[4];
    uint32_t words;
    uint32_t func;
    uint32_t sp, ra, s1, s2, a0, a1;
    uint32_t frame;
    uint32_t stack[10];
};
// Filled once and not recycled: after 128 transfers the history is full and later ones go
// unrecorded, so it shows the earliest transfers of the session.
A0Record s_a0_history[128];
int s_a0_count;
// Index of the record that incoming data words belong to; -1 when there is none.
int s_a0_slot = -1;

struct C0Record {
    uint16_t x, y, w, h;
    uint32_t func, sp, s1;
    uint32_t data[4];
    uint32_t reads;
    uint32_t frame;
};
// A ring, unlike the fill-once history above: the newest 256 transfers survive. The size must stay
// a power of two, because slots are found with & 255.
C0Record s_c0_history[256];
uint64_t s_c0_total;
int s_c0_slot = -1;

GpuShadedQuadRecord s_sq_buf[32];
int s_sq_armed, s_sq_count;

constexpr uint32_t kTimelineSize = 32768;
GpuTimelineEntry s_ring[kTimelineSize];
uint64_t s_total;
int s_frozen;

// Reads 0 for every register while no CPU state is attached, so records can be made before that
// without a crash.
uint32_t reg(int r) { return debug_cpu_ptr ? debug_cpu_ptr->gpr[r] : 0; }

// Stack words above sp that lie in main RAM (any segment); others stay 0. Read straight from
// RAM: a guest load would be recorded, replayed or traced as if the game had made it.
uint32_t stack_word(uint32_t sp, int i) {
    const uint32_t a = sp + 4u * (uint32_t)i;
    uint32_t word = 0;
    // The mask drops the segment bits, so 0x801FFF00 becomes 0x001FFF00. Addresses from 0xC0000000
    // up are turned away first, since masking would otherwise make them look like RAM.
    if (!debug_cpu_ptr || a >= 0xC0000000u || !gpu_guest_word(a & 0x1FFFFFFF, &word)) return 0;
    return word;
}

// Makes every int output of the getters optional: callers pass null for what they do not want.
void set(int *p, int v) {
    if (p) *p = v;
}
}  // namespace

void gpu_diag_a0_begin(int x, int y, int w, int h) {
    // Closed before the full check. Otherwise the words of a transfer that finds the history full
    // would be added to the last stored record.
    s_a0_slot = -1;
    if (s_a0_count >= 128) return;
    A0Record &e = s_a0_history[s_a0_count];
    e = A0Record{};
    e.x = (uint16_t)x;
    e.y = (uint16_t)y;
    e.w = (uint16_t)w;
    e.h = (uint16_t)h;
    e.func = g_debug_current_func_addr;
    e.sp = reg(R_SP);
    e.ra = reg(R_RA);
    e.s1 = reg(R_S1);
    e.s2 = reg(R_S2);
    e.a0 = reg(R_A0);
    e.a1 = reg(R_A1);
    e.frame = gpu_frame_number();
    for (int i = 0; i < 10; i++) e.stack[i] = stack_word(e.sp, i);
    s_a0_slot = s_a0_count++;
}

void gpu_diag_a0_word(uint32_t word) {
    if (s_a0_slot < 0 || s_a0_slot > 127) return;
    A0Record &e = s_a0_history[s_a0_slot];
    // Later words are counted but not stored, so words can far exceed the four values held.
    if (e.words < 4) e.data[e.words] = word;
    e.words++;
}

void gpu_diag_c0_begin(int x, int y, int w, int h) {
    // The total keeps growing and its low eight bits choose the slot: transfer 256 lands in slot 0
    // again and replaces transfer 0.
    const int slot = (int)(s_c0_total & 255);
    C0Record &e = s_c0_history[slot];
    e = C0Record{};
    e.x = (uint16_t)x;
    e.y = (uint16_t)y;
    e.w = (uint16_t)w;
    e.h = (uint16_t)h;
    e.func = g_debug_current_func_addr;
    e.sp = reg(R_SP);
    e.s1 = reg(R_S1);
    e.frame = gpu_frame_number();
    s_c0_slot = slot;
    s_c0_total++;
}

void gpu_diag_c0_word(uint32_t word, int closed) {
    if (s_c0_slot < 0) return;
    C0Record &e = s_c0_history[s_c0_slot];
    if (e.reads <= 3) e.data[e.reads] = word;
    e.reads++;
    // Closing the slot on the last word keeps a stray later word from being counted in this
    // record.
    if (closed) s_c0_slot = -1;
}

void gpu_diag_shaded_quad(const int *xs, const int *ys, const uint32_t *colours) {
    // Quads are taken only between arming and reading, and only the first 32; the rest are dropped
    // without being counted.
    if (!s_sq_armed || s_sq_count >= 32) return;
    GpuShadedQuadRecord &q = s_sq_buf[s_sq_count++];
    for (int k = 0; k < 4; k++) {
        q.x[k] = xs[k];
        q.y[k] = ys[k];
        q.colour[k] = colours[k];
    }
}

// Kept for the debug server's gpu_state command.
void gpu_get_crtc_debug(int *x1, int *x2, int *y1, int *y2, int *hres1, int *hres2) {
    set(x1, (int)g_gpu.h_display_x1);
    set(x2, (int)g_gpu.h_display_x2);
    set(y1, (int)g_gpu.v_display_y1);
    set(y2, (int)g_gpu.v_display_y2);
    set(hres1, (int)g_gpu.hres1);
    set(hres2, (int)g_gpu.hres2);
}

uint64_t gpu_get_gp0_count(void) { return g_gp0_counters.write; }

void gpu_get_gp0_stats(uint64_t *nop, uint64_t *fill, uint64_t *draw, uint64_t *env, uint64_t *copy) {
    if (nop) *nop = g_gp0_counters.nop;
    if (fill) *fill = g_gp0_counters.fill;
    if (draw) *draw = g_gp0_counters.draw;
    if (env) *env = g_gp0_counters.env;
    if (copy) *copy = g_gp0_counters.copy;
}

// Masked to eight bits to stay inside the 256 counters, so 0x120 reads the counter of 0x20.
uint32_t gpu_get_opcode_count(uint32_t opcode) { return g_gp0_counters.opcode[opcode & 0xFF]; }

int gpu_get_a0_count(void) { return s_a0_count; }

// Index 0 is the oldest transfer. Returns 0 and leaves the outputs untouched when i is out of
// range, otherwise 1; the two companion getters below follow the same rule.
int gpu_get_a0_history(int i, int *x, int *y, int *w, int *h, int *fw0, int *fw1, int *words) {
    if (i < 0 || i >= s_a0_count) return 0;
    const A0Record &e = s_a0_history[i];
    set(x, e.x);
    set(y, e.y);
    set(w, e.w);
    set(h, e.h);
    set(fw0, (int)e.data[0]);
    set(fw1, (int)e.data[1]);
    set(words, (int)e.words);
    return 1;
}

int gpu_get_a0_extra(int i, int *func, int *sp, int *ra, int *s1, uint32_t stack[10]) {
    if (i < 0 || i >= s_a0_count) return 0;
    const A0Record &e = s_a0_history[i];
    set(func, (int)e.func);
    set(sp, (int)e.sp);
    set(ra, (int)e.ra);
    set(s1, (int)e.s1);
    // Copies all ten words, so a caller that passes a buffer must have room for 40 bytes.
    if (stack) std::memcpy(stack, e.stack, sizeof e.stack);
    return 1;
}

// Kept for the debug server's a0_history command.
int gpu_get_a0_src(int i, int *s2, int *a0, int *a1, int *frame) {
    if (i < 0 || i >= s_a0_count) return 0;
    const A0Record &e = s_a0_history[i];
    set(s2, (int)e.s2);
    set(a0, (int)e.a0);
    set(a1, (int)e.a1);
    set(frame, (int)e.frame);
    return 1;
}

uint64_t gpu_get_c0_total(void) { return s_c0_total; }
int gpu_get_c0_count(void) { return s_c0_total < 256 ? (int)s_c0_total : 256; }

namespace {
const C0Record *c0_at(int i) {
    if (i < 0 || i >= gpu_get_c0_count()) return nullptr;
    // Turns an age index, 0 being the oldest, into a slot. Up to 256 transfers the two are equal.
    // With a total of 300, i = 0 gives 300 & 255 = 44, the oldest survivor, and i = 255 gives 43,
    // the newest.
    return &s_c0_history[s_c0_total <= 256 ? i : (int)((s_c0_total + (uint64_t)i) & 255)];
}
}  // namespace

int gpu_get_c0_history(int i, int *x, int *y, int *w, int *h, int *func, int *sp, int *s1, int *fw0, int *fw1,
                       int *reads) {
    const C0Record *e = c0_at(i);
    if (!e) return 0;
    set(x, e->x);
    set(y, e->y);
    set(w, e->w);
    set(h, e->h);
    set(func, (int)e->func);
    set(sp, (int)e->sp);
    set(s1, (int)e->s1);
    set(fw0, (int)e->data[0]);
    set(fw1, (int)e->data[1]);
    set(reads, (int)e->reads);
    return 1;
}

// Kept for the debug server's c0_history command.
int gpu_get_c0_frame(int i) {
    const C0Record *e = c0_at(i);
    // An index out of range also gives 0, so the caller should check it against gpu_get_c0_count
    // first.
    return e ? (int)e->frame : 0;
}

void gpu_arm_shaded_quad_capture(void) {
    s_sq_armed = 1;
    s_sq_count = 0;
}

int gpu_get_shaded_quad_capture(const void **records) {
    // Reading ends the capture, so the records hold still while the caller walks them. The pointer
    // is to the static buffer itself, whose contents are overwritten after the next arming.
    s_sq_armed = 0;
    if (records) *records = s_sq_buf;
    return s_sq_count;
}

void gpu_timeline_note(uint8_t kind, uint32_t a, uint32_t b) {
    // A frozen timeline drops events without advancing s_total, so the entries already held stay
    // readable and the sequence numbers have no gap afterwards.
    if (s_frozen) return;
    GpuTimelineEntry &e = s_ring[s_total % kTimelineSize];
    s_total++;
    e.a = a;
    e.b = b;
    e.kind = kind;
    e.cycle = psx_get_cycle_count();
    e.frame = gpu_frame_number();
}

void gpu_timeline_set_frozen(int frozen) { s_frozen = frozen != 0; }
uint64_t gpu_timeline_total(void) { return s_total; }

int gpu_timeline_get(uint64_t n, GpuTimelineEntry *out) {
    // n is an absolute sequence number, not a ring index. With a total of 40000, entries 7232 to
    // 39999 are still held. Testing n >= s_total first keeps the unsigned subtraction from
    // wrapping.
    if (n >= s_total || s_total - n > kTimelineSize || !out) return 0;
    *out = s_ring[n % kTimelineSize];
    return 1;
}

const char *gpu_timeline_kind_name(uint32_t kind) {
    static const char *const kNames[10] = {"?", "vblank", "disp_start", "draw_area", "ll_start",
                                           "ll_end", "present", "present_skip", "disp_capture", "fill"};
    // Only the low byte selects a name, so 0x102 gives "disp_start"; anything from 10 up gives
    // "?".
    kind &= 0xFF;
    return kind < 10 ? kNames[kind] : "?";
}

void gpu_gp0_ring_set_frozen(int) {}
// Kept for the debug server's gpu_ring_stats command.
uint64_t gpu_gp0_ring_total(void) { return 0; }
uint32_t gpu_gp0_ring_capacity(void) { return 0; }
// Kept for the debug server's gpu_ring_stats command and GP0 ring dumps.
uint32_t gpu_gp0_ring_max_words(void) { return 12; }
// Kept for the debug server's GP0 ring dumps.
int gpu_gp0_ring_dump_frame(uint32_t, GpuGp0Record *, int) { return 0; }

// Kept for the debug server's gpu_ring_stats command.
void gpu_gp0_ring_frame_span(uint32_t, uint64_t *first, uint64_t *last) {
    if (first) *first = 0;
    if (last) *last = 0;
}
