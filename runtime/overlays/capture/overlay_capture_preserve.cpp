// Preserving outgoing code: before a DMA overwrites pages the interpreter ran, their evidence is
// copied into a snapshot for the writer thread and cleared, so the next epoch starts empty. The
// writer commits each snapshot as "preserve-outgoing" and retries a failed one.
#include <pthread.h>
#include <sys/prctl.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "dirty_ram.h"
#include "host_span.h"
#include "overlay_capture_internal.h"
#include "psx_memory.h"
#include "psx_native_guard.h"
#include "psx_thread_priority.h"

namespace {

// Saves the evidence of pages a DMA is about to overwrite. overlay_capture_before_dma snapshots
// them, queues the snapshot and clears their marks; a thread started on demand takes snapshots off
// a linked queue and commits them. The queue, the stop flag and the thread pointer are guarded by
// s_writer.lock, which the writer gives up while it commits or sleeps. When nothing can be queued,
// the range is committed on the calling thread instead. Stopping lets the writer work through the
// queue before it is joined.
constexpr uint32_t kMaxAttempts = 5;

struct PreserveWriter {
    std::mutex lock;
    std::condition_variable wake;
    OverlayCaptureSnapshot *head = nullptr, *tail = nullptr;
    bool stop = false;
    std::thread *thread = nullptr;
};
// Never destroyed: the writer may still wait on its condition when the process exits.
PreserveWriter &s_writer = *new PreserveWriter;

// The caller holds s_writer.lock. A snapshot queued again still points at its former successor, so
// next is cleared before it becomes the tail.
void append(OverlayCaptureSnapshot *s) {
    s->next = nullptr;
    if (s_writer.tail) s_writer.tail->next = s;
    else s_writer.head = s;
    s_writer.tail = s;
}

void writer_loop() {
    prctl(PR_SET_NAME, "overlay-preserv", 0, 0, 0);
    psx_thread_priority_below_normal();
    std::unique_lock<std::mutex> hold(s_writer.lock);
    for (;;) {
        s_writer.wake.wait(hold, [] { return s_writer.head || s_writer.stop; });
        OverlayCaptureSnapshot *s = s_writer.head;
        // The wait ended with an empty queue, so stop is set. Testing head before stop is what
        // gets queued snapshots handled before the thread ends.
        if (!s) return;
        s_writer.head = s->next;
        if (!s_writer.head) s_writer.tail = nullptr;
        hold.unlock();
        // The lock is free during the commit, so a DMA can queue another snapshot meanwhile. A
        // result of 0 means the commit failed.
        const uint64_t sig = overlay_capture_commit_snapshot(s, "preserve-outgoing");
        hold.lock();
        if (sig) {
            overlay_capture_snapshot_free(s);
            continue;
        }
        s->preserve_attempts++;
        // Until stop is set a failing snapshot is retried without limit; afterwards it is dropped
        // once it has failed kMaxAttempts times. It goes back to the tail, so the others get their
        // turn before it.
        if (!s_writer.stop || s->preserve_attempts < kMaxAttempts) {
            append(s);
            // The waits are 100, 200 and 300 ms, then one second each. The sleep holds up the
            // whole queue, not just this snapshot.
            const uint32_t ms = s->preserve_attempts <= 3 ? s->preserve_attempts * 100 : 1000;
            hold.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            hold.lock();
            continue;
        }
        std::fprintf(stderr, "psxzorvek: ERROR: outgoing overlay snapshot could not be retained after shutdown retries\n");
        overlay_capture_snapshot_free(s);
    }
}

bool any_executed(uint32_t first, uint32_t last) {
    for (uint32_t p = first; p <= last; p++) {
        // The page bit is a quick filter: a clear bit skips the page, while a set one still has to
        // be confirmed by a nonzero byte in the page's 128 bytes of exec_pc.
        if (!(g_dirty_marks.exec_page[p >> 5] & (1u << (p & 31)))) continue;
        const uint8_t *cells = g_dirty_marks.exec_pc + (size_t)p * 128;
        uint64_t any = 0;
        for (int i = 0; i < 128; i += 8) {
            uint64_t v;
            std::memcpy(&v, cells + i, 8);
            any |= v;
        }
        if (any) return true;
    }
    return false;
}

// The same range written at once from the live RAM and marks.
bool write_sync(uint32_t a, uint32_t b) {
    const uint32_t words = dirty_ram_get_bitmap_word_count();
    uint32_t pages[DIRTY_RAM_BITMAP_WORDS];
    overlay_capture_exec_pages(g_dirty_marks.exec_pc, g_psx_ram_size, a, b, true, pages, words);
    // The view points straight at the live RAM and marks, so both must stay unchanged until the
    // commit returns.
    const OverlayCaptureView view{memory_get_ram_ptr(), g_psx_ram_size, g_dirty_marks.dispatch_pc,
                                  &g_dirty_marks.dispatch_seg[0][0], g_dirty_marks.exec_pc, pages, words};
    return overlay_capture_commit_view(&view, "preserve-sync-fallback", overlay_capture_next_sequence()) != 0;
}

}  // namespace

