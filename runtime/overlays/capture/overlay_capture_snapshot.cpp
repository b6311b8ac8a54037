// Snapshots of RAM and the evidence marks. A snapshot copies what its JSON reads: the RAM of the
// pages it may write out (the widened range, and the guard word after it) and their slices of the
// marks; a snapshot of all RAM copies all. Freed snapshots keep their buffers for the next one
// (two at most), so a preserve before a DMA costs its copies and no fresh pages.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "dirty_ram.h"
#include "overlay_capture_internal.h"
#include "psx_memory.h"
#include "psx_native_guard.h"

namespace {

// Copies RAM and marks into heap buffers, so a commit can run later while the live state moves on.
// overlay_capture_snapshot_create gets a buffer set from allocate, fills the slices its range
// needs and derives exec_pages from them; overlay_capture_commit_snapshot presents the buffers as
// a view. overlay_capture_snapshot_free parks the set in a spare slot or releases it. Buffers are
// not cleared, so whatever lies outside the copied slices is left over and must not be read.
constexpr size_t kPlane = DIRTY_RAM_PAGES * 128;

std::mutex s_spare_lock;
OverlayCaptureSnapshot *s_spare[2];

// allocate also calls this after a partial failure, with some buffers null, which free accepts.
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
        // A spare is only usable if its buffers have the sizes now asked for. One that does not
        // match is released, and the search goes on to the other slot.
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
    const uint32_t end = b < g_psx_ram_size ? b : g_psx_ram_size;
    if (a < end) {
        // One page is added on each side where RAM has one, just as overlay_capture_exec_pages
        // does when widened. The two must agree, or exec_pages could name a page that was not
        // copied. For 0x11000 to 0x13000 this takes pages 0x10 to 0x13.
        const uint32_t first = a / OVERLAY_CAPTURE_PAGE - (a >= OVERLAY_CAPTURE_PAGE ? 1 : 0);
        uint32_t last = (end - 1) / OVERLAY_CAPTURE_PAGE;
        if ((uint64_t)(last + 1) * OVERLAY_CAPTURE_PAGE < g_psx_ram_size) last++;
        const size_t lo = (size_t)first * OVERLAY_CAPTURE_PAGE;
        // The extra four bytes are the guard word put_region may read after the last run; in the
        // example above hi is 0x14004. At the end of RAM there is none to copy.
        const size_t hi = std::min<size_t>((size_t)(last + 1) * OVERLAY_CAPTURE_PAGE + 4, g_psx_ram_size);
        std::memcpy(s->ram + lo, memory_get_ram_ptr() + lo, hi - lo);
        const size_t m_lo = (size_t)first * 128, m_len = (size_t)(last + 1 - first) * 128;
        std::memcpy(s->dispatch_pc + m_lo, g_dirty_marks.dispatch_pc + m_lo, m_len);
        for (int plane = 0; plane < 3; plane++)
            std::memcpy(s->dispatch_seg + plane * kPlane + m_lo, g_dirty_marks.dispatch_seg[plane] + m_lo, m_len);
        std::memcpy(s->exec_pc + m_lo, g_dirty_marks.exec_pc + m_lo, m_len);
    }
    // Built from the snapshot's own exec_pc, and therefore after the copies. An empty range leaves
    // exec_pages all zero, so the JSON has no regions.
    overlay_capture_exec_pages(s->exec_pc, g_psx_ram_size, a, b, true, s->exec_pages, words);
    // A reused spare still carries the counters of its last use, so these fields are set each
    // time.
    s->result = 0;
    s->next_attempt_frame = 0;
    s->attempts = 0;
    s->next = nullptr;
    s->preserve_attempts = 0;
    // Drawn when the snapshot is taken, not when it is committed, so a retried commit keeps its
    // place in the order.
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
    // Both slots are taken. The lock has been dropped by now, so the frees do not hold up other
    // threads.
    release(s);
}

uint64_t overlay_capture_commit_snapshot(OverlayCaptureSnapshot *s, const char *reason) {
    const OverlayCaptureView view{s->ram,     s->ram_size,   s->dispatch_pc, s->dispatch_seg,
                                  s->exec_pc, s->exec_pages, s->word_count};
    s->result = overlay_capture_commit_view(&view, reason, s->sequence);
    return s->result;
}

}  // extern "C"
