// A texture pack is outside input: a PNG whose header declares gigabytes of pixels, a file that
// turns into a FIFO after the pack was listed, a replacement directory with more numeric PNGs
// than the pack keeps, and an oversized "Hashes.ini" each end with their own text, without a
// hang, and each case runs in a child process whose peak resident memory stays under 100 MiB.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "hd_pack_fixture.h"
#include "hd_test_images.h"
#include "psx_test_tempdir.h"

namespace {

namespace fs = std::filesystem;

// AddressSanitizer keeps freed blocks in its quarantine (256 MiB) and its shadow besides, so
// under it the peak measures the sanitizer; the bound is held in the plain build.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPeakMeasured = false;
#else
constexpr bool kPeakMeasured = true;
#endif
constexpr long kMaxResidentKiB = 100 * 1024;
constexpr unsigned kHangSeconds = 30;

struct Child {
    int status = -1;      // exit status, -1 when it did not exit (a signal: the alarm of a hang)
    long max_rss_kib = 0;
    std::string report;   // what the child wrote to standard error
};

// Runs body in a child process (its result is the exit status), with an alarm against hangs.
Child isolated(const PsxTempDir &dir, const std::function<int()> &body) {
    const std::string report = (dir.path() / "child.err").string();
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(kHangSeconds);
        if (!std::freopen(report.c_str(), "w", stderr)) _exit(90);
        const int rc = body();
        std::fflush(nullptr);
        _exit(rc);
    }
    Child c;
    int st = 0;
    struct rusage ru {};
    if (pid > 0 && wait4(pid, &st, 0, &ru) == pid) {
        c.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        c.max_rss_kib = ru.ru_maxrss;
    }
    c.report = hd_test_read(report);
    return c;
}

void expect_clean(const Child &c) {
    ::testing::Test::RecordProperty("child_peak_resident_kib", std::to_string(c.max_rss_kib));
    EXPECT_EQ(c.status, 0) << c.report;
    if (kPeakMeasured) {
        EXPECT_LT(c.max_rss_kib, kMaxResidentKiB);
    }
}

// Asks for a key until the worker answers; 1 ready, -1 failed, 0 still waiting after 20 s.
int settle(HdTexturePack *pack, uint32_t hash) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int r;
    while ((r = hd_texture_pack_request_decode(pack, hash, 0)) == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return r;
}

int fail(const char *what, const std::string &detail = "") {
    std::fprintf(stderr, "%s %s\n", what, detail.c_str());
    return 1;
}

// A PNG of about 1 KiB whose header declares width x height.
std::string bomb(uint32_t width, uint32_t height) { return hd_test_png_with_idat(width, height, std::string(1000, '\x78')); }

TEST(OutsideInput, APngDeclaringGigabytesFailsBeforeAnyPixelMemory) {
    PsxTempDir dir;
    hd_test_write_file(dir.path() / "00000001-0.png", bomb(30000, 30000));   // stb's header reader refuses it
    hd_test_write_file(dir.path() / "00000004-0.png", bomb(16000, 16000));   // stb's accepts it: 1 GB of RGBA
    hd_test_write_file(dir.path() / "00000002-0.png", bomb(8192, 8192));     // sides allowed, 256 MiB of RGBA
    hd_test_write_file(dir.path() / "00000003-0.png", hd_test_png(hd_test_pattern(8, 8, 3)));
    const Child c = isolated(dir, [&] {
        HdTexturePack *pack = hd_test_create_pack(dir.path());
        if (!pack) return fail("no pack");
        char why[160];
        if (settle(pack, 1) != -1 || !hd_texture_pack_decode_failure(pack, 1, 0, why, sizeof why) ||
            std::strcmp(why, "malformed PNG texture image header") != 0)
            return fail("30000 x 30000:", why);
        if (settle(pack, 4) != -1 || !hd_texture_pack_decode_failure(pack, 4, 0, why, sizeof why) ||
            std::strcmp(why, "texture image dimensions exceed 8192 pixels per side") != 0)
            return fail("16000 x 16000:", why);
        if (settle(pack, 2) != -1 || !hd_texture_pack_decode_failure(pack, 2, 0, why, sizeof why) ||
            std::strcmp(why, "texture image exceeds decoded RGBA budget (maximum 64 MiB)") != 0)
            return fail("8192 x 8192:", why);
        if (settle(pack, 3) != 1) return fail("the good image did not decode");
        hd_texture_pack_destroy(pack);
        pack = hd_test_create_pack(dir.path());   // the preload refuses them the same way
        HdTexturePreloadResult r;
        if (hd_texture_pack_preload(pack, 512u << 20, 4, &r) != 0 || r.loaded != 1 || r.failed != 3 || r.over_cap != 0)
            return fail("preload", std::to_string(r.loaded) + " loaded, " + std::to_string(r.failed) + " failed");
        hd_texture_pack_destroy(pack);
        return 0;
    });
    expect_clean(c);
}

