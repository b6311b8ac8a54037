// Host work spans and per-frame host stamps: locked-slot rings in static storage. A slot's lock
// word is taken by compare-and-swap (0 to 1) and whoever finds it taken gives up at once; the
// slot's sequence number + 1 is written last, so a reader never returns a torn or reused entry.
#include "host_span.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// Every member has its initialiser, so the rings are initialised at compile time and stay in
// zero-filled storage that takes no memory until a slot is written; a constructor run at start-up
// would touch all of their pages.
struct SpanSlot {
    std::atomic<uint32_t> lock{0};
    uint64_t seq1 = 0;         // sequence number + 1 of the entry held; 0 never written
    HostSpan span{};
};

struct StampSlot {
    std::atomic<uint32_t> lock{0};
    uint64_t seq1 = 0;
    uint64_t time_us = 0;
    uint32_t frame = 0, a = 0, b = 0, page_faults = 0, read_kb = 0;
};

constinit SpanSlot s_spans[HOST_SPAN_CAPACITY];
constinit StampSlot s_frames[HOST_FRAME_STAMP_CAPACITY];
std::atomic<uint64_t> s_span_seq{0};
std::atomic<uint64_t> s_frame_seq{0};
std::atomic<uint64_t> s_clock_origin{0};
// Written by the stamping thread, read by span writers (a span may carry the previous frame).
std::atomic<uint32_t> s_cur_frame{0};
std::atomic<uint64_t> s_emu_tid{0};

const char *const kKindNames[] = {"none", "autocapture_tick", "provider_poll", "publish_commit", "loader_rescan",
                                  "dll_register", "lazy_load", "capture_on_dma", "capture_before_dma",
                                  "ac_request", "ac_done_join", "ac_prepare_image", "ac_child",
                                  "overlay_dispatch", "mod_work", "frame_present", "disc_read"};

uint64_t mono_us() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000u + (uint64_t)ts.tv_nsec / 1000u;
}

uint64_t thread_key() { return (uint64_t)pthread_self(); }

bool take(std::atomic<uint32_t> &lock) {
    uint32_t expected = 0;
    return lock.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed);
}

void give(std::atomic<uint32_t> &lock) { lock.store(0, std::memory_order_release); }

bool in_window(uint64_t seq, uint64_t total, uint64_t capacity) { return seq < total && total - seq <= capacity; }

// "rchar" of /proc/self/io: bytes the process has read through system calls.
bool read_bytes_so_far(uint64_t *out) {
    int fd = open("/proc/self/io", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[512];
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0) return false;
    buf[n] = 0;
    const char *p = strstr(buf, "rchar:");
    if (!p) return false;
    *out = strtoull(p + 6, nullptr, 10);
    return true;
}

}  // namespace

uint64_t host_clock_us(void) {
    uint64_t now = mono_us();
    if (now == 0) now = 1;
    uint64_t origin = s_clock_origin.load(std::memory_order_relaxed);
    if (origin == 0) {
        uint64_t expected = 0;
        origin = s_clock_origin.compare_exchange_strong(expected, now) ? now : expected;
    }
    return now < origin ? 0 : now - origin;
}

uint64_t host_span_begin(void) { return host_clock_us(); }

void host_span_record(int kind, uint64_t start_us, uint64_t duration_us, int argument) {
    if (duration_us < HOST_SPAN_MIN_US) return;
    uint64_t seq = s_span_seq.fetch_add(1, std::memory_order_relaxed);
    SpanSlot &s = s_spans[seq & (HOST_SPAN_CAPACITY - 1)];
    if (!take(s.lock)) return;
    if (s.seq1 <= seq) {
        s.span.start_us = start_us;
        s.span.duration_us = duration_us > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)duration_us;
        s.span.frame = s_cur_frame.load(std::memory_order_relaxed);
        s.span.argument = (uint32_t)argument;
        s.span.kind = (uint16_t)kind;
        s.span.on_main_thread = thread_key() == s_emu_tid.load(std::memory_order_relaxed) ? 1 : 0;
        s.seq1 = seq + 1;
    }
    give(s.lock);
}

void host_span_end(int kind, uint64_t start_us, int argument) {
    uint64_t now = host_clock_us();
    if (now < start_us) return;
    host_span_record(kind, start_us, now - start_us, argument);
}

uint64_t host_span_total(void) { return s_span_seq.load(std::memory_order_acquire); }

int host_span_get(uint64_t seq, HostSpan *out) {
    if (!out || !in_window(seq, host_span_total(), HOST_SPAN_CAPACITY)) return 0;
    SpanSlot &s = s_spans[seq & (HOST_SPAN_CAPACITY - 1)];
    if (!take(s.lock)) return 0;
    bool held = s.seq1 == seq + 1;
    if (held) *out = s.span;
    give(s.lock);
    return held ? 1 : 0;
}

const char *host_span_kind_name(unsigned kind) {
    return kind < sizeof kKindNames / sizeof kKindNames[0] ? kKindNames[kind] : "?";
}

int host_frame_stamp(int frame, int a, int b) {
    s_emu_tid.store(thread_key(), std::memory_order_relaxed);
    s_cur_frame.store((uint32_t)frame, std::memory_order_relaxed);
    uint64_t seq = s_frame_seq.fetch_add(1, std::memory_order_relaxed);
    StampSlot &s = s_frames[seq & (HOST_FRAME_STAMP_CAPACITY - 1)];
    if (!take(s.lock)) return 0;
    if (s.seq1 <= seq) {
        s.time_us = host_clock_us();
        s.frame = (uint32_t)frame;
        s.a = (uint32_t)a;
        s.b = (uint32_t)b;
        s.page_faults = 0;
        s.read_kb = 0;
        rusage ru;
        if (getrusage(RUSAGE_SELF, &ru) == 0) s.page_faults = (uint32_t)(ru.ru_minflt + ru.ru_majflt);
        uint64_t bytes;
        if (read_bytes_so_far(&bytes)) s.read_kb = (uint32_t)(bytes >> 10);
        s.seq1 = seq + 1;
    }
    give(s.lock);
    return 1;
}

uint64_t host_frame_stamp_total(void) { return s_frame_seq.load(std::memory_order_acquire); }

int host_frame_stamp_get(uint64_t seq, uint32_t *frame, uint64_t *time_us, uint32_t *a, uint32_t *b,
                         uint32_t *page_faults, uint32_t *read_kb) {
    if (!in_window(seq, host_frame_stamp_total(), HOST_FRAME_STAMP_CAPACITY)) return 0;
    StampSlot &s = s_frames[seq & (HOST_FRAME_STAMP_CAPACITY - 1)];
    if (!take(s.lock)) return 0;
    bool held = s.seq1 == seq + 1;
    if (held) {
        if (frame) *frame = s.frame;
        if (time_us) *time_us = s.time_us;
        if (a) *a = s.a;
        if (b) *b = s.b;
        if (page_faults) *page_faults = s.page_faults;
        if (read_kb) *read_kb = s.read_kb;
    }
    give(s.lock);
    return held ? 1 : 0;
}
