// The two threads of a run. The watch thread reads the child's output to its end and waits for
// the child; the prepare thread maps each published module off the main thread (three tries,
// 100 ms apart) and hands it over through a one-place ready queue, starting the next only when
// the main thread has taken it and no commit runs.
#include <sys/prctl.h>

#include <chrono>

#include "autocompile_internal.h"
#include "host_span.h"
#include "psx_thread_priority.h"

namespace {

// Moves each published module from the child's output to the main thread in two steps. The watch
// thread feeds the output to the line splitter, which fills the raw queue; the prepare thread
// empties that queue and fills the ready place, which the poll commits. The watch thread sets
// input_done after the child has ended, and the prepare thread, once the raw queue is drained too,
// sets DONE. A stop ends the prepare thread without DONE, and whoever set it puts the state back
// to idle.
void watch_loop() {
    prctl(PR_SET_NAME, "overlay-ac-watch", 0, 0, 0);
    AutocompileRun &r = autocompile_run();
    char buf[1024];
    for (;;) {
        const long n = psx_process_read(&r.child, buf, sizeof buf);
        if (n <= 0) break;
        std::lock_guard<std::mutex> hold(r.lock);
        autocompile_feed_output(buf, (size_t)n);
    }
    PsxProcessResult result;
    psx_process_wait(&r.child, &result);
    host_span_end(HOST_SPAN_AC_CHILD, host_span_begin(), result.exit_code);
    std::lock_guard<std::mutex> hold(r.lock);
    autocompile_end_output();
    r.exit_code = result.exit_code;
    r.input_done = true;
    r.cv.notify_all();
}

void prepare_loop() {
    prctl(PR_SET_NAME, "overlay-ac-prep", 0, 0, 0);
    psx_thread_priority_below_normal();
    AutocompileRun &r = autocompile_run();
    std::unique_lock<std::mutex> hold(r.lock);
    for (;;) {
        r.cv.wait(hold, [&] { return r.stop || r.raw_head || r.input_done; });
        if (r.stop || (!r.raw_head && r.input_done)) break;
        // Waits before taking the item, so that it stays visible in raw_head to the poll and no
        // prepare begins during a commit.
        r.cv.wait(hold, [&] { return r.stop || (!r.ready && !r.commit_active); });
        if (r.stop) break;
        PublishedShard *item = r.raw_head;
        r.raw_head = item->next;
        // Without this the splitter would link the next module to an item that is soon deleted.
        if (!r.raw_head) r.raw_tail = nullptr;
        item->next = nullptr;
        // Set before the unlock: the item is now in neither queue, and this alone keeps the poll
        // from finishing the run and the queues from being discarded.
        r.preparing = 1;
        // Loading and the pauses run unlocked, so the watch thread can go on emptying the child's
        // pipe.
        hold.unlock();

        OverlayPreparedModule *prepared = nullptr;
        uint64_t took = 0;
        for (int attempt = 0; attempt < 3 && !prepared; attempt++) {
            if (attempt) {
                {
                    std::lock_guard<std::mutex> count(r.lock);
                    if (r.stop) break;
                    r.prepare_retry++;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            const uint64_t start = host_span_begin();
            prepared = overlay_loader_prepare_published(item->path);
            // Overwritten by each try, so the times cover the last try without the pauses.
            took = host_clock_us() - start;
            host_span_end(HOST_SPAN_AC_PREPARE_IMAGE, start, prepared ? 1 : 0);
        }

        hold.lock();
        r.preparing = 0;
        r.prepare_count++;
        r.prepare_total_us += took;
        r.prepare_last_us = took;
        if (took > r.prepare_max_us) r.prepare_max_us = took;
        if (!prepared) {
            r.prepare_fail++;
            r.prepare_giveup++;
            // Makes finish_run judge the run as failed, even if the command itself exited with 0.
            r.load_failures++;
            delete item;
            continue;
        }
        r.cv.wait(hold, [&] { return r.stop || !r.ready; });
        if (r.stop) {
            hold.unlock();
            overlay_loader_discard_prepared(prepared);
            delete item;
            return;
        }
        item->prepared = prepared;
        r.ready = item;
        r.ready_flag = 1;
        r.ready_count = 1;
        r.ready_highwater = 1;
    }
    const bool stopped = r.stop;
    hold.unlock();
    // The last module may still be in the ready place; the poll checks for that before it finishes
    // the run.
    if (!stopped) r.state = AUTOCOMPILE_DONE;
}

}  // namespace

// The prepare thread starts first and just waits. If the watch thread then cannot start, nothing
// would ever wake it, so it is stopped and joined here; the child is left to the caller.
bool autocompile_start_threads(void) {
    AutocompileRun &r = autocompile_run();
    try {
        r.prepare = new std::thread(prepare_loop);
    } catch (...) {
        r.prepare = nullptr;
        return false;
    }
    try {
        r.watch = new std::thread(watch_loop);
    } catch (...) {
        r.watch = nullptr;
        {
            std::lock_guard<std::mutex> hold(r.lock);
            r.stop = true;
        }
        r.cv.notify_all();
        r.prepare->join();
        delete r.prepare;
        r.prepare = nullptr;
        return false;
    }
    return true;
}

// Both threads must be able to end by themselves or by stop, or the join blocks. The child is
// released last because the watch thread reads and waits on it. With no threads the loop does
// nothing.
void autocompile_join_run(void) {
    AutocompileRun &r = autocompile_run();
    for (std::thread **t : {&r.prepare, &r.watch}) {
        if (!*t) continue;
        (*t)->join();
        delete *t;
        *t = nullptr;
    }
    r.child_pid = 0;
    psx_process_release(&r.child);
}

bool autocompile_discard_queues(void) {
    AutocompileRun &r = autocompile_run();
    std::lock_guard<std::mutex> hold(r.lock);
    // While preparing is set the prepare thread owns an item outside both queues, so nothing is
    // touched and the caller has to try again later.
    if (r.preparing || r.commit_active) return false;
    while (PublishedShard *item = r.raw_head) {
        r.raw_head = item->next;
        delete item;
    }
    r.raw_tail = nullptr;
    if (r.ready) {
        overlay_loader_discard_prepared(r.ready->prepared);
        delete r.ready;
        r.ready = nullptr;
        r.ready_flag = 0;
    }
    r.ready_count = 0;
    r.cv.notify_all();
    return true;
}