TEST(OutsideInput, AFifoSwappedInAfterListingNeitherHangsAWorkerNorItsJoiner) {
    PsxTempDir dir;
    const fs::path image = dir.path() / "0000abcd-0.png";
    hd_test_write_file(image, hd_test_png(hd_test_pattern(8, 8, 1)));
    hd_test_write_file(dir.path() / "0000abce-0.png", hd_test_png(hd_test_pattern(8, 8, 2)));
    const Child c = isolated(dir, [&] {
        HdTexturePack *pack = hd_test_create_pack(dir.path());
        if (!pack) return fail("no pack");
        fs::remove(image);
        if (mkfifo(image.c_str(), 0600) != 0) return fail("mkfifo");
        char why[300] = "";
        if (settle(pack, 0xabcd) != -1) return fail("the FIFO decoded or hung");
        hd_texture_pack_decode_failure(pack, 0xabcd, 0, why, sizeof why);
        if (!std::strstr(why, "is not a regular file")) return fail("reason:", why);
        HdTexturePreloadResult r;
        if (hd_texture_pack_preload(pack, 1 << 20, 2, &r) != 0 || r.loaded != 1) return fail("preload over the FIFO");
        hd_texture_pack_destroy(pack);   // joins the worker
        return 0;
    });
    expect_clean(c);
}

TEST(OutsideInput, AFifoNamedHashesIniIsNotWaitedFor) {
    PsxTempDir dir;
    hd_test_write_file(dir.path() / "00000001-0.png", "x");
    ASSERT_EQ(mkfifo((dir.path() / "Hashes.ini").c_str(), 0600), 0);
    const Child c = isolated(dir, [&] {
        HdTexturePack *pack = hd_test_create_pack(dir.path());
        if (!pack) return fail("no pack");
        HdTexturePackInfo info;
        hd_texture_pack_get_info(pack, &info);
        hd_texture_pack_destroy(pack);
        return info.hashes_ini_keys == 0 && info.replacements == 1 ? 0 : fail("names read from a FIFO");
    });
    expect_clean(c);
}

TEST(OutsideInput, AHashesIniOver16MiBIsNotRead) {
    PsxTempDir dir;
    hd_test_write_file(dir.path() / "00000001-0.png", "x");
    {
        std::ofstream ini(dir.path() / "Hashes.ini", std::ios::binary);
        const std::string line = "00000001-0 = a name that is never read\n";
        for (size_t n = 0; n < (20u << 20); n += line.size()) ini << line;
    }
    const Child c = isolated(dir, [&] {
        HdTexturePack *pack = hd_test_create_pack(dir.path());
        if (!pack) return fail("no pack");
        HdTexturePackInfo info;
        hd_texture_pack_get_info(pack, &info);
        hd_texture_pack_destroy(pack);
        return info.hashes_ini_keys == 0 ? 0 : fail("names read");
    });
    expect_clean(c);
    EXPECT_NE(c.report.find("psxzorvek: texture pack: texture file '"), std::string::npos) << c.report;
    EXPECT_NE(c.report.find("Hashes.ini' exceeds 16 MiB; its names are not read"), std::string::npos) << c.report;
}

// Many names cost many directory entries: made on a memory file system when there is one.
fs::path fast_scratch(const PsxTempDir &fallback) {
    std::error_code ec;
    if (fs::is_directory("/dev/shm", ec)) {
        std::string tmpl = "/dev/shm/psxz-hd-XXXXXX";
        if (mkdtemp(tmpl.data())) return tmpl;
    }
    return fallback.path() / "many";
}

TEST(OutsideInput, MoreThan262144NumericPngsAreRefused) {
    PsxTempDir dir;
    const fs::path many = fast_scratch(dir);
    fs::create_directories(many);
    const fs::path first = many / "00000000-0.png";
    hd_test_write_file(first, "x");
    char name[32];
    for (uint32_t i = 1; i < 262145; i++) {
        std::snprintf(name, sizeof name, "%08x-0.png", i);
        ASSERT_EQ(link(first.c_str(), (many / name).c_str()), 0) << name;
    }
    const Child c = isolated(dir, [&] {
        HdTexturePack *pack = nullptr;
        char err[128] = "";
        if (hd_texture_pack_create(many.c_str(), &pack, err, sizeof err)) return fail("created");
        return std::strcmp(err, "replacement directory holds more than 262144 numeric PNGs") == 0 ? 0 : fail("text:", err);
    });
    expect_clean(c);
    fs::remove(many / "00000000-0.png");   // 262144 are still accepted
    const Child ok = isolated(dir, [&] {
        HdTexturePack *pack = hd_test_create_pack(many);
        if (!pack) return fail("262144 refused");
        HdTexturePackInfo info;
        hd_texture_pack_get_info(pack, &info);
        hd_texture_pack_destroy(pack);
        return info.png_count == 262144 ? 0 : fail("count");
    });
    EXPECT_EQ(ok.status, 0) << ok.report;
    fs::remove_all(many);
}

}  // namespace
