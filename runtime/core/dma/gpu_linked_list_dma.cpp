// GPU linked-list DMA: the walker, the controller's callbacks, the CPU hold that keeps the
// guest inside the CHCR2 write while the list is sent, and host draw ranges.
#include <chrono>
#include <cstring>

#include "dma_internal.h"
#include "event_ring.h"
#include "psx_clock.h"
#include "psx_core_hooks.h"
#include "psx_cycle_freeze.h"
#include "psx_irq.h"
#include "psx_loadstore.h"
#include "psx_ls_shadow.h"
#include "psx_machine.h"
#include "psx_mod_arena.h"
#include "psx_trace_facts.h"

static uint32_t gpu_ot_polls_this_walk = 0;

namespace {

struct DmaHostDrawRange {
    uint32_t address;   // 24 bits
    uint32_t length;    // bytes
};

DmaHostDrawRange s_host_draw[2];
const uint8_t *s_host_draw_view[2];
uint64_t s_host_draw_nodes = 0;
uint64_t s_host_draw_words = 0;

DmaGpuOtStats gpu_ot_stats;
uint64_t gpu_ot_start_cycle = 0;
DmaHoldStats s_hold_stats;
DmaHoldEntry s_hold_ring[DMA_HOLD_RING_SIZE];

// ---- the walker ----

void end_walk(DmaGpuLinkedList *st, int abnormal, const DmaGpuLlOps *ops, void *context) {
    st->countdown = 0;
    st->active = 0;
    st->phase = 0;
    if (abnormal) st->stopped = 1;
    if (ops->complete) ops->complete(context, abnormal ? 1 : st->stopped);
}

inline uint32_t resolve(const DmaGpuLlOps *ops, void *context, uint32_t address) {
    return ops->resolve_address ? ops->resolve_address(context, address) : address;
}

inline int begin(const DmaGpuLlOps *ops, void *context, uint32_t address, uint32_t count) {
    return ops->begin_node ? ops->begin_node(context, address, count) != 0 : 1;
}

// ---- the controller's callbacks ----

// The host draw view holding the word at address, or null.
const uint8_t *host_draw_word(uint32_t address) {
    uint32_t a = address & 0xFFFFFFu;
    for (int i = 0; i < 2; i++) {
        const DmaHostDrawRange &r = s_host_draw[i];
        if (s_host_draw_view[i] && a >= r.address && a - r.address <= r.length - 4 && r.length >= 4)
            return s_host_draw_view[i] + (a - r.address);
    }
    return nullptr;
}

uint32_t ll_resolve_address(void *, uint32_t address) { return psx_mod_gpu_dma_resolve_address(address); }

uint32_t ll_read_word(void *, uint32_t address) {
    if (const uint8_t *p = host_draw_word(address)) {
        uint32_t w;
        std::memcpy(&w, p, 4);
        return w;
    }
    return psx_read_word(address);
}

void ll_observe_header(void *, uint32_t address, uint32_t header) {
    const PsxDeviceListWalk *lw = g_dma_port[2].list_walk;
    if (lw && lw->header) lw->header(address, header);
}

int ll_begin_node(void *, uint32_t address, uint32_t word_count) {
    const PsxDeviceListWalk *lw = g_dma_port[2].list_walk;
    if (lw && lw->node) lw->node(address, word_count);
    return 1;
}

void ll_emit_word(void *, uint32_t address, uint32_t word) {
    g_dma_port[2].to_device_source(address);
    g_dma_port[2].to_device_word(word);
}

void note_walk_end_stats(void) {
    DmaGpuOtStats &s = gpu_ot_stats;
    s.nodes_last = g_dma.walk.nodes;
    s.words_last = g_dma.walk.words_read;
    s.cycles_last = psx_cycle_count - gpu_ot_start_cycle;
    if (s.nodes_last > s.nodes_max) s.nodes_max = s.nodes_last;
    if (s.words_last > s.words_max) s.words_max = s.words_last;
    if (s.cycles_last > s.cycles_max) s.cycles_max = s.cycles_last;
}

void ll_complete(void *, int stopped) {
    gpu_ot_stats.completes++;
    note_walk_end_stats();
    g_dma.ch[2].madr = stopped ? g_dma.walk.node_address : DMA_GPU_LL_END;
    dma_gpu_walk_notify_end(1);
    dma_complete_transfer(2);
}

const DmaGpuLlOps gpu_ll_ops = {ll_resolve_address, ll_read_word, ll_observe_header, ll_begin_node, ll_emit_word, ll_complete};

// ---- host draw fast path ----

// Words of the GP0 packet starting with cmd that the fast path accepts, 0 for any other.
uint32_t host_draw_packet_words(uint32_t cmd) {
    if (cmd >= 0xE1 && cmd <= 0xE6) return 1;
    if (cmd < 0x20 || cmd > 0x3F) return 0;
    bool quad = cmd & 0x08, gouraud = cmd & 0x10, textured = cmd & 0x04;
    uint32_t n = gouraud ? (quad ? 8 : 6) : (quad ? 5 : 4);
    return n + (textured ? (quad ? 4 : 3) : 0);
}

inline uint32_t view_word(const uint8_t *p, uint32_t index) {
    uint32_t w;
    std::memcpy(&w, p + 4 * index, 4);
    return w;
}

// Cycles that walk the current node at once when it lies in a host draw range and holds only
// recognised draw packets; 0 when it does not qualify.
uint32_t host_draw_node_cycles(void) {
    const DmaGpuLinkedList &w = g_dma.walk;
    if (w.phase < DMA_GPU_LL_PHASE_HEADER || w.phase > DMA_GPU_LL_PHASE_PAYLOAD) return 0;
    uint32_t hdr = w.node_address & 0xFFFFFFu;
    for (int i = 0; i < 2; i++) {
        const DmaHostDrawRange &r = s_host_draw[i];
        if (!s_host_draw_view[i] || r.length < 4 || hdr < r.address || hdr - r.address > r.length - 4) continue;
        const uint8_t *node = s_host_draw_view[i] + (hdr - r.address);
        uint32_t count = w.phase == DMA_GPU_LL_PHASE_HEADER ? view_word(node, 0) >> 24 : w.node_words;
        if ((uint64_t)(hdr - r.address) + 4ull * (count + 1) > r.length) return 0;
        for (uint32_t k = 0; k < count;) {
            uint32_t n = host_draw_packet_words(view_word(node, 1 + k) >> 24);
            if (!n || k + n > count) return 0;
            k += n;
        }
        if (w.phase == DMA_GPU_LL_PHASE_HEADER) return count + 1;
        if (count == 0 || w.words_done >= count) return 0;
        return count - w.words_done;
    }
    return 0;
}

bool host_draw_any(void) { return s_host_draw[0].length || s_host_draw[1].length; }

inline uint64_t host_now_us(void) {
    using namespace std::chrono;
    return (uint64_t)duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

inline uint32_t sat32(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)v; }

inline bool walk_may_run(void) {
    return g_dma.walk.active && (g_dma.ch[2].chcr & DMA_CHCR_START) && dma_chan_enabled(2);
}

// Keeps the guest inside the CHCR2 write, stepping guest time to each word of the walk and
// servicing every device on the way.
void cpu_hold(void) {
    DmaGpuLinkedList &w = g_dma.walk;
    uint64_t cycle0 = psx_cycle_count, us0 = host_now_us();
    uint32_t words0 = w.words_read, steps = 0;
    while (walk_may_run()) {
        if (host_draw_any()) {
            if (uint32_t adv = host_draw_node_cycles()) {
                uint32_t before = w.words_read;
                dma_gpu_ll_advance(&w, adv, &gpu_ll_ops, nullptr);
                s_host_draw_nodes++;
                s_host_draw_words += w.words_read - before;
                continue;
            }
        }
        uint64_t n = (uint64_t)dma_gpu_ll_cycles_to_event(&w) + g_psx_cyc_batch;
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        uint32_t before = w.words_read;
        uint32_t step = sat32(n);
        if (g_ls_replay_active || g_event_step_conservative) {
            psx_advance_cycles_slow(step);
        } else {
            psx_cycle_count += step;
            if (psx_cycle_count >= psx_next_service_cycle) psx_devices_service_to_now();
        }
        psx_devices_service_to_now();
        steps++;
        if (!w.active || w.words_read == before) break;
    }
    uint64_t held = psx_cycle_count - cycle0, us = host_now_us() - us0;
    uint32_t words = w.words_read - words0;
    bool exc = psx_get_in_exception() != 0;
    DmaHoldEntry &e = s_hold_ring[s_hold_stats.count % DMA_HOLD_RING_SIZE];
    e = DmaHoldEntry{s_hold_stats.count, cycle0, sat32(held), words, steps, sat32(us), (uint32_t)psx_frame_count(),
                     g_debug_last_store_pc, g_dma.ch[2].madr, (uint8_t)exc, w.active};
    DmaHoldStats &s = s_hold_stats;
    s.count++;
    s.held_cycles += held;
    s.host_us += us;
    s.words += words;
    s.steps += steps;
    if (exc) {
        s.exc_count++;
        s.exc_held_cycles += held;
        s.exc_host_us += us;
    }
}

}  // namespace

