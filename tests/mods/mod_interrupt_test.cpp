// Store operations another program runs (mod_interrupt_helper), stopped or killed midway: a
// second install of the same archive is told it is being installed, a second version wins and
// the stopped one says it is installed already; after a kill -9 the next scan or install cleans
// up what the dead one left, installs, and leaves no lock, folder or process behind. The extraction
// that a write past the size limit cuts off names the system's error.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "crc32.h"
#include "mod_package_fixtures.h"
#include "mod_package_manager.h"
#include "psx_process.h"
#include "psx_test_tempdir.h"

using namespace PSXZorvekV4;
namespace fs = std::filesystem;

namespace {

const fs::path &large_archives() {
    // A static object, so that the folder goes with the program at its end.
    static const struct Made {
        PsxTempDir dir;
        Made() { mod_test_make_large_archives(dir.path()); }
    } made;
    return made.dir.path();
}

// A program (the helper on one store operation, unless the first argument is a path); killed
// and reaped at the end of the scope.
struct Helper {
    PsxProcess proc{0, -1};
    std::string output;
    explicit Helper(std::vector<std::string> args, const char *const *envp = nullptr) {
        if (args.front()[0] != '/') args.insert(args.begin(), PSX_MOD_INTERRUPT_HELPER);
        std::vector<const char *> argv;
        for (const std::string &a : args) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        const PsxProcessStart how{envp, nullptr, 1};
        char err[256];
        EXPECT_EQ(psx_process_start(argv.data(), &how, &proc, err, sizeof err), 1) << err;
    }
    ~Helper() { psx_process_release(&proc); }
    bool ended() const {
        siginfo_t info{};
        return waitid(P_PID, (id_t)proc.pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == proc.pid;
    }
    // Its output to the end and how it ended.
    PsxProcessResult finish() {
        char buf[256];
        for (long n; (n = psx_process_read(&proc, buf, sizeof buf)) > 0;) output.append(buf, (size_t)n);
        PsxProcessResult r{};
        psx_process_wait(&proc, &r);
        return r;
    }
    // Killed as kill -9 does, and reaped: no process of it is left.
    void kill9() {
        kill(proc.pid, SIGKILL);
        psx_process_release(&proc);
    }
};

fs::path staging_of(const fs::path &root, const fs::path &archive) {
    const std::string bytes = psx_test_read_file(archive);
    return root / ".staging" / ("install-" + std::to_string(crc32_compute(bytes.data(), bytes.size())));
}

bool has_entries(const fs::path &dir) {
    std::error_code ec;
    return fs::is_directory(dir, ec) && !fs::is_empty(dir, ec);
}

std::vector<std::string> staging_left(const fs::path &root) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(root / ".staging", ec), end; !ec && it != end; it.increment(ec))
        out.push_back(it->path().filename().string());
    return out;
}

constexpr int kAttempts = 5;  // an operation that finished before it could be stopped is tried again

TEST(ModInterrupt, AnInstallStoppedMidwayIsToldAboutAndItsKilledFolderCleanedByTheNext) {
    const fs::path large = large_archives() / "large.zip";
    for (int attempt = 0; attempt < kAttempts; attempt++) {
        PsxTempDir dir;
        const fs::path root = dir.path() / "mods";
        fs::create_directories(root);
        const fs::path staging = staging_of(root, large);
        Helper helper({"install", root.string(), large.string()});
        ASSERT_TRUE(psx_test_wait_for([&] { return has_entries(staging) || helper.ended(); }));
        kill(helper.proc.pid, SIGSTOP);
        if (fs::exists(root / "installed/goodpkg/1.2.3")) continue;

        ModPackageManager store(root);
        ASSERT_TRUE(store.scan(nullptr));
        std::string err;
        EXPECT_FALSE(store.install_archive(large, nullptr, nullptr, &err));
        EXPECT_EQ(err, "this archive is being installed by another program");
        helper.kill9();
        EXPECT_TRUE(fs::exists(staging)) << "the dead install's folder";

        ASSERT_TRUE(store.install_archive(large, nullptr, nullptr, &err)) << err;
        EXPECT_EQ(fs::file_size(root / "installed/goodpkg/1.2.3/big.bin"), 192u << 20);
        EXPECT_EQ(staging_left(root), std::vector<std::string>{}) << "no folder and no lock";
        return;
    }
    FAIL() << "the install finished every time before it could be stopped";
}

