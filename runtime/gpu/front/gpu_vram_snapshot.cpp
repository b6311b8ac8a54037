// VRAM as a section of the machine-state blob, always the complete 1024 x 512 pixels. Slot files
// read it back through the renderer; raw captures (rewind, rollback) keep a mirror between
// captures and, while rows are tracked, bring only the dirty rows up to date. Main thread only.
#include <cstdio>
#include <cstring>

#include "gpu.h"
#include "gpu_backend.h"
#include "gpu_vram_dirty.h"
#include "psx_snapshot_sections.h"
#include "ws_engine.h"
#include "psx_stream_copy.h"

namespace {

constexpr size_t kVramBytes = 1024 * 512 * 2;

uint16_t s_vram_mirror[1024 * 512];
bool s_vram_mirror_valid = false;
uint32_t s_last_vram_dirty_rows = 512;
int s_last_vram_incremental = 0;

void note_full_copy(void) {
    s_last_vram_dirty_rows = 512;
    s_last_vram_incremental = 0;
}

// The mirror brought up to date for a raw capture.
const uint16_t *mirror_for_raw_capture(void) {
    if (!gpu_vram_dirty_tracking()) {
        gr_vram_transfer_out(0, 0, 1024, 512, s_vram_mirror);
        s_vram_mirror_valid = false;
        note_full_copy();
        return s_vram_mirror;
    }
    uint32_t rows = (uint32_t)gpu_vram_dirty_row_count();
    s_last_vram_dirty_rows = rows;
    const uint16_t *live = gpu_get_vram();
    if (!live) {
        gr_vram_transfer_out(0, 0, 1024, 512, s_vram_mirror);
        s_vram_mirror_valid = true;
        note_full_copy();
    } else if (!s_vram_mirror_valid || rows > 511) {
        std::memcpy(s_vram_mirror, live, sizeof s_vram_mirror);
        s_vram_mirror_valid = true;
        s_last_vram_incremental = 0;
    } else {
        const uint64_t *mask = gpu_vram_dirty_mask();
        for (uint32_t r = 0; r < 512 && rows; r++)
            if ((mask[r / 64] >> (r % 64)) & 1u) std::memcpy(s_vram_mirror + r * 1024, live + r * 1024, 2048);
        s_last_vram_incremental = 1;
    }
    if (gpu_vram_dirty_verify_enabled()) {
        static uint16_t scratch[1024 * 512];
        gr_vram_transfer_out(0, 0, 1024, 512, scratch);
        if (std::memcmp(scratch, s_vram_mirror, sizeof scratch) != 0) {
            std::printf("psxzorvek: VRAM dirty VERIFY FAIL dirty_rows=%u incr=%d \xe2\x80\x94 forcing full mirror\n", rows,
                        s_last_vram_incremental);
            std::memcpy(s_vram_mirror, scratch, sizeof scratch);
            note_full_copy();
        }
    }
    gpu_vram_dirty_clear();
    return s_vram_mirror;
}

size_t vram_size(void) { return kVramBytes; }

int vram_write(uint8_t *out, size_t size) {
    if (size != kVramBytes) return 0;
    gr_vram_transfer_out(0, 0, 1024, 512, reinterpret_cast<uint16_t *>(out));
    note_full_copy();
    return 1;
}

int vram_capture(uint8_t *out, size_t size) {
    if (size != kVramBytes) return 0;
    psx_stream_copy(out, mirror_for_raw_capture(), size);
    return 1;
}

// The restored VRAM is the mirror the next tracked capture builds on.
int vram_read(const uint8_t *in, size_t size, char *, size_t) {
    if (size != kVramBytes) return 0;
    gr_vram_transfer_in(0, 0, 1024, 512, reinterpret_cast<const uint16_t *>(in));
    if (gpu_vram_dirty_tracking()) {
        std::memcpy(s_vram_mirror, in, sizeof s_vram_mirror);
        s_vram_mirror_valid = true;
        gpu_vram_dirty_clear();
    } else {
        s_vram_mirror_valid = false;
    }
    return 1;
}

const uint8_t *vram_view(void) { return reinterpret_cast<const uint8_t *>(gpu_get_vram()); }

}  // namespace

const PsxSnapshotSection g_gpu_snapshot_sections[PSX_GPU_SNAPSHOT_SECTIONS] = {
    {.id = BS_VRAM, .flags = PSX_SECTION_REQUIRED,
     .hooks = {.size = vram_size, .write = vram_write, .read = vram_read, .view = vram_view, .capture = vram_capture,
               .max_size = vram_size}},
    {.id = BS_WS_DECISION, .flags = PSX_SECTION_OPTIONAL | PSX_SECTION_ONCE,
     .hooks = {.size = ws_state_size, .write = ws_state_write, .validate = ws_state_validate, .read = ws_state_read,
               .max_size = ws_state_max_size}},
};

uint32_t gpu_vram_capture_dirty_rows(void) { return s_last_vram_dirty_rows; }
int gpu_vram_capture_incremental(void) { return s_last_vram_incremental; }

void gpu_vram_capture_reset(void) {
    s_vram_mirror_valid = false;
    note_full_copy();
}
