// Dispatches the overlay loader takes part in, on the fixture module loaded at 0x800A0000 (its
// guest bytes in RAM), each through the dirty-RAM dispatch:
// - BM_DispatchDeclined: a leaf copied where no module function is, so the loader declines it
//   through its miss cache and the interpreter runs it; compare with the build before.
// - BM_DispatchExact/native:1: the exact fast path into a one-instruction leaf (ring, stack and
//   flushes included), against native:0, the same dispatch interpreted (native execution off).
// - BM_DispatchStale: the leaf's page written before every dispatch, so each validation
//   computes the CRC of its code (8 bytes) again and finds it changed.
// - BM_RangeLookupCached: the lookup by code range of an address inside the checksum loop, the
//   result cached.
// - BM_Checksum64K, BM_Copy64K, BM_FixedPoint64K: a 64 KiB checksum, a 64 KiB word copy and a
//   fixed-point loop over 64 KiB (the second module, at 0x800C0000), native:1 against native:0,
//   in guest instructions per second (the interpreted run's count of instructions); the counter
//   cycles_differ is the guest cycles of a native run minus those of the interpreted one.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "cpu_state.h"
#include "overlay_dispatch_internal.h"
#include "overlay_loader.h"
#include "overlay_modules.h"
#include "psx_clock.h"
#include "psx_dirty_dispatch.h"
#include "psx_dispatch.h"
#include "psx_install.h"
#include "psx_interp.h"
#include "psx_loadstore.h"
#include "psx_machine.h"
#include "psx_memory.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kChecksum = 0x800A0000u, kChecksumLoop = 0x800A000Cu, kCopy = 0x800A0028u, kLeaf0 = 0x800A0074u,
                   kFixed = 0x800C0000u,
                   kDeclined = 0x800A0400u, kReturn = 0x80101000u, kSource = 0x80110000u, kTarget = 0x80120000u;
constexpr uint32_t kWords64K = 16384;

fs::path fixture(const char *file) { return fs::path(OVERLAY_FIXTURE_DIR) / file; }

