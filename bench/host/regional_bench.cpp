// The regional front door's cost: the time from exec to "psxzorvek: main() entered" of the
// psxzorvek beside this program (no catalogue: the front door only looks for one; compared side
// by side with a copy of this program put beside the build before's psxzorvek), the front door's
// own share of it, and the identification of a 700 MB disc beside the SHA-256 of the same file,
// which it must not pass by much. The disc is a small ISO made sparse to its full size in a
// temporary folder, removed at the end.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "disc_fixtures.h"
#include "psx_bench.h"
#include "psx_hex.h"
#include "psx_process.h"
#include "psx_sha256_file.h"
#include "regional_front_door.h"

namespace fs = std::filesystem;

namespace {

constexpr uintmax_t kDiscBytes = 700ull * 1000 * 1000;

fs::path beside_this_program(const char *name) {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    if (n <= 0 || (size_t)n >= sizeof buf) return {};
    return fs::path(std::string(buf, (size_t)n)).parent_path() / name;
}

void BM_ExecToMainEntered(benchmark::State &state) {
    const std::string exe = beside_this_program("psxzorvek").string();
    if (!fs::exists(exe)) return state.SkipWithError("no psxzorvek beside the benchmark");
    const char *argv[] = {exe.c_str(), "--help", nullptr};
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        PsxProcess p{};
        char err[256];
        if (!psx_process_start(argv, nullptr, &p, err, sizeof err)) return state.SkipWithError(err);
        std::string out;
        char buf[512];
        long n;
        while (out.find("psxzorvek: main() entered") == std::string::npos && (n = psx_process_read(&p, buf, sizeof buf)) > 0)
            out.append(buf, (size_t)n);
        const auto t1 = std::chrono::steady_clock::now();
        psx_process_release(&p);
        if (out.find("psxzorvek: main() entered") == std::string::npos) return state.SkipWithError("no main() line");
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
}
BENCHMARK(BM_ExecToMainEntered)->UseManualTime()->Unit(benchmark::kMillisecond);

// The front door's own share of that start without a catalogue: finding none.
void BM_FrontDoorWithoutCatalogue(benchmark::State &state) {
    char arg0[] = "psx_regional_bench";
    char *argv[] = {arg0, nullptr};
    for (auto _ : state)
        if (PSXZorvekV4::regional::startup(1, argv) != -1) return state.SkipWithError("a catalogue was found");
}
BENCHMARK(BM_FrontDoorWithoutCatalogue)->Unit(benchmark::kMicrosecond);

// A disc of SLES-00001, its data file grown (sparse) to kDiscBytes, and its catalogue entry.
struct BigDisc {
    fs::path dir;
    fs::path iso;
    BigDisc() {
        std::string tmpl = (fs::temp_directory_path() / "psx_regional_bench.XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) return;
        dir = tmpl;
        iso = disc_make_iso_files(dir, "big.iso",
                                  {{"SYSTEM.CNF", "BOOT = cdrom:\\SLES_000.01;1\r\nTCB = 4\r\nEVENT = 10\r\n"},
                                   {"SLES_000.01", std::string(2048, 'x')}});
        if (iso.empty()) return;
        fs::resize_file(iso, kDiscBytes);
        uint8_t d[32];
        if (psx_sha256_file(iso, d) != PSX_FILE_HASH_OK) return;
        PSXZorvekV4::regional::Profile p;
        p.id = "SLES-00001";
        p.sha256 = psx_hex_string(d, sizeof d);
        p.size = (int64_t)kDiscBytes;
        p.backend = dir / "backend";
        PSXZorvekV4::regional::profiles = {p};
    }
    ~BigDisc() {
        PSXZorvekV4::regional::profiles.clear();
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
    bool ready() const { return !PSXZorvekV4::regional::profiles.empty(); }
};

void BM_IdentifyBigDisc(benchmark::State &state) {
    BigDisc disc;
    if (!disc.ready()) return psx_bench_skip_expected(state, "genisoimage could not make the disc");
    for (auto _ : state)
        if (!PSXZorvekV4::regional::identify(disc.iso, false)) return state.SkipWithError("the disc was not identified");
    state.SetBytesProcessed((int64_t)(state.iterations() * kDiscBytes));
}
BENCHMARK(BM_IdentifyBigDisc)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Sha256BigDisc(benchmark::State &state) {
    BigDisc disc;
    if (!disc.ready()) return psx_bench_skip_expected(state, "genisoimage could not make the disc");
    uint8_t d[32];
    for (auto _ : state)
        if (psx_sha256_file(disc.iso, d) != PSX_FILE_HASH_OK) return state.SkipWithError("hash failed");
    state.SetBytesProcessed((int64_t)(state.iterations() * kDiscBytes));
}
BENCHMARK(BM_Sha256BigDisc)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
