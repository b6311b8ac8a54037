// The main thread's part of a run: at most one prepared module registered with the loader per
// frame; once the child has ended and every module was handled, the run finished (threads
// joined, what the command left running killed), judged and the cache rescanned. Shutdown ends
// a run wherever it stands.
#include <signal.h>

#include <cstring>

#include "autocompile_internal.h"
#include "host_span.h"

namespace {

void commit_one() {
    AutocompileRun &r = autocompile_run();
    PublishedShard *item;
    {
        std::lock_guard<std::mutex> hold(r.lock);
        item = r.ready;
        if (!item) return;
        r.ready = nullptr;
        r.ready_flag = 0;
        r.ready_count = 0;
        r.commit_active++;
    }
    const int result = overlay_loader_commit_published(item->prepared);
    delete item;
    {
        std::lock_guard<std::mutex> hold(r.lock);
        if (result <= 0) r.load_failures++;
        if (r.commit_active) r.commit_active--;
    }
    r.cv.notify_all();
    r.rescans++;
}

// The result line found in the output tail when the watch thread saw none.
void result_from_tail() {
    AutocompileRun &r = autocompile_run();
    std::string tail;
    {
        std::lock_guard<std::mutex> hold(r.lock);
        tail = r.tail.last(AUTOCOMPILE_TAIL);
    }
    const size_t at = tail.rfind("PSX_SHARD_RESULT");
    if (at == std::string::npos) return;
    size_t end = tail.find('\n', at);
    if (end == std::string::npos) end = tail.size();
    const std::string line = tail.substr(at, end - at < 255 ? end - at : 255);
    unsigned ok, failed, skipped;
    if (!autocompile_result_line(line.c_str(), &ok, &failed, &skipped)) return;
    r.result_seen = 1;
    r.shard_ok = ok;
    r.shard_fail = failed;
    r.shard_skipped = skipped;
}

void finish_run() {
    AutocompileRun &r = autocompile_run();
    const uint64_t span = host_span_begin();
    autocompile_join_run();
    host_span_end(HOST_SPAN_AC_DONE_JOIN, span, 0);
    if (!r.result_seen) result_from_tail();
    if (r.result_seen) r.shard_fail_total += r.shard_fail;
    r.state = AUTOCOMPILE_IDLE;
    overlay_loader_rescan();
    r.rescans++;
    bool clean;
    {
        std::lock_guard<std::mutex> hold(r.lock);
        clean = !r.drops && !r.load_failures && !r.parse_failures;
    }
    if (r.result_seen && r.shard_fail == 0 && clean && r.exit_code.load() == 0) {
        r.consecutive_fails = 0;
        r.retry_not_before = 0;
    } else {
        autocompile_fail_run();
    }
}

// The poll runs every frame: the state once looked up.
AutocompileRun &s_run = autocompile_run();

}  // namespace

extern "C" {

void autocompile_poll_main(void) {
    AutocompileRun &r = s_run;
    if (!r.lock_ready) return;
    if (r.ready_flag.load(std::memory_order_acquire)) commit_one();
    if (r.state.load(std::memory_order_relaxed) != AUTOCOMPILE_DONE) return;
    {
        std::lock_guard<std::mutex> hold(r.lock);
        if (r.raw_head || r.ready || r.preparing || r.commit_active) return;
    }
    finish_run();
}

int autocompile_shutdown(void) {
    AutocompileRun &r = autocompile_run();
    if (!r.lock_ready) return AUTOCOMPILE_IDLE;
    {
        std::lock_guard<std::mutex> hold(r.lock);
        r.stop = true;
    }
    r.cv.notify_all();
    psx_process_kill_group(r.child.pid);
    autocompile_join_run();
    {
        std::lock_guard<std::mutex> hold(r.lock);
        r.preparing = 0;
        r.commit_active = 0;
    }
    autocompile_discard_queues();
    return r.state.exchange(AUTOCOMPILE_IDLE);
}

void autocompile_kill_child_group(void) { psx_process_kill_group(autocompile_run().child_pid.load()); }

}  // extern "C"
