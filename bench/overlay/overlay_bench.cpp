// The overlay loader's cache and commit costs.
// - BM_OverlayRescan: a rescan of 512 staged module copies of 8 functions each (4096 functions)
//   whose folder the ABI sweep has marked, against BM_BareListing, the listing of the same
//   folders; the rescan must open no module.
// - BM_OverlayCommit64: the commit of a published 64-function module (mapped by the publish
//   step outside the timing), against BM_RegisterFromMemory, registering the same 64 records;
//   the commit must allocate nothing (malloc is counted around it).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cpu_state.h"
#include "overlay_cache.h"
#include "overlay_candidates.h"
#include "overlay_loader.h"
#include "overlay_manifest.h"
#include "overlay_modules.h"
#include "overlay_posix.h"
#include "psx_install.h"
#include "psx_machine.h"
#include "psx_memory.h"

extern "C" {
// These are glibc's own entry points. The replacements below forward to them, since a call to
// malloc from inside malloc would recurse without end.
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
}

namespace {
// The switch and the count are process-wide, so an allocation by another thread inside the counted
// window is included. Relaxed order is enough: the benchmark thread sets the switch itself and
// sees its own writes in order.
std::atomic<int> s_counting{0};
std::atomic<uint64_t> s_allocs{0};
}  // namespace

