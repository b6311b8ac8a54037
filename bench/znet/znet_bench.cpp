// The netplay library's hot paths, each with its heap allocations per call (malloc and
// operator new; none are expected):
//   - a 21-frame INPUT and an 1150-byte STATE_CHUNK encoded and decoded;
//   - the same datagrams decoded, and a flipped one refused, timed in turns with znet_checksum
//     over the same bytes in one run (x_checksum: decoding should stay within 2x, refusing
//     within 1.2x);
//   - the input contract's replacement decision on the wide path with the host's hooks;
//   - znet_ih_invent_hold_last finding the last row 127 cells back.
#include <chrono>
#include <cstring>
#include <vector>

#include "bench_malloc_count.h"
#include "bench_operator_new.h"
#include "psx_bench.h"
#include "znet_input_contract.h"
#include "znet_input_hist.h"
#include "znet_protocol.h"

namespace {

constexpr uint32_t kMagic = ZNET_PROTO_MAGIC;
constexpr int kBatch = 256;   // calls between two clock reads

ZNetMsg s_msg;   // the decoder's output, outside the timed stack frames

uint64_t allocations(void) { return bench_malloc_calls() + bench_operator_new_calls(); }

std::vector<uint8_t> input21(void) {
    ZNetInputFrame frames[21] = {};
    for (int i = 0; i < 21; i++) {
        frames[i].tick = 1000 + (uint32_t)i;
        frames[i].payload_len = 8;
        for (int k = 0; k < 8; k++) frames[i].payload[k] = (uint8_t)(i * 8 + k);
    }
    std::vector<uint8_t> out(ZNET_PROTO_MAX_DATAGRAM);
    out.resize((size_t)znet_proto_encode_input(out.data(), (int)out.size(), kMagic, 7, 1, 3, 999, frames, 21));
    return out;
}

std::vector<uint8_t> chunk1150(void) {
    std::vector<uint8_t> data(ZNET_PROTO_MAX_CHUNK);
    for (size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)(i * 31);
    std::vector<uint8_t> out(ZNET_PROTO_MAX_DATAGRAM);
    out.resize((size_t)znet_proto_encode_state_chunk(out.data(), (int)out.size(), kMagic, 7, 0, 5, 2240, data.data(),
                                                      (int)data.size()));
    return out;
}

void count_allocations(benchmark::State &state, uint64_t before, double calls) {
    state.counters["allocs_per_call"] = (double)(allocations() - before) / calls;
}

template <class F>
double timed_batch(F f) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; i++) f();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
}

// op and znet_checksum over the same bytes in turns, batch by batch.
template <class F>
void beside_checksum(benchmark::State &state, const std::vector<uint8_t> &bytes, F op) {
    double op_ns = 0, sum_ns = 0;
    const uint64_t before = allocations();
    for (auto _ : state) {
        op_ns += timed_batch(op);
        sum_ns += timed_batch([&] { benchmark::DoNotOptimize(znet_checksum(bytes.data(), bytes.size())); });
    }
    const double calls = (double)state.iterations() * kBatch;
    count_allocations(state, before, calls);
    state.counters["op_ns"] = op_ns / calls;
    state.counters["checksum_ns"] = sum_ns / calls;
    state.counters["x_checksum"] = sum_ns > 0 ? op_ns / sum_ns : 0;
    state.counters["bytes"] = (double)bytes.size();
}

void decode_beside_checksum(benchmark::State &state, const std::vector<uint8_t> &d, int want) {
    beside_checksum(state, d, [&] {
        const int r = znet_proto_decode(d.data(), (int)d.size(), kMagic, &s_msg);
        if (r != want) state.SkipWithError("unexpected decode result");
        benchmark::DoNotOptimize(s_msg);
    });
}

void BM_DecodeInput21(benchmark::State &state) { decode_beside_checksum(state, input21(), 0); }
void BM_DecodeChunk1150(benchmark::State &state) { decode_beside_checksum(state, chunk1150(), 0); }

