// The command ring against a mutex + condition variable + deque queue carrying the same records
// (8-, 32- and 76-byte payloads, 1 and 3 frames ahead), and the presented-image ring's pushes:
// a thumbnail's rows converted with SSE2 and one pixel at a time, and a 640 x 480 ARGB image.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "present_image_ring.h"
#include "render_thread.h"

namespace {

constexpr int kRecordsPerFrame = 1000;
constexpr int kFramesPerIteration = 10;

uint64_t s_sink;

void exec(void *, const RtCmdHeader *h, const void *payload) { s_sink += h->seq + *(const uint8_t *)payload; }
void context(void *, int) {}

void BM_Ring(benchmark::State &state) {
    const uint32_t payload = (uint32_t)state.range(0);
    const RtConfig cfg{32u << 20, (int)state.range(1), exec, context, nullptr, nullptr};
    rt_start(&cfg);
    for (auto _ : state) {
        for (int f = 0; f < kFramesPerIteration; f++) {
            for (int i = 0; i < kRecordsPerFrame; i++) {
                auto *p = (uint8_t *)rt_cmd_begin(1 + i % 40, 0, payload);
                std::memset(p, i, payload);
                rt_cmd_commit();
            }
            rt_frame_end();
        }
    }
    rt_drain();
    rt_stop();
    state.SetItemsProcessed(state.iterations() * kFramesPerIteration * kRecordsPerFrame);
}

// The plain queue: each record its own heap payload, one lock and a notify per record, and the
// same frames-ahead limit on markers.
struct Record {
    RtCmdHeader header;
    std::vector<uint8_t> payload;
};

struct Queue {
    std::mutex m;
    std::condition_variable work, space;
    std::deque<Record> q;
    uint64_t produced = 0, consumed = 0;
    bool stop = false;
};

void BM_MutexQueue(benchmark::State &state) {
    const uint32_t payload = (uint32_t)state.range(0);
    const uint64_t ahead = (uint64_t)state.range(1);
    Queue Q;
    std::thread consumer([&Q] {
        for (;;) {
            std::unique_lock<std::mutex> g(Q.m);
            Q.work.wait(g, [&Q] { return !Q.q.empty() || Q.stop; });
            if (Q.q.empty()) return;
            Record r = std::move(Q.q.front());
            Q.q.pop_front();
            g.unlock();
            if (r.header.type) exec(nullptr, &r.header, r.payload.data());
            else {
                g.lock();
                Q.consumed++;
                Q.space.notify_one();
            }
        }
    });
    uint32_t seq = 0;
    for (auto _ : state) {
        for (int f = 0; f < kFramesPerIteration; f++) {
            for (int i = 0; i < kRecordsPerFrame; i++) {
                Record r{RtCmdHeader{(payload + 31) & ~15u, (uint16_t)(1 + i % 40), 0, payload, seq++},
                         std::vector<uint8_t>(payload)};
                std::memset(r.payload.data(), i, payload);
                std::lock_guard<std::mutex> g(Q.m);
                Q.q.push_back(std::move(r));
                Q.work.notify_one();
            }
            std::unique_lock<std::mutex> g(Q.m);
            Q.q.push_back(Record{RtCmdHeader{16, 0, (int16_t)0x8000, 0, seq++}, {}});
            Q.produced++;
            Q.work.notify_one();
            Q.space.wait(g, [&] { return Q.produced - Q.consumed <= ahead; });
        }
    }
    {
        std::unique_lock<std::mutex> g(Q.m);
        Q.space.wait(g, [&] { return Q.q.empty(); });
        Q.stop = true;
        Q.work.notify_one();
    }
    consumer.join();
    state.SetItemsProcessed(state.iterations() * kFramesPerIteration * kRecordsPerFrame);
}

void ring_args(benchmark::internal::Benchmark *b) {
    for (int payload : {8, 32, 76})
        for (int ahead : {1, 3}) b->Args({payload, ahead});
    b->ArgNames({"payload", "ahead"})->UseRealTime();
}

BENCHMARK(BM_Ring)->Apply(ring_args);
BENCHMARK(BM_MutexQueue)->Apply(ring_args);

std::vector<uint8_t> thumb_source(void) {
    std::vector<uint8_t> img(160 * 120 * 4);
    for (size_t i = 0; i < img.size(); i++) img[i] = (uint8_t)(i * 37);
    return img;
}

void BM_ThumbRowsSimd(benchmark::State &state) {
    const std::vector<uint8_t> img = thumb_source();
    std::vector<uint16_t> out(160 * 120);
    for (auto _ : state) {
        for (int r = 0; r < 120; r++) present_image_ring_convert_row(out.data() + r * 160, img.data() + r * 640, 160);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 160 * 120);
}

void BM_ThumbRowsScalar(benchmark::State &state) {
    const std::vector<uint8_t> img = thumb_source();
    std::vector<uint16_t> out(160 * 120);
    for (auto _ : state) {
        for (int r = 0; r < 120; r++)
            present_image_ring_convert_row_scalar(out.data() + r * 160, img.data() + r * 640, 160);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 160 * 120);
}

void BM_PushThumb(benchmark::State &state) {
    const std::vector<uint8_t> img = thumb_source();
    uint32_t frame = 0;
    for (auto _ : state) present_image_ring_push(frame++, img.data(), 160, 120, 640, 0);
    state.SetItemsProcessed(state.iterations() * 160 * 120);
}

void BM_PushArgb640x480(benchmark::State &state) {
    std::vector<uint32_t> img(640 * 480);
    for (size_t i = 0; i < img.size(); i++) img[i] = (uint32_t)(i * 2654435761u);
    uint32_t frame = 0;
    for (auto _ : state) present_image_ring_push_argb(frame++, img.data(), 640, 480, 640);
    state.SetItemsProcessed(state.iterations() * 640 * 480);
}

BENCHMARK(BM_ThumbRowsSimd);
BENCHMARK(BM_ThumbRowsScalar);
BENCHMARK(BM_PushThumb);
BENCHMARK(BM_PushArgb640x480);

}  // namespace