void dma_gpu_ll_start(DmaGpuLinkedList *state, uint32_t address, uint32_t budget) {
    DmaGpuLinkedList z{};
    z.active = 1;
    z.phase = DMA_GPU_LL_PHASE_HEADER;
    z.list_start = address;
    z.node_address = address;
    z.countdown = 1;
    z.node_budget = budget;
    z.rank = -1;
    *state = z;
}

static void dma_gpu_ll_cancel(DmaGpuLinkedList *state) { *state = DmaGpuLinkedList{}; }

uint32_t dma_gpu_ll_cycles_to_event(const DmaGpuLinkedList *state) {
    if (!state->active) return DMA_NO_EVENT;
    return state->countdown ? state->countdown : 1;
}

void dma_gpu_ll_advance(DmaGpuLinkedList *st, uint32_t cycles, const DmaGpuLlOps *ops, void *context) {
    if (!st->active || !cycles || !ops || !ops->read_word) return;
    for (;;) {
        if (cycles < st->countdown) {
            st->countdown -= cycles;
            return;
        }
        cycles -= st->countdown;
        st->countdown = 0;
        bool begin_follows = false;
        switch (st->phase) {
        case DMA_GPU_LL_PHASE_HEADER: {
            if (st->nodes >= st->node_budget) {
                end_walk(st, 1, ops, context);
                return;
            }
            uint32_t addr = resolve(ops, context, st->node_address);
            st->node_address = addr;
            uint32_t header = ops->read_word(context, addr);
            if (ops->observe_header) ops->observe_header(context, addr, header);
            st->nodes++;
            st->words_read++;
            st->node_words = header >> 24;
            st->words_done = 0;
            st->next = header & 0xFFFFFFu;
            if (st->node_words) {
                st->phase = DMA_GPU_LL_PHASE_BEGIN;
                st->emit = 1;
                begin_follows = true;
                break;
            }
            st->rank++;
            st->emit = (uint8_t)begin(ops, context, addr, 0);
            if (st->next == DMA_GPU_LL_END) {
                end_walk(st, 0, ops, context);
                return;
            }
            st->node_address = resolve(ops, context, st->next);
            break;
        }
        case DMA_GPU_LL_PHASE_BEGIN:
            st->emit = (uint8_t)begin(ops, context, st->node_address, st->node_words);
            st->phase = DMA_GPU_LL_PHASE_PAYLOAD;
            break;
        case DMA_GPU_LL_PHASE_PAYLOAD: {
            uint32_t addr = resolve(ops, context, st->node_address + 4 + 4 * st->words_done);
            if (st->emit) {
                uint32_t word = ops->read_word(context, addr);
                if (ops->emit_word) ops->emit_word(context, addr, word);
            }
            st->words_read++;
            st->words_done++;
            if (st->words_done >= st->node_words) {
                if (st->next == DMA_GPU_LL_END) {
                    end_walk(st, 0, ops, context);
                    return;
                }
                st->phase = DMA_GPU_LL_PHASE_HEADER;
                st->node_address = resolve(ops, context, st->next);
            }
            break;
        }
        default:
            end_walk(st, 1, ops, context);
            return;
        }
        if (!st->active) return;
        if (begin_follows) continue;
        st->countdown = 1;
        if (!cycles) return;
    }
}

