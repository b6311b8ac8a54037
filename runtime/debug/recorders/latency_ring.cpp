#include "latency_ring.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint64_t kRecords = LATENCY_RING_RECORDS;
constexpr double kTicksToUs = 1e-3;   // stamps are nanoseconds

// Stamps are relaxed atomics: a reader on another thread is no data race, though a record being
// stamped may be read with a stage missing.
struct Record {
    std::atomic<uint64_t> stamp[4];
    std::atomic<uint64_t> seq;
};

Record s_ring[kRecords];
std::atomic<uint64_t> s_head{0};
char s_backend[16] = "?";
int s_present_mode = 1;
double s_values[kRecords];
std::atomic<uint64_t (*)(void)> s_clock{nullptr};

uint64_t now_ticks(void) {
    if (uint64_t (*c)(void) = s_clock.load()) return c();
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

uint64_t load(const std::atomic<uint64_t> &a) { return a.load(std::memory_order_relaxed); }

// The record of sequence n while the ring still holds it.
const Record *held(uint64_t n) {
    const Record &r = s_ring[n % kRecords];
    return load(r.seq) == n ? &r : nullptr;
}

uint64_t window_start(uint64_t head, int frames) {
    const uint64_t f = std::min<uint64_t>((uint64_t)frames, kRecords);
    return head > f ? head - f : 0;
}

int stage_values(int a, int b, int frames) {
    const uint64_t head = load(s_head);
    int n = 0;
    for (uint64_t i = window_start(head, frames); i < head; i++) {
        const Record *r = held(i);
        if (!r) continue;
        const uint64_t sa = load(r->stamp[a]), sb = load(r->stamp[b]);
        if (sa && sb && sb >= sa) s_values[n++] = (double)(sb - sa) * kTicksToUs;
    }
    return n;
}

int period_values(int frames) {
    const uint64_t head = load(s_head);
    int n = 0;
    for (uint64_t i = window_start(head, frames); i < head; i++) {
        const Record *r = held(i), *prev = i ? held(i - 1) : nullptr;
        if (!r || !prev) continue;
        const uint64_t in = load(r->stamp[0]), prev_in = load(prev->stamp[0]);
        if (prev_in && prev_in <= in) s_values[n++] = (double)(in - prev_in) * kTicksToUs;
    }
    return n;
}

// Appends to buf without passing size; the length the text would have is kept.
struct Out {
    char *buf;
    int size, len;
    void put(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
        va_list ap;
        va_start(ap, fmt);
        const int room = len < size ? size - len : 0;
        const int n = std::vsnprintf(room ? buf + len : nullptr, (size_t)room, fmt, ap);
        va_end(ap);
        if (n > 0) len = std::min(len + n, size > 0 ? size - 1 : 0);
    }
};

void statistic(Out &o, const char *name, int n) {
    double mean = 0, lo = 0, hi = 0, p50 = 0, p95 = 0;
    if (n > 0) {
        std::sort(s_values, s_values + n);
        double sum = 0;
        for (int i = 0; i < n; i++) sum += s_values[i];
        mean = sum / n;
        lo = s_values[0];
        hi = s_values[n - 1];
        p50 = s_values[(int)(0.5 * n)];
        p95 = s_values[(int)(0.95 * n)];
    }
    o.put("\"%s\":{\"mean_us\":%.1f,\"min_us\":%.1f,\"max_us\":%.1f,\"p50_us\":%.1f,\"p95_us\":%.1f,\"n\":%d}", name, mean,
          lo, hi, p50, p95, n);
}

}  // namespace

uint64_t latency_ring_frame_begin(void) {
    const uint64_t n = load(s_head);
    Record &r = s_ring[n % kRecords];
    for (auto &s : r.stamp) s.store(0, std::memory_order_relaxed);
    r.seq.store(n, std::memory_order_relaxed);
    const uint64_t t = now_ticks();
    s_head.store(n + 1, std::memory_order_release);
    r.stamp[0].store(t, std::memory_order_relaxed);
    return t;
}

void latency_ring_mark(int stage) {
    const uint64_t head = s_head.load(std::memory_order_acquire);
    if (stage < 1 || stage > 3 || !head) return;
    s_ring[(head - 1) % kRecords].stamp[stage].store(now_ticks(), std::memory_order_relaxed);
}

void latency_ring_restamp_input(void) {
    const uint64_t head = s_head.load(std::memory_order_acquire);
    if (head) s_ring[(head - 1) % kRecords].stamp[0].store(now_ticks(), std::memory_order_relaxed);
}

void latency_ring_set_backend(const char *name) {
    if (!name) return;
    std::snprintf(s_backend, sizeof s_backend, "%s", name);
}

void latency_ring_set_present_mode(int mode) { s_present_mode = mode; }
const char *latency_ring_backend(void) { return s_backend; }
int latency_ring_present_mode(void) { return s_present_mode; }

int latency_ring_summary_json(char *buf, int size, int frames) {
    if (!buf || size <= 0) return 0;
    if (frames <= 0) frames = 240;
    Out o{buf, size, 0};
    buf[0] = 0;
    o.put("{\"backend\":\"%s\",\"present_mode\":%d,\"frames\":%llu,", s_backend, s_present_mode,
          (unsigned long long)load(s_head));
    statistic(o, "frame_period", period_values(frames));
    o.put(",");
    statistic(o, "input_to_swap", stage_values(0, 2, frames));
    o.put(",");
    statistic(o, "swap_block", stage_values(2, 3, frames));
    o.put(",");
    statistic(o, "input_to_paced", stage_values(0, 1, frames));
    o.put("}");
    return o.len;
}

int latency_ring_dump_json(char *buf, int size, int frames) {
    if (!buf || size <= 0) return 0;
    if (frames <= 0) frames = 120;
    Out o{buf, size, 0};
    buf[0] = 0;
    o.put("[");
    const uint64_t head = load(s_head);
    bool first = true;
    uint64_t base = 0;
    for (uint64_t i = window_start(head, frames); i < head; i++) {
        const Record *r = held(i);
        if (!r) continue;
        if (size - o.len < 128) break;
        if (first) base = load(r->stamp[0]);
        double t[4];
        for (int k = 0; k < 4; k++) {
            const uint64_t s = load(r->stamp[k]);
            t[k] = s ? ((double)s - (double)base) * kTicksToUs : -1.0;
        }
        o.put("%s{\"f\":%llu,\"input\":%.1f,\"paced\":%.1f,\"swap_begin\":%.1f,\"swap_end\":%.1f}", first ? "" : ",",
              (unsigned long long)i, t[0], t[1], t[2], t[3]);
        first = false;
    }
    o.put("]");
    return o.len;
}

void latency_ring_reset_for_test(void) {
    for (Record &r : s_ring) {
        for (auto &s : r.stamp) s.store(0, std::memory_order_relaxed);
        r.seq.store(0, std::memory_order_relaxed);
    }
    s_head.store(0);
    std::snprintf(s_backend, sizeof s_backend, "?");
    s_present_mode = 1;
}

void latency_ring_set_clock_for_test(uint64_t (*clock)(void)) { s_clock.store(clock); }