// One byte in the middle changed: the checksum refuses it.
void BM_RejectFlipped(benchmark::State &state, std::vector<uint8_t> d) {
    d[d.size() / 2] ^= 0x10;
    decode_beside_checksum(state, d, -1);
}

void BM_EncodeDecodeInput21(benchmark::State &state) {
    ZNetInputFrame frames[21] = {};
    for (int i = 0; i < 21; i++) frames[i].payload_len = 8;
    uint8_t buf[ZNET_PROTO_MAX_DATAGRAM];
    const uint64_t before = allocations();
    for (auto _ : state) {
        const int n = znet_proto_encode_input(buf, sizeof buf, kMagic, 7, 1, 3, 999, frames, 21);
        if (znet_proto_decode(buf, n, kMagic, &s_msg) != 0) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(s_msg);
    }
    count_allocations(state, before, (double)state.iterations());
}

void BM_EncodeDecodeChunk1150(benchmark::State &state) {
    uint8_t data[ZNET_PROTO_MAX_CHUNK] = {}, buf[ZNET_PROTO_MAX_DATAGRAM];
    const uint64_t before = allocations();
    for (auto _ : state) {
        const int n = znet_proto_encode_state_chunk(buf, sizeof buf, kMagic, 7, 0, 5, 2240, data, sizeof data);
        if (znet_proto_decode(buf, n, kMagic, &s_msg) != 0) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(s_msg);
    }
    count_allocations(state, before, (double)state.iterations());
}

int accept_hook(void *) { return 1; }
int decline_hook(void *) { return 0; }
int decline_delta(void *, int, int, int, int) { return 0; }

// A stored invented frame corrected by a small analog change: every wide-path check runs, then
// the hooks.
void BM_ReplaceDecide(benchmark::State &state) {
    ZNetInputContractParams p;
    znet_input_contract_params_init_defaults(&p);
    ZNetContractHooks hooks{};
    hooks.stick_delta_hook = decline_delta;
    hooks.veto_hook = decline_hook;
    hooks.invented_accept_hook = accept_hook;
    ZNetContractFrame stored{100, 0xFFFF, 40, -30, 1}, real{100, 0xFFFF, 44, -28, 0};
    const uint64_t before = allocations();
    for (auto _ : state) {
        benchmark::DoNotOptimize(stored);
        const int d = znet_input_contract_stick_replace_decide(&stored, &real, 1, &p, &hooks);
        if (d != ZNET_REPLACE_HOOK_INVENTED_ACCEPT) state.SkipWithError("unexpected decision");
        benchmark::DoNotOptimize(d);
    }
    count_allocations(state, before, (double)state.iterations());
}

void BM_InventHoldLast127(benchmark::State &state) {
    static ZNetInputHistory h;
    znet_ih_reset(&h, 2);
    ZNetInputRow last{};
    last.tick = 1000 - 127;
    last.buttons = 0xBEEF;
    last.valid = 1;
    znet_ih_put(&h, 1, &last);
    ZNetInputRow out;
    const uint64_t before = allocations();
    for (auto _ : state) {
        znet_ih_invent_hold_last(&h, 1, 1000, &out);
        benchmark::DoNotOptimize(out);
    }
    if (out.buttons != 0xBEEF) state.SkipWithError("the last row was not found");
    count_allocations(state, before, (double)state.iterations());
}

}  // namespace

BENCHMARK(BM_EncodeDecodeInput21);
BENCHMARK(BM_EncodeDecodeChunk1150);
BENCHMARK(BM_DecodeInput21);
BENCHMARK(BM_DecodeChunk1150);
BENCHMARK_CAPTURE(BM_RejectFlipped, input21, input21());
BENCHMARK_CAPTURE(BM_RejectFlipped, chunk1150, chunk1150());
BENCHMARK(BM_ReplaceDecide);
BENCHMARK(BM_InventHoldLast127);
