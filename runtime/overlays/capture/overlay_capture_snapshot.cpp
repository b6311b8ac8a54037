// Snapshots of RAM and the evidence marks. Freed snapshots keep their buffers for the next one
// (two at most), so a preserve before a DMA costs the copies and no fresh pages.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "dirty_ram.h"
#include "overlay_capture_internal.h"
#include "psx_memory.h"
#include "psx_native_guard.h"

namespace {

constexpr size_t kPlane = DIRTY_RAM_PAGES * 128;

std::mutex s_spare_lock;
OverlayCaptureSnapshot *s_spare[2];

void release(OverlayCaptureSnapshot *s) {
    std::free(s->ram);
    std::free(s->dispatch_pc);
    std::free(s->dispatch_seg);
    std::free(s->exec_pc);
    std::free(s->exec_pages);
    delete s;
}

OverlayCaptureSnapshot *spare_for(uint32_t ram_size, uint32_t words) {
    std::lock_guard<std::mutex> hold(s_spare_lock);
    for (OverlayCaptureSnapshot *&s : s_spare) {
        if (!s) continue;
        OverlayCaptureSnapshot *got = s;
        s = nullptr;
        if (got->ram_size == ram_size && got->word_count == words) return got;
        release(got);
    }
    return nullptr;
}

OverlayCaptureSnapshot *allocate(uint32_t ram_size, uint32_t words) {
    if (OverlayCaptureSnapshot *s = spare_for(ram_size, words)) return s;
    auto *s = new (std::nothrow) OverlayCaptureSnapshot{};
    if (!s) return nullptr;
    s->ram_size = ram_size;
    s->word_count = words;
    s->ram = (uint8_t *)std::malloc(ram_size);
    s->dispatch_pc = (uint8_t *)std::malloc(kPlane);
    s->dispatch_seg = (uint8_t *)std::malloc(3 * kPlane);
    s->exec_pc = (uint8_t *)std::malloc(kPlane);
    s->exec_pages = (uint32_t *)std::malloc((size_t)words * 4);
    if (!s->ram || !s->dispatch_pc || !s->dispatch_seg || !s->exec_pc || !s->exec_pages) {
        release(s);
        return nullptr;
    }
    return s;
}

}  // namespace

extern "C" {

OverlayCaptureSnapshot *overlay_capture_snapshot_create(uint32_t a, uint32_t b) {
    const uint32_t words = dirty_ram_get_bitmap_word_count();
    OverlayCaptureSnapshot *s = allocate(g_psx_ram_size, words);
    if (!s) return nullptr;
    std::memcpy(s->ram, memory_get_ram_ptr(), g_psx_ram_size);
    std::memcpy(s->dispatch_pc, g_dirty_marks.dispatch_pc, kPlane);
    std::memcpy(s->dispatch_seg, g_dirty_marks.dispatch_seg, 3 * kPlane);
    std::memcpy(s->exec_pc, g_dirty_marks.exec_pc, kPlane);
    overlay_capture_exec_pages(s->exec_pc, g_psx_ram_size, a, b, true, s->exec_pages, words);
    s->result = 0;
    s->next_attempt_frame = 0;
    s->attempts = 0;
    s->next = nullptr;
    s->preserve_attempts = 0;
    s->sequence = overlay_capture_next_sequence();
    return s;
}

void overlay_capture_snapshot_free(OverlayCaptureSnapshot *s) {
    if (!s) return;
    {
        std::lock_guard<std::mutex> hold(s_spare_lock);
        for (OverlayCaptureSnapshot *&slot : s_spare)
            if (!slot) {
                slot = s;
                return;
            }
    }
    release(s);
}

uint64_t overlay_capture_commit_snapshot(OverlayCaptureSnapshot *s, const char *reason) {
    const OverlayCaptureView view{s->ram,     s->ram_size,   s->dispatch_pc, s->dispatch_seg,
                                  s->exec_pc, s->exec_pages, s->word_count};
    s->result = overlay_capture_commit_view(&view, reason, s->sequence);
    return s->result;
}

}  // extern "C"