// Every allocation of the process passes here, so that the commit can be shown to make none.
extern "C" void *malloc(size_t n) {
    if (s_counting.load(std::memory_order_relaxed)) s_allocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
extern "C" void *calloc(size_t a, size_t b) {
    if (s_counting.load(std::memory_order_relaxed)) s_allocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(a, b);
}
extern "C" void *realloc(void *p, size_t n) {
    if (s_counting.load(std::memory_order_relaxed)) s_allocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}

namespace fs = std::filesystem;

namespace {

constexpr const char *kGame = "BENCH";
constexpr int kCopies = 512;
// BM_OverlayCommit64 uses up one staged module per iteration, so this bounds its run and sizes its
// tree.
constexpr int kCommits = 255;

std::string read(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

fs::path fixture(const char *file) { return fs::path(OVERLAY_FIXTURE_DIR) / file; }

// Starts the machine once per process, whichever benchmark asks first, and places both guest
// images in RAM. The CPU state is static because the machine is handed its address and runs on
// after this call returns.
void boot() {
    static bool booted = false;
    if (booted) return;
    booted = true;
    static CPUState cpu;
    PsxMachineConfig cfg{};
    char err[256];
    psx_runtime_install();
    if (!psx_machine_start(&cfg, &cpu, err, sizeof err)) std::fprintf(stderr, "machine start: %s\n", err);
    for (const char *bin : {"overlay_guest.bin", "overlay_guest_wide.bin"}) {
        const std::string bytes = read(fixture(bin));
        // Character 14 tells the two names apart: it is the 'b' of ".bin" in overlay_guest.bin and
        // the 'w' of "wide" in overlay_guest_wide.bin.
        const uint32_t at = bin[14] == 'w' ? 0xB0000 : 0xA0000;
        std::memcpy(memory_get_ram_ptr() + at, bytes.data(), bytes.size());
        // The memcpy goes straight to the RAM array, past the guest's store path, so the memory
        // code has to be told which range changed.
        memory_note_direct_write(at, (uint32_t)bytes.size());
    }
}

struct Tree {
    fs::path root, tier;
    std::vector<std::string> modules;
};

// Stages copies of one fixture module with the same manifest beside each, in a fresh temporary
// root that the caller must remove.
Tree make_tree(const char *module, const std::string &manifest, int copies, uint32_t region) {
    char tmpl[] = "/tmp/psxz-overlay-bench-XXXXXX";
    Tree t;
    t.root = mkdtemp(tmpl);
    t.tier = t.root / kGame / "gcc" / "linux-x64" / "cg18_3d3adb8c_gc00000000_f0";
    fs::create_directories(t.tier);
    // Walks from the tier folder up to and including the root, stopping before the shared
    // temporary folder. mkdtemp makes the root private to its owner and the umask shapes the rest,
    // so each mode is set outright to 0755.
    for (fs::path p = t.tier; p != t.root.parent_path(); p = p.parent_path())
        fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    for (int i = 0; i < copies; i++) {
        char name[32];
        // The suffix counts from 1, so every copy has its own name: with region 0xA0000 the first
        // is 000A0000_00000001.
        std::snprintf(name, sizeof name, "%08X_%08X", region, (unsigned)i + 1);
        const fs::path so = t.tier / (std::string(name) + ".so");
        fs::copy_file(fixture(module), so);
        fs::permissions(so, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
        // The temporary stream closes at the end of this statement, so the manifest is on disk
        // before the next copy starts.
        std::ofstream(t.tier / (std::string(name) + ".ranges")) << manifest;
        t.modules.push_back(so.string());
    }
    return t;
}

// The first eight functions of the fixture's manifest.
std::string eight_functions() {
    std::istringstream in(read(fixture("plain.ranges")));
    std::string line, out;
    int f = 0;
    while (std::getline(in, line)) {
        // Each function begins at a line starting with F. The ninth such line ends the loop, which
        // keeps everything before the first F and all lines belonging to the eight.
        if (line[0] == 'F' && ++f > 8) break;
        out += line + "\n";
    }
    return out;
}

// Constructed at program start, before the exit handler is registered, so it is still alive when
// the handler runs.
fs::path s_rescan_root;

void remove_rescan_tree() { fs::remove_all(s_rescan_root); }

// Shared by the rescan and the bare listing, so both read the same folders and the staging and its
// wait are paid once, outside the timed loops.
const Tree &rescan_tree() {
    static const Tree t = [] {
        boot();
        Tree tree = make_tree("good.so", eight_functions(), kCopies, 0x000A0000);
        s_rescan_root = tree.root;
        std::atexit(remove_rescan_tree);
        // Manifests changed in the last two seconds are read again by every scan; a cache as
        // the game meets it was written earlier.
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
        return tree;
    }();
    return t;
}

void BM_OverlayRescan(benchmark::State &state) {
    const Tree &t = rescan_tree();
    overlay_loader_init(t.root.c_str(), kGame, 0);
    // Without this check a tree that was only partly indexed would give a flattering time: 512
    // copies of 8 functions must yield 4096 rows.
    if (!fs::exists(t.tier / ".abi_00000023.ok") || overlay_lazy_row_count() != kCopies * 8)
        return state.SkipWithError("the staged tree was not swept and indexed whole");
    const uint64_t opens = psx_overlay_posix_library_opens();
    for (auto _ : state) overlay_loader_rescan();
    if (psx_overlay_posix_library_opens() != opens) state.SkipWithError("a rescan opened a module");
    state.counters["functions"] = overlay_lazy_row_count();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OverlayRescan)->Unit(benchmark::kMicrosecond);

void BM_BareListing(benchmark::State &state) {
    const Tree &t = rescan_tree();
    // make_tree creates only the first of these. A folder that does not exist costs a failed
    // opendir and adds no names.
    const std::string folders[] = {t.tier.string(), (t.tier / "seg-kuseg").string(), (t.tier / "seg-kseg1").string()};
    int64_t names = 0;
    for (auto _ : state) {
        for (const std::string &f : folders)
            if (DIR *d = opendir(f.c_str())) {
                while (readdir(d)) names++;
                closedir(d);
            }
    }
    benchmark::DoNotOptimize(names);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareListing)->Unit(benchmark::kMicrosecond);

void BM_OverlayCommit64(benchmark::State &state) {
    boot();
    const Tree t = make_tree("wide.so", read(fixture("wide.ranges")), kCommits + 1, 0x000B0000);
    // Removes the tree on every way out, the early returns included. It is declared after the
    // tree, so it is destroyed first and its reference to the root stays valid.
    struct Remove {
        const fs::path &root;
        ~Remove() { fs::remove_all(root); }
    } remove{t.root};
    overlay_loader_init(t.root.c_str(), kGame, 0);
    // One commit first: the manifest storage grows once, and later commits reuse it.
    overlay_loader_commit_published(overlay_loader_prepare_published(t.modules[0].c_str()));
    // Module 0 went to the warm-up commit, so the 255 iterations take modules 1 to 255, the last
    // of the 256 staged.
    size_t next = 1;
    uint64_t allocs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        OverlayPreparedModule *p = overlay_loader_prepare_published(t.modules[next++].c_str());
        // Counting starts only after the prepare step, whose allocations are not the commit's. The
        // window also spans the resume and pause calls around the commit.
        s_allocs = 0;
        s_counting = 1;
        state.ResumeTiming();
        const int r = overlay_loader_commit_published(p);
        state.PauseTiming();
        s_counting = 0;
        allocs += s_allocs;
        state.ResumeTiming();
        // A commit must report all 64 functions; a partial one would be timed as cheaper than it
        // is.
        if (r != 64) return state.SkipWithError(overlay_loader_last_msg());
    }
    state.counters["allocations"] = (double)allocs;
    state.SetItemsProcessed(state.iterations());
}
// The count is fixed because the library would otherwise choose its own and could index past the
// staged modules.
BENCHMARK(BM_OverlayCommit64)->Iterations(kCommits)->Unit(benchmark::kMicrosecond);

void BM_RegisterFromMemory(benchmark::State &state) {
    boot();
    OverlayManifest m;
    if (!overlay_manifest_parse(fixture("wide.ranges").c_str(), &m) || m.count != 64)
        return state.SkipWithError("the wide manifest does not parse");
    // An empty cache: the tables reset, nothing indexed.
    char tmpl[] = "/tmp/psxz-overlay-bench-XXXXXX";
    const std::string empty = mkdtemp(tmpl);
    overlay_loader_init(empty.c_str(), kGame, 0);
    for (auto _ : state) {
        for (int i = 0; i < m.count; i++)
            overlay_candidate_register(m.records[i], m.records[i].entry, nullptr, 0, OVERLAY_TIER_GCC);
        // Fewer than 64 free slots would not hold the next round, so the tables are reset with the
        // clock stopped. At exactly 64 free the round still fits and no reset is made.
        if (overlay_candidate_count() > OVERLAY_CAND_CAP - 64) {
            state.PauseTiming();
            overlay_loader_init(empty.c_str(), kGame, 0);
            state.ResumeTiming();
        }
    }
    overlay_manifest_release(&m);
    fs::remove_all(empty);
    state.SetItemsProcessed(state.iterations());
}
// Runs as many rounds as the commit benchmark, 255 of 64 records or 16320 registrations, so the
// two times compare directly.
BENCHMARK(BM_RegisterFromMemory)->Iterations(kCommits)->Unit(benchmark::kMicrosecond);

}  // namespace
