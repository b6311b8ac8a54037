// State the autocompile's files share. The output lock guards the output tail, the current
// line, both publish queues, the publish counters, the per-run failure counters and the stop
// and input-done flags; one condition variable carries every wait.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "autocompile.h"
#include "overlay_loader.h"
#include "psx_process.h"

struct PublishedShard {
    PublishedShard *next;
    OverlayPreparedModule *prepared;
    char path[AUTOCOMPILE_PUBLISHED_PATH_MAX + 1];
};

// The last AUTOCOMPILE_TAIL bytes of the output, kept in a ring so that a chunk costs its copy.
struct OutputTail {
    char ring[AUTOCOMPILE_TAIL];
    size_t pos = 0, len = 0;   // next write, bytes held

    void clear() { pos = len = 0; }
    void append(const char *data, size_t n);
    // The last n bytes (all when fewer are held), oldest first.
    std::string last(size_t n) const;
};

struct AutocompileRun {
    // Configuration, set once by the start-up.
    std::string command, working_dir, cache_root, capture_path;
    bool lock_ready = false;

    std::atomic<int> state{AUTOCOMPILE_IDLE};
    std::atomic<int> exit_code{-1};
    std::atomic<int> child_pid{0};   // for the crash handler
    PsxProcess child{0, -1};
    std::thread *watch = nullptr, *prepare = nullptr;

    uint32_t runs = 0, fails = 0, consecutive_fails = 0, rescans = 0;
    uint64_t retry_not_before = 0;
    int result_seen = 0;
    uint32_t shard_ok = 0, shard_fail = 0, shard_skipped = 0, shard_fail_total = 0;
    int reported_broken = 0;

    // Under the lock.
    std::mutex lock;
    std::condition_variable cv;
    OutputTail tail;
    std::string line;
    bool overflow = false;
    PublishedShard *raw_head = nullptr, *raw_tail = nullptr, *ready = nullptr;
    std::atomic<int> ready_flag{0};   // ready is set: read by the poll without the lock
    uint32_t ready_count = 0, ready_highwater = 0, preparing = 0, commit_active = 0;
    uint32_t prepare_count = 0, prepare_fail = 0, prepare_retry = 0, prepare_giveup = 0;
    uint64_t prepare_total_us = 0, prepare_max_us = 0, prepare_last_us = 0;
    uint32_t parse_failures = 0, drops = 0, load_failures = 0;
    bool input_done = false, stop = false;
};
AutocompileRun &autocompile_run(void);

uint64_t autocompile_now_ms(void);
// Records the degraded reason unless one is recorded (printf-style).
void autocompile_degrade(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// A failed run: counted, the retry delay lengthened, the report after the third in a row.
void autocompile_fail_run(void);
// The output bytes of the child as the watch thread reads them (under the lock).
void autocompile_feed_output(const char *data, size_t size);
// At the end of the output: an unterminated line counts as a parse failure (under the lock).
void autocompile_end_output(void);
// Both publish queues emptied; false while a shard is being prepared or committed.
bool autocompile_discard_queues(void);
// The watch and prepare threads of a run started; false when either could not be.
bool autocompile_start_threads(void);
// The run's threads joined and its child released.
void autocompile_join_run(void);
