// Frame history, display ring and fingerprint ring. Everything runs on the emulation thread.
#include "debug_frame_history.h"

#include <cstdlib>
#include <cstring>

#include "cpu_state.h"
#include "debug_server.h"
#include "debug_server_handlers.h"
#include "guest_cycle_profile.h"
#include "psx_clock.h"
#include "psx_env.h"
#include "psx_loadstore.h"
#include "psx_machine.h"
#include "psx_memory.h"
#include "sio.h"

namespace {

constexpr uint64_t kFpSeed = 1469598103934665603ull;
constexpr size_t kVramBytes = 1048576;

DebugFrameRecord *s_frame_history;
uint64_t s_history_count;
uint32_t s_snapshot_active[4];
uint32_t s_snapshot_addrs[4];
DebugDisplaySlot s_disp_ring[DEBUG_DISPLAY_RING_SLOTS];
uint8_t *s_disp_ring_px;
bool s_disp_ring_failed;
uint64_t s_fp[9];
DebugFpEntry *s_fp_ring;
uint32_t s_fp_head;
uint64_t s_fp_total;
uint32_t s_fmv_quiet;

// FMV-quiet may be set unless PSX_DEBUG_FMV_QUIET starts with "0".
bool fmv_quiet_allowed() {
    static const int allowed = [] {
        std::string v = psx_env_text("PSX_DEBUG_FMV_QUIET", "");
        return v.empty() || v[0] != '0';
    }();
    return allowed != 0;
}

void fill_record(DebugFrameRecord *r, uint64_t f) {
    const CPUState *cpu = debug_cpu_ptr;
    r->frame = (uint32_t)f;
    r->verify_pass = -1;
    r->diff_count = 0;
    memcpy(r->gpr, cpu->gpr, sizeof r->gpr);
    r->hi = cpu->hi;
    r->lo = cpu->lo;
    r->sr = cpu->cop0[12];
    r->cause = cpu->cop0[13];
    r->epc = cpu->cop0[14];
    r->i_stat = i_stat;
    r->i_mask = i_mask;
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    r->disp_x = (uint16_t)d.x;
    r->disp_y = (uint16_t)d.y;
    r->disp_w = (uint16_t)d.width;
    r->disp_h = (uint16_t)d.visible_height;
    r->disp_off = d.disabled ? 1 : 0;
    r->pad = sio_get_pad_buttons();
    r->sio_stat = sio_peek_stat();
    r->sio_ctrl = sio_peek_ctrl();
    r->dispatch_count = 0;
    r->total_dispatches = psx_frame_count();
    snprintf(r->last_func, sizeof r->last_func, "(no tracking)");
    for (int w = 0; w < 4; w++) {
        r->snap_addr[w] = s_snapshot_addrs[w];
        if (s_snapshot_active[w] && s_snapshot_addrs[w]) {
            for (uint32_t i = 0; i < 128; i++) r->snap_bytes[w][i] = psx_read_byte(s_snapshot_addrs[w] + i);
        } else {
            memset(r->snap_bytes[w], 0, sizeof r->snap_bytes[w]);
        }
    }
}

void record_display(uint64_t f) {
    if (!s_disp_ring_px) {
        if (s_disp_ring_failed) return;
        s_disp_ring_px = (uint8_t *)calloc(DEBUG_DISPLAY_RING_SLOTS, kVramBytes);   // demand-zero pages
        if (!s_disp_ring_px) {
            s_disp_ring_failed = true;
            return;
        }
        for (uint32_t i = 0; i < DEBUG_DISPLAY_RING_SLOTS; i++) s_disp_ring[i].pixels = s_disp_ring_px + i * kVramBytes;
    }
    DebugDisplaySlot &s = s_disp_ring[f % DEBUG_DISPLAY_RING_SLOTS];
    s.frame = (uint32_t)f;
    s.valid = 0;
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    if (d.disabled || !d.width || !d.visible_height) return;
    gpu_timeline_note(8, 0, d.y * 65536 + d.x);
    s.info = d;
    // No GPU renderer keeps its own VRAM image in this build: the emulated VRAM is the picture.
    memcpy(s.pixels, gpu_get_vram(), kVramBytes);
    s.valid = 1;
}

}  // namespace

static int debug_display_ring_enabled(void) {
    static const int on = [] {
        std::string v = psx_env_text("PSX_DISPLAY_RING", "");
        return v.empty() || v[0] != '0';
    }();
    return on;
}

