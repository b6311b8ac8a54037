// The plug-in snapshot section as rollback uses it every frame: the capture of 64 providers of
// 64 KiB each and the validation of that blob, beside memcpy of the same bytes (GB/s), with the
// validation's allocations counted by this program's own operator new.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "mod_runtime_internal.h"
#include "psx_mod_snapshot.h"

namespace {

using namespace PSXZorvekV4;

constexpr uint32_t kProviders = 64;
constexpr uint32_t kPayload = 64 * 1024;
// Zero before any constructor runs, so allocations made during static start-up can already be
// counted. Readers take a difference of two values, not the total.
uint64_t s_allocations;

// Built on the first call, 4 MiB in all, and shared by the providers and the plain memcpy, so both
// copy the same source. set_up does not touch it, so the first caller pays for the fill.
std::vector<uint8_t> &state_bytes() {
    static std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b((size_t)kProviders * kPayload);
        for (size_t i = 0; i < b.size(); i++) b[i] = (uint8_t)(i * 131 + 7);
        return b;
    }();
    return bytes;
}

// The callback gets no user pointer, so N is compiled in and each provider has a function of its
// own. Provider 2 copies from offset 2 * 65536 = 131072; a size above kPayload would run past the
// buffer for provider 63.
template <uint32_t N>
int write_part(uint8_t *out, uint32_t size) {
    std::memcpy(out, state_bytes().data() + (size_t)N * kPayload, size);
    return 1;
}
uint32_t payload_size() { return kPayload; }
// Looks at the size alone, so the validation's time holds next to no work done by the provider.
int payload_ok(const uint8_t *, uint32_t size) { return size == kPayload; }
void payload_read(const uint8_t *, uint32_t) {}

// Counting from 100 keeps the names at three digits, bench-100 to bench-163, so text order and
// number order agree.
template <uint32_t N>
void register_one() {
    const VAVUveSnapshotProvider p = {1, payload_size, write_part<N>, payload_ok, payload_read, nullptr};
    (void)psx_mod_register_snapshot_provider(("bench-" + std::to_string(100 + N)).c_str(), &p);
}
template <uint32_t... N>
void register_all(std::integer_sequence<uint32_t, N...>) {
    (register_one<N>(), ...);
}

// The static runs the body once, however often the library calls the benchmarks, so no provider is
// registered twice.
void set_up() {
    static const bool done = [] {
        register_all(std::make_integer_sequence<uint32_t, kProviders>{});
        ModResolution plan;
        plan.ok = true;
        for (uint32_t i = 0; i < kProviders; i++) {
            auto p = std::make_shared<ModPackage>();
            // Must be spelled as in register_one: the id ties the plan's package to its provider.
            p->id = "bench-" + std::to_string(100 + i);
            plan.packages.push_back(p);
        }
        mod_runtime_install_plan_for_tests(plan, false);
        return true;
    }();
    (void)done;
}

void BM_SnapshotCapture(benchmark::State &state) {
    set_up();
    size_t length = 0;
    for (auto _ : state) {
        uint8_t *blob = nullptr;
        if (!psx_mod_snapshot_capture(&blob, &length)) state.SkipWithError("capture failed");
        benchmark::DoNotOptimize(blob);
        // The caller owns the blob; its release is inside the timed loop and counts towards the
        // capture.
        std::free(blob);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * kProviders * kPayload);
}
BENCHMARK(BM_SnapshotCapture)->Unit(benchmark::kMicrosecond);

void BM_SnapshotValidate(benchmark::State &state) {
    set_up();
    uint8_t *blob = nullptr;
    size_t length = 0;
    if (!psx_mod_snapshot_capture(&blob, &length) || !blob) {
        state.SkipWithError("capture failed");
        return;
    }
    // Read after the capture, so that the capture's own allocations stay out of the count.
    const uint64_t allocations = s_allocations;
    for (auto _ : state) benchmark::DoNotOptimize(psx_mod_snapshot_validate(blob, length));
    state.counters["allocations_per_validate"] =
        benchmark::Counter((double)(s_allocations - allocations) / (double)state.iterations());
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)length);
    std::free(blob);
}
BENCHMARK(BM_SnapshotValidate)->Unit(benchmark::kMicrosecond);

void BM_MemcpySameBytes(benchmark::State &state) {
    const std::vector<uint8_t> &from = state_bytes();
    std::vector<uint8_t> to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        // Makes the compiler assume the copied bytes are read, so it can't drop the copy.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)from.size());
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMicrosecond);

}  // namespace

// Out of line: inlined, GCC pairs the malloc inside new with the delete and calls it a mismatch.
__attribute__((noinline)) void *operator new(size_t size) {
    s_allocations++;
    // malloc(0) may return null, so an empty request asks for one byte and null means failure
    // only.
    if (void *p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void *p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void *p, size_t) noexcept { std::free(p); }