int dma_gpu_linked_list_active(void) { return g_dma.walk.active ? 1 : 0; }

void dma_gpu_walk_notify_begin(int resumed) {
    const PsxDeviceListWalk *lw = g_dma_port[2].list_walk;
    if (lw && lw->begin) lw->begin(g_dma.walk.list_start, resumed ? g_dma.walk.rank : -1, resumed);
}

void dma_gpu_walk_notify_end(int completed) {
    const PsxDeviceListWalk *lw = g_dma_port[2].list_walk;
    if (lw && lw->end) lw->end(completed, g_dma.walk.nodes, g_dma.walk.words_read);
}

void dma_gpu_walk_start(void) {
    DmaGpuLinkedList &w = g_dma.walk;
    if (w.active) {
        gpu_ot_stats.starts_dropped++;
    } else {
        uint32_t addr = psx_mod_gpu_dma_resolve_address(g_dma.ch[2].madr);
        dma_gpu_ll_start(&w, addr, DMA_GPU_LL_NODE_BUDGET);
        dma_gpu_walk_notify_begin(0);
        event_ring_record_aux(EVENT_DMA_SCHED, 2, g_dma.ch[2].chcr);
        gpu_ot_polls_this_walk = 0;
        gpu_ot_stats.starts++;
        gpu_ot_start_cycle = psx_cycle_count;
    }
    while (g_psx_render_pass_active && w.active) dma_gpu_ll_advance(&w, 0xFFFFFFFFu, &gpu_ll_ops, nullptr);
    if (psx_in_device_service || g_ls_replay_active || g_psx_guest_time_frozen) return;
    cpu_hold();
}