void overlay_capture_preserve_stop(void) {
    std::thread *t;
    {
        std::lock_guard<std::mutex> hold(s_writer.lock);
        t = s_writer.thread;
        if (!t) return;
        s_writer.stop = true;
    }
    s_writer.wake.notify_all();
    // Joined without the lock, because the writer needs it to empty the queue and leave.
    t->join();
    delete t;
    std::lock_guard<std::mutex> hold(s_writer.lock);
    s_writer.thread = nullptr;
}

extern "C" {

// Clearing executed marks moves code_writes, as every clearing does: the interpreter's decoded
// runs over those words are checked again.
void overlay_capture_clear_evidence(uint32_t first, uint32_t last) {
    g_dirty_marks.code_writes++;
    for (uint32_t p = first; p <= last; p++) {
        const size_t off = (size_t)p * 128;
        const uint32_t bit = 1u << (p & 31);
        std::memset(g_dirty_marks.exec_pc + off, 0, 128);
        g_dirty_marks.exec_page[p >> 5] &= ~bit;
        // The dispatch maps are touched only when the page's dispatch bit is set, which spares
        // pages without entries the further clears.
        if (!(g_dirty_marks.dispatch_page[p >> 5] & bit)) continue;
        g_dirty_marks.dispatch_page[p >> 5] &= ~bit;
        std::memset(g_dirty_marks.dispatch_pc + off, 0, 128);
        for (auto &plane : g_dirty_marks.dispatch_seg) std::memset(plane + off, 0, 128);
    }
}

int overlay_capture_preserve_start(void) {
    std::lock_guard<std::mutex> hold(s_writer.lock);
    if (s_writer.thread) return 1;
    s_writer.stop = false;
    // std::thread throws when no thread can be created. That becomes a return of 0, on which
    // overlay_capture_before_dma falls back to write_sync.
    try {
        s_writer.thread = new std::thread(writer_loop);
    } catch (...) {
        s_writer.thread = nullptr;
    }
    return s_writer.thread != nullptr;
}

// Kept for the autocapture, whose unwritten snapshot is queued at shutdown.
int overlay_capture_preserve_queue(OverlayCaptureSnapshot *s) {
    if (!s) return 0;
    {
        std::lock_guard<std::mutex> hold(s_writer.lock);
        if (!s_writer.thread) return 0;
        s->preserve_attempts = 0;
        append(s);
    }
    s_writer.wake.notify_one();
    return 1;
}

void overlay_capture_before_dma(uint32_t addr, uint32_t len) {
    if (!capture_state().enabled || !capture_state().active || !len) return;
    const uint32_t off = addr & g_psx_ram_mask & 0x7FFFFFu;
    if (off >= g_psx_ram_size) return;
    const uint64_t span = host_span_begin();
    // Added in 64 bits so that off + len cannot wrap; the part beyond the end of RAM is cut off.
    uint64_t end64 = (uint64_t)off + len;
    const uint32_t end = end64 > g_psx_ram_size ? g_psx_ram_size : (uint32_t)end64;
    const uint32_t first = off / OVERLAY_CAPTURE_PAGE, last = (end - 1) / OVERLAY_CAPTURE_PAGE;
    if (any_executed(first, last)) {
        // Whole pages are kept: a DMA of 0x1000 bytes at 0x11800 touches pages 0x11 and 0x12, so a
        // is 0x11000 and b is 0x13000.
        const uint32_t a = first * OVERLAY_CAPTURE_PAGE, b = (last + 1) * OVERLAY_CAPTURE_PAGE;
        bool kept = false;
        if (overlay_capture_preserve_start()) {
            OverlayCaptureSnapshot *s = overlay_capture_snapshot_create(a, b);
            kept = s && overlay_capture_preserve_queue(s);
            if (s && !kept) overlay_capture_snapshot_free(s);
        }
        if (!kept && !write_sync(a, b))
            std::fprintf(stderr, "psxzorvek: ERROR: could not preserve outgoing overlay evidence; discarding stale epoch\n");
        // This has to follow the copy or the synchronous write, which read these marks. It runs
        // even if both failed, since the marks would otherwise be taken for the incoming code's.
        overlay_capture_clear_evidence(first, last);
    }
    host_span_end(HOST_SPAN_CAPTURE_BEFORE_DMA, span, (int)addr);
}

// Waiting is done by ending the writer; a later overlay_capture_preserve_start creates a new one.
void overlay_capture_wait_pending(void) { overlay_capture_preserve_stop(); }

}  // extern "C"