int debug_frame_history_start(void) {
    if (!s_frame_history) s_frame_history = (DebugFrameRecord *)calloc(DEBUG_HISTORY_FRAMES, sizeof(DebugFrameRecord));
    if (!s_fp_ring) {
        s_fp_ring = (DebugFpEntry *)calloc(DEBUG_FP_RING_ENTRIES, sizeof(DebugFpEntry));
        debug_fp_reset();
    }
    s_history_count = 0;
    memset(s_snapshot_active, 0, sizeof s_snapshot_active);
    memset(s_snapshot_addrs, 0, sizeof s_snapshot_addrs);
    return s_frame_history != nullptr;
}

// The core advances the counter at the VBlank before the host's step runs: the frame that has
// just ended is the counter minus one.
void debug_server_record_frame(void) {
    if (!psx_frame_count()) return;
    const uint64_t f = psx_frame_count() - 1;
    if (s_fmv_quiet || !s_frame_history || !debug_cpu_ptr) {
        if (s_fmv_quiet) s_history_count = f + 1;
        return;
    }
    fill_record(&s_frame_history[f % DEBUG_HISTORY_FRAMES], f);
    if (debug_display_ring_enabled() && !debug_server_captures_frozen()) record_display(f);
    s_history_count = f + 1;
    if (s_fp_ring) {
        DebugFpEntry &e = s_fp_ring[s_fp_head];
        e.frame = (uint32_t)(f + 1);
        memcpy(e.words, s_fp, sizeof s_fp);
        e.cycle = psx_get_cycle_count();
        s_fp_total++;
        s_fp_head = (s_fp_head + 1) % DEBUG_FP_RING_ENTRIES;
    }
}

uint64_t debug_frame_history_count(void) { return s_history_count; }

const DebugFrameRecord *debug_frame_history_slot(uint64_t f) {
    return s_frame_history ? &s_frame_history[f % DEBUG_HISTORY_FRAMES] : nullptr;
}

const DebugFrameRecord *debug_frame_history_get(uint64_t f) {
    if (!s_frame_history || f >= s_history_count) return nullptr;
    if (s_history_count > DEBUG_HISTORY_FRAMES && f < s_history_count - DEBUG_HISTORY_FRAMES) return nullptr;
    const DebugFrameRecord *r = &s_frame_history[f % DEBUG_HISTORY_FRAMES];
    return r->frame == (uint32_t)f ? r : nullptr;
}

void debug_frame_set_snapshot(int slot, uint32_t addr, int active) {
    if (slot < 0 || slot > 3) return;
    s_snapshot_addrs[slot] = addr;
    s_snapshot_active[slot] = active ? 1 : 0;
}

void debug_frame_get_snapshot(int slot, uint32_t *addr, int *active) {
    bool ok = slot >= 0 && slot <= 3;
    if (addr) *addr = ok ? s_snapshot_addrs[slot] : 0;
    if (active) *active = ok ? (int)s_snapshot_active[slot] : 0;
}

const DebugDisplaySlot *debug_display_ring_slot(uint32_t index) {
    return s_disp_ring_px ? &s_disp_ring[index % DEBUG_DISPLAY_RING_SLOTS] : nullptr;
}

uint64_t debug_fp_total(void) { return s_fp_total; }
uint32_t debug_fp_head(void) { return s_fp_head; }
const DebugFpEntry *debug_fp_entry(uint32_t slot) { return s_fp_ring ? &s_fp_ring[slot % DEBUG_FP_RING_ENTRIES] : nullptr; }

void debug_fp_reset(void) {
    memset(s_fp, 0, sizeof s_fp);
    s_fp[0] = s_fp[1] = s_fp[4] = s_fp[6] = kFpSeed;
    s_fp_head = 0;
    s_fp_total = 0;
}

uint32_t debug_guest_ra(void) { return debug_cpu_ptr ? debug_cpu_ptr->gpr[31] : 0; }

int debug_server_set_fmv_quiet(int on) {
    if (fmv_quiet_allowed()) s_fmv_quiet = on ? 1 : 0;
    return (int)s_fmv_quiet;
}
int debug_server_fmv_quiet(void) { return s_fmv_quiet != 0; }

extern "C" void debug_server_set_cpu(CPUState *ctx) {
    debug_cpu_ptr = ctx;
    if (ctx) guest_cycle_profile_install();
}