std::string read(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

CPUState s_cpu;
fs::path s_root;

void remove_root() { fs::remove_all(s_root); }

// The machine booted once with the guest overlays in RAM, a copy of a leaf where no module
// function is, and the fixture modules loaded; false when one does not load.
bool ready() {
    static const bool ok = [] {
        PsxMachineConfig cfg{};
        char err[256];
        psx_runtime_install();
        if (!psx_machine_start(&cfg, &s_cpu, err, sizeof err)) {
            std::fprintf(stderr, "machine start: %s\n", err);
            return false;
        }
        for (const auto &[bin, at] : {std::pair{"overlay_guest.bin", kChecksum}, std::pair{"overlay_guest_fixed.bin", kFixed}}) {
            const std::string bytes = read(fixture(bin));
            std::memcpy(memory_get_ram_ptr() + (at & 0x1FFFFFu), bytes.data(), bytes.size());
            memory_note_direct_write(at & 0x1FFFFFu, (uint32_t)bytes.size());
        }
        for (uint32_t k = 0; k < 2; k++) psx_host_write_word(kDeclined + 4 * k, psx_peek_word_untraced(kLeaf0 + 4 * k));
        char tmpl[] = "/tmp/psxz-overlay-dispatch-bench-XXXXXX";
        s_root = mkdtemp(tmpl);
        std::atexit(remove_root);
        const fs::path tier = s_root / "BENCH" / "gcc" / "linux-x64" / "cg18_3d3adb8c_gc00000000_f0";
        fs::create_directories(tier);
        overlay_loader_init(s_root.c_str(), "BENCH", 0);
        struct Module {
            const char *so, *ranges, *name;
        };
        for (const Module &m : {Module{"good.so", "plain.ranges", "000A0000_0000C0DE"},
                                Module{"fixed.so", "fixed.ranges", "000C0000_0000C0DE"}}) {
            const std::string name = m.name;
            fs::copy_file(fixture(m.so), tier / (name + ".so"));
            fs::copy_file(fixture(m.ranges), tier / (name + ".ranges"));
            if (load_one_dll_impl(fs::canonical(tier / (name + ".so")).c_str(), nullptr) <= 0) return false;
        }
        return true;
    }();
    return ok;
}

// One dispatch of address returning to kReturn; 0 when it did not get there.
int dispatch(uint32_t address) {
    s_cpu.gpr[R_RA] = kReturn;
    s_cpu.gpr[R_SP] = 0x801FFF00u;
    s_cpu.pc = 0;
    return dirty_ram_dispatch(&s_cpu, address, kReturn) && s_cpu.pc == kReturn;
}

void BM_DispatchDeclined(benchmark::State &state) {
    if (!ready()) return state.SkipWithError("the fixture module does not load");
    g_psx_cps_mode = 1;
    overlay_loader_set_native_exec(1);
    for (auto _ : state)
        if (!dispatch(kDeclined) || s_cpu.gpr[R_V0] != 10) return state.SkipWithError("the copied leaf did not run");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DispatchDeclined);

void BM_DispatchExact(benchmark::State &state) {
    if (!ready()) return state.SkipWithError("the fixture module does not load");
    g_psx_cps_mode = 1;
    overlay_loader_set_native_exec((int)state.range(0));
    for (auto _ : state)
        if (!dispatch(kLeaf0) || s_cpu.gpr[R_V0] != 10) return state.SkipWithError("the leaf did not run");
    overlay_loader_set_native_exec(1);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DispatchExact)->ArgName("native")->Arg(1)->Arg(0);

void BM_DispatchStale(benchmark::State &state) {
    if (!ready()) return state.SkipWithError("the fixture module does not load");
    g_psx_cps_mode = 1;
    const uint32_t word = psx_peek_word_untraced(kLeaf0 + 4);
    psx_host_write_word(kLeaf0 + 4, word + 1);   // addiu v0, zero, 11
    for (auto _ : state) {
        psx_host_write_word(kLeaf0 + 4, word + 1);   // the page's generation moves
        if (!dispatch(kLeaf0) || s_cpu.gpr[R_V0] != 11) return state.SkipWithError("the patched leaf did not run");
    }
    psx_host_write_word(kLeaf0 + 4, word);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DispatchStale);

void BM_RangeLookupCached(benchmark::State &state) {
    if (!ready()) return state.SkipWithError("the fixture module does not load");
    const uint32_t phys = kChecksumLoop & 0x1FFFFFFFu;
    if (overlay_find_by_range(0x80000000u, phys) < 0) return state.SkipWithError("no candidate holds the loop");
    for (auto _ : state) benchmark::DoNotOptimize(overlay_find_by_range(0x80000000u, phys));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RangeLookupCached);

// A 64 KiB run of function at entry with its arguments; the guest instructions of the
// interpreted run give the rate of both.
void run_64k(benchmark::State &state, uint32_t entry, uint32_t a0, uint32_t a1, uint32_t a2) {
    if (!ready()) return state.SkipWithError("the fixture module does not load");
    g_psx_cps_mode = 1;
    for (uint32_t i = 0; i < kWords64K; i++) psx_host_write_word(kSource + 4 * i, i * 2654435761u);
    const auto call = [&] {
        s_cpu.gpr[R_A0] = a0;
        s_cpu.gpr[R_A1] = a1;
        s_cpu.gpr[R_A2] = a2;
        return dispatch(entry);
    };
    overlay_loader_set_native_exec(0);
    const uint64_t insns0 = g_dirty_ram_insns_run, cycles0 = psx_get_cycle_count();
    if (!call()) return state.SkipWithError("the interpreted run did not return");
    const uint64_t insns = g_dirty_ram_insns_run - insns0, cycles = psx_get_cycle_count() - cycles0;
    const uint32_t v0 = s_cpu.gpr[R_V0];
    overlay_loader_set_native_exec((int)state.range(0));
    const uint64_t native0 = psx_get_cycle_count();
    if (!call() || s_cpu.gpr[R_V0] != v0) return state.SkipWithError("the run differs from the interpreted one");
    state.counters["cycles_differ"] = (double)(int64_t)(psx_get_cycle_count() - native0 - cycles);
    for (auto _ : state)
        if (!call() || s_cpu.gpr[R_V0] != v0) return state.SkipWithError("the run differs from the interpreted one");
    overlay_loader_set_native_exec(1);
    state.counters["guest_insns_per_s"] =
        benchmark::Counter((double)insns * (double)state.iterations(), benchmark::Counter::kIsRate);
}

void BM_Checksum64K(benchmark::State &state) { run_64k(state, kChecksum, kSource, kWords64K, 0); }
BENCHMARK(BM_Checksum64K)->ArgName("native")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_Copy64K(benchmark::State &state) { run_64k(state, kCopy, kTarget, kSource, kWords64K); }
BENCHMARK(BM_Copy64K)->ArgName("native")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_FixedPoint64K(benchmark::State &state) { run_64k(state, kFixed, kSource, kWords64K, 0); }
BENCHMARK(BM_FixedPoint64K)->ArgName("native")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