void dma_gpu_walk_advance(uint32_t cycles) {
    if (!walk_may_run()) return;
    dma_set_context(2, g_dma.walk.node_address);
    dma_gpu_ll_advance(&g_dma.walk, cycles, &gpu_ll_ops, nullptr);
}

void dma_gpu_walk_cancel(void) {
    DmaGpuLinkedList &w = g_dma.walk;
    if (!w.active) return;
    note_walk_end_stats();
    DmaGpuOtStats &s = gpu_ot_stats;
    s.cancel_ring[s.cancel_ring_count % 8] = DmaGpuOtCancel{g_debug_last_store_pc, g_dma.ch[2].chcr, w.nodes, w.words_read,
                                                            sat32(s.cycles_last), gpu_ot_polls_this_walk};
    s.cancel_ring_count++;
    s.cancels++;
    dma_gpu_walk_notify_end(0);
    dma_gpu_ll_cancel(&w);
}

void dma_gpu_walk_reset(void) {
    g_dma.walk = DmaGpuLinkedList{};
    for (int i = 0; i < 2; i++) {
        s_host_draw[i] = DmaHostDrawRange{};
        s_host_draw_view[i] = nullptr;
    }
}

void dma_gpu_note_chcr_read(void) {
    gpu_ot_stats.reads_total++;
    if (g_dma.walk.active) {
        gpu_ot_stats.reads_in_walk++;
        gpu_ot_polls_this_walk++;
    }
}

int psx_mod_set_host_gpu_draw_range(uint32_t index, uint32_t address, uint32_t byte_length) {
    if (index > 1 || address > 0xBFFFFFFFu || psx_mod_hook_host_output_scope()) return 0;
    const uint8_t *view = nullptr;
    if (byte_length) {
        if ((byte_length & 3) || (address & 3) || !psx_mod_gpu_dma_memory_contains(address, byte_length)) return 0;
        view = psx_mod_gpu_dma_read_view(address, byte_length);
        if (!view) return 0;
    }
    s_host_draw[index] = DmaHostDrawRange{address & 0xFFFFFFu, byte_length};
    s_host_draw_view[index] = view;
    return 1;
}

DmaGpuOtStats *dma_debug_get_gpu_ot_stats(DmaGpuOtStats *out) {
    if (!out) return nullptr;
    *out = gpu_ot_stats;
    out->active = g_dma.walk.active;
    out->initiator_pc = s_dma_ch_initiator_pc[2];
    return out;
}

// Kept for the debug server's device timing and register trace queries.
const DmaHoldEntry *dma_debug_get_gpu_hold(DmaHoldStats *stats_out) {
    if (stats_out) *stats_out = s_hold_stats;
    return s_hold_ring;
}

void dma_debug_host_draw(uint64_t *nodes_out, uint64_t *words_out) {
    if (nodes_out) *nodes_out = s_host_draw_nodes;
    if (words_out) *words_out = s_host_draw_words;
}