TEST(ModInterrupt, OfTwoInstallsOfOneVersionTheLaterSaysItIsInstalled) {
    const fs::path large = large_archives() / "large.zip";
    for (int attempt = 0; attempt < kAttempts; attempt++) {
        PsxTempDir dir;
        const fs::path root = dir.path() / "mods";
        fs::create_directories(root);
        Helper helper({"install", root.string(), large.string()});
        ASSERT_TRUE(psx_test_wait_for([&] { return has_entries(staging_of(root, large)) || helper.ended(); }));
        kill(helper.proc.pid, SIGSTOP);
        if (fs::exists(root / "installed/goodpkg/1.2.3")) continue;
        ModPackageManager store(root);
        std::string err;
        ASSERT_TRUE(store.install_archive(large_archives() / "small.zip", nullptr, nullptr, &err)) << err;
        kill(helper.proc.pid, SIGCONT);
        const PsxProcessResult r = helper.finish();
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(helper.output, "package version is already installed\n");
        EXPECT_TRUE(fs::exists(root / "installed/goodpkg/1.2.3/small.txt"));
        EXPECT_EQ(staging_left(root), std::vector<std::string>{});
        return;
    }
    FAIL() << "the install finished every time before it could be stopped";
}

TEST(ModInterrupt, ARemovalKilledMidwayLeavesTheVersionRemovedAndTheNextScanCleansUp) {
    for (int attempt = 0; attempt < kAttempts; attempt++) {
        PsxTempDir dir;
        const fs::path root = dir.path() / "mods";
        write_package(dir, "mods/installed/goodpkg/1.2.3", "goodpkg", "1.2.3");
        for (int i = 0; i < 4000; i++) dir.write("mods/installed/goodpkg/1.2.3/d" + std::to_string(i % 40) + "/f" +
                                                     std::to_string(i), "x");
        Helper helper({"remove", root.string(), "goodpkg", "1.2.3"});
        ASSERT_TRUE(psx_test_wait_for([&] { return !staging_left(root).empty() || helper.ended(); }));
        helper.kill9();
        EXPECT_FALSE(fs::exists(root / "installed/goodpkg/1.2.3")) << "out of the store in one rename";
        if (staging_left(root).empty()) continue;  // it had deleted everything before the kill

        ModPackageManager store(root);
        ASSERT_TRUE(store.scan(nullptr));
        EXPECT_FALSE(store.catalogue.count("goodpkg"));
        for (const std::string &name : staging_left(root)) ADD_FAILURE() << "left in the staging area: " << name;
        ASSERT_EQ(store.cleaned_up.size(), 1u);
        EXPECT_NE(store.cleaned_up[0].find(": removed, left by an interrupted removal"), std::string::npos);
        std::string err;
        ASSERT_TRUE(store.install_archive(large_archives() / "small.zip", nullptr, nullptr, &err)) << err;
        return;
    }
    FAIL() << "the removal finished every time before it could be killed";
}

TEST(ModInterrupt, AVersionFolderWithoutItsManifestIsRemovedByTheScanOrTheInstall) {
    for (const bool by_scan : {true, false}) {
        PsxTempDir dir;
        const fs::path root = dir.path() / "mods";
        dir.write("mods/installed/goodpkg/1.2.3/half/left.bin", "what a cut-off removal left");
        ModPackageManager store(root);
        std::string err;
        if (by_scan) {
            ASSERT_TRUE(store.scan(&err)) << err;
            EXPECT_EQ(store.cleaned_up, std::vector<std::string>{(root / "installed/goodpkg/1.2.3").string() +
                                                                 ": removed, a version folder without its manifest"});
        }
        ASSERT_TRUE(store.install_archive(large_archives() / "small.zip", nullptr, nullptr, &err)) << err;
        EXPECT_FALSE(fs::exists(root / "installed/goodpkg/1.2.3/half"));
        EXPECT_EQ(staging_left(root), std::vector<std::string>{});
    }
}

TEST(ModInterrupt, AnExtractionCutOffNamesTheSystemsError) {
    PsxTempDir dir;
    const fs::path root = dir.path() / "mods";
    fs::create_directories(root);
    const fs::path large = large_archives() / "large.zip";
    Helper helper({"/usr/bin/prlimit", "--fsize=1048576", PSX_MOD_INTERRUPT_HELPER, "install", root.string(),
                   large.string()});
    const PsxProcessResult r = helper.finish();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(helper.output, "cannot extract archive entry: big.bin: File too large\n");
    EXPECT_EQ(staging_left(root), std::vector<std::string>{});
}

}  // namespace
