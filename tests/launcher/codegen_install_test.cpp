// The toolchain's install from a zip, its download from a release server on 127.0.0.1 with
// the SHA-256 pin, the ensure job on the launcher's worker, and the update check.
#include <dirent.h>
#include <signal.h>

#include <chrono>
#include <set>
#include <thread>

#include "codegen_test_support.h"
#include "launcher_jobs.h"
#include "launcher_model.h"
#include "psx_sha256_file.h"

namespace {

using namespace codegen_test;
using codegen::state;

// Lists each path below top, so two snapshots can be compared by set difference. A symlink to a
// directory is listed but not entered, because follow_directory_symlink is not set. Errors land in
// ec instead of throwing: a missing top gives an empty set, and a failed step ends the walk with
// what was found so far.
std::set<std::string> tree(const fs::path &top) {
    std::set<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(top, fs::directory_options::none, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec))
        out.insert(it->path().string());
    return out;
}

class CodegenInstall : public CodegenProjectTest {
protected:
    // Runs the zip install without a progress callback and hands back its result. The message is
    // copied on success as well as on failure, so error must not be null, and it is empty when the
    // installer wrote nothing.
    int install(const fs::path &zip, std::string *error) {
        char err[256] = "";
        const int ok = codegen::host_install_toolchain_from_zip(zip.c_str(), nullptr, nullptr, err, sizeof err);
        *error = err;
        return ok;
    }
};

// The folder name comes from the zip's version, with the slash in "1.0.15/beta" turned into an
// underscore. A version of "latest" would collide with the link of that name, so it lands in
// "offline", as does a zip with no version.
TEST_F(CodegenInstall, OneFolderZipsInstallUnderTheirVersionAndLatestFollows) {
    struct Case {
        const char *version;
        const char *folder;
    };
    // The cache is kept between the cases, so the link has to move from 1.0.15_beta to offline,
    // and the third case installs over an offline folder that already exists.
    for (const Case &c : std::vector<Case>{{"1.0.15/beta", "1.0.15_beta"}, {"latest", "offline"}, {nullptr, "offline"}}) {
        const fs::path zip = dir() / "pack.zip";
        make_zip(zip, "one", c.version);
        std::string err;
        ASSERT_EQ(install(zip, &err), 1) << err;
        EXPECT_TRUE(fs::exists(cache() / c.folder / "bin/cmake")) << c.folder;
        EXPECT_TRUE(fs::is_symlink(cache() / "latest"));
        // Both sides are resolved, so the check holds whether the link stores a relative or an
        // absolute target.
        EXPECT_EQ(fs::canonical(cache() / "latest"), fs::canonical(cache() / c.folder));
        EXPECT_EQ(state().toolchain_bin, (cache() / c.folder / "bin").string());
        EXPECT_EQ(codegen::first_line((root / "toolchain/.psxzorvek-bin").string()),
                  (cache() / c.folder / "bin").string());
    }
}

// The first two kinds must fail with their exact message and leave no latest link. For "escape"
// and "symlink" either outcome is accepted, but a failure must come from extraction, and in no
// case may a path appear outside the home and the project's toolchain folder.
TEST_F(CodegenInstall, ZipsThatHoldNoUsablePackChangeNothingOutside) {
    struct Case {
        const char *kind;
        const char *error;   // null: installs
    };
    const fs::path outside = dir() / "outside";
    fs::create_directories(outside);
    ::setenv("FIXTURE_LINK_TARGET", outside.c_str(), 1);
    for (const Case &c : std::vector<Case>{{"two", "Extracted toolchain but cmake was not found."},
                                            {"nocmake", "Toolchain zip missing bin/cmake."},
                                            {"escape", nullptr},
                                            {"symlink", nullptr}}) {
        const fs::path zip = dir() / (std::string(c.kind) + ".zip");
        make_zip(zip, c.kind, "1.0.15");
        // Taken after make_zip, so that the zip itself does not count as something the install
        // wrote.
        const std::set<std::string> before = tree(dir());
        std::string err;
        const int ok = install(zip, &err);
        if (c.error) {
            EXPECT_EQ(ok, 0) << c.kind;
            EXPECT_EQ(err, c.error) << c.kind;
            EXPECT_FALSE(fs::exists(cache() / "latest")) << c.kind;
        } else if (!ok) {
            EXPECT_NE(err.find("Failed to extract toolchain zip"), std::string::npos) << c.kind << ": " << err;
        }
        std::set<std::string> after = tree(dir());
        // Drops the paths the install may write to. rfind(prefix, 0) == 0 is a starts-with test,
        // since the search can only match at position 0. Whatever then remains and was not in the
        // earlier snapshot is a stray write.
        for (auto it = after.begin(); it != after.end();)
            it = it->rfind(home.string(), 0) == 0 || it->rfind((root / "toolchain").string(), 0) == 0 ? after.erase(it)
                                                                                                      : std::next(it);
        for (auto it = before.begin(); it != before.end(); ++it) after.erase(*it);
        // The message after << is evaluated only when the expectation fails, so begin() is never
        // dereferenced on an empty set.
        EXPECT_TRUE(after.empty()) << c.kind << " wrote " << *after.begin();
        EXPECT_TRUE(fs::is_empty(outside)) << c.kind;
        // The home was left out of the comparison above, so a file that climbed out of the cache
        // could go unnoticed there. This looks for it by name three levels above the cache, in
        // that one directory only.
        for (const auto &e : fs::directory_iterator(cache().parent_path().parent_path().parent_path()))
            EXPECT_NE(e.path().filename(), "escape") << c.kind;
        std::error_code ec;
        // Each case has to start without the folders and the link of the one before, or the check
        // for a missing latest link would test old state.
        fs::remove_all(cache(), ec);
        fs::remove_all(root / "toolchain", ec);
    }
    ::unsetenv("FIXTURE_LINK_TARGET");
}

TEST_F(CodegenInstall, ANewerInstallPrunesOnlyWhatTheInstallerMade) {
    const fs::path zip = dir() / "pack.zip";
    make_zip(zip, "one", "1.0.15");
    std::string err;
    ASSERT_EQ(install(zip, &err), 1) << err;
    // Both folders are made between the two installs, so they are already in the cache when the
    // second one prunes 1.0.15.
    fs::create_directories(cache() / ".keep");
    fs::create_directories(cache() / "notes");
    make_zip(zip, "one", "1.0.16");
    ASSERT_EQ(install(zip, &err), 1) << err;
    EXPECT_FALSE(fs::exists(cache() / "1.0.15"));
    EXPECT_TRUE(fs::exists(cache() / "1.0.16/bin/cmake"));
    EXPECT_EQ(fs::canonical(cache() / "latest"), fs::canonical(cache() / "1.0.16"));
    EXPECT_TRUE(fs::exists(cache() / ".keep"));
    EXPECT_TRUE(fs::exists(cache() / "notes")) << "a folder the installer did not make stays";
}

// The release server of the fixture script, in a process group of its own.
class ReleaseServer {
public:
    // Starts the script and waits until it has written its port file, at most 1200 x 50 ms = 60 s.
    // A failed start returns early and leaves m_port empty; nothing is thrown, so callers must
    // test up() before they use url().
    explicit ReleaseServer(const fs::path &d) : m_dir(d) {
        const std::string portfile = (d / "port").string();
        m_log = d / "requests.log";
        const std::string data = d.string(), logs = m_log.string();
        const char *argv[] = {PSX_PYTHON3, CODEGEN_FIXTURES_PY, "serve", portfile.c_str(), data.c_str(), logs.c_str(),
                              nullptr};
        const PsxProcessStart how{nullptr, nullptr, 1};
        char err[256];
        if (!psx_process_start(argv, &how, &m_proc, err, sizeof err)) return;
        for (int i = 0; i < 1200 && !fs::exists(portfile); i++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        m_port = read_text(portfile);
    }
    ~ReleaseServer() { psx_process_release(&m_proc); }
    std::string url(const char *path) const { return "http://127.0.0.1:" + m_port + path; }
    std::string requests() const { return read_text(m_log); }
    int pid() const { return m_proc.pid; }
    bool up() const { return !m_port.empty(); }

private:
    fs::path m_dir, m_log;
    // Set here so that pid() and the destructor have defined values to read whatever the start
    // did.
    PsxProcess m_proc{0, -1};
    std::string m_port;
};

std::string sha_hex(const fs::path &p) {
    uint8_t d[32];
    EXPECT_EQ(psx_sha256_file(p, d), PSX_FILE_HASH_OK);
    char hex[65];
    // Each call writes two digits and a terminator, which the next call overwrites; byte 0x0a
    // becomes "0a". The last terminator lands in hex[64], which is why the buffer has 65 places.
    for (int i = 0; i < 32; i++) std::snprintf(hex + i * 2, 3, "%02x", d[i]);
    return hex;
}

// Children of this process other than the server (what a call left running).
std::vector<int> stray_children(int server) {
    std::vector<int> out;
    if (DIR *d = ::opendir("/proc")) {
        while (dirent *e = ::readdir(d)) {
            // Names that are not numbers, such as "self", give 0 and are skipped.
            const int pid = std::atoi(e->d_name);
            if (pid <= 0 || pid == server) continue;
            const std::string stat = read_text("/proc/" + std::string(e->d_name) + "/stat");
            // The command name stands in parentheses and may itself hold spaces or parentheses, so
            // the fields are read after the last one. From "12 (a) b) S 7" the scan sees " S 7":
            // state S, parent 7.
            const size_t close = stat.rfind(')');
            if (close == std::string::npos) continue;
            char st = 0;
            int ppid = 0;
            // Zombies are left out: a child that has exited but has not been reaped is not still
            // running.
            if (std::sscanf(stat.c_str() + close + 1, " %c %d", &st, &ppid) == 2 && ppid == ::getpid() && st != 'Z')
                out.push_back(pid);
        }
        ::closedir(d);
    }
    return out;
}

class CodegenDownload : public CodegenInstall {
protected:
    // The tag and the zip are in place before the server starts. pin() comes last because it needs
    // the server's port and the zip's digest, and because the endpoints it replaces must have been
    // saved first.
    void SetUp() override {
        CodegenInstall::SetUp();
        server_dir = dir() / "srv";
        fs::create_directories(server_dir);
        write_text(server_dir / "tag.txt", "v1.0.16\n");
        make_zip(server_dir / codegen::kAssetName, "one", "1.0.16");
        server = std::make_unique<ReleaseServer>(server_dir);
        ASSERT_TRUE(server->up());
        saved = codegen::release_endpoints();
        pin(sha_hex(server_dir / codegen::kAssetName));
    }
    // The endpoints outlive the fixture object, so they are put back here; otherwise a later test
    // in the same process would still point at this server's port.
    void TearDown() override {
        codegen::set_release_endpoints_for_test(saved);
        server.reset();
        CodegenInstall::TearDown();
    }
    // Points the endpoints at the local server and pins v1.0.16, and no other tag, to sha. An
    // empty sha counts as not pinned. The assertion inside returns from this helper only, not from
    // the calling test.
    void pin(const std::string &sha, const char *json = "/api/latest", const char *page = "/page/latest") {
        codegen::ReleaseEndpoints e{server->url(json), server->url(page), server->url("/download/"), {{"v1.0.16", sha}}};
        ASSERT_TRUE(codegen::set_release_endpoints_for_test(e));
    }
    fs::path server_dir;
    std::unique_ptr<ReleaseServer> server;
    codegen::ReleaseEndpoints saved;
};

TEST_F(CodegenDownload, TheSeamTakesPlainHttpOnlyOnTheLoopback) {
    // The other two addresses use https, so the plain http one on a foreign host is enough to have
    // the whole set refused.
    codegen::ReleaseEndpoints e{"http://example.com/x", "https://a/b", "https://a/c", {}};
    EXPECT_FALSE(codegen::set_release_endpoints_for_test(e));
}

TEST_F(CodegenDownload, ThePinnedZipInstallsThroughTheEnsureJob) {
    ::setenv("SKARNWELL_PROJECT_ROOT", root.c_str(), 1);
    ZorvekLauncherCGameInfo info{};
    psx_codegen_setup_apply(&info);
    ASSERT_EQ(info.ensure_toolchain, &host_ensure_toolchain_with_progress);
    auto m = std::make_unique<LauncherModel>();
    testing::internal::CaptureStderr();
    launcher_model_init(m.get(), nullptr, &info, nullptr);
    testing::internal::GetCapturedStderr();
    LauncherJobRequest req{};
    req.kind = LAUNCHER_JOB_ENSURE_TOOLCHAIN;
    req.mode = 1;
    ASSERT_EQ(lm_job_start(m.get(), req, "Installing build tools…", "Downloading portable cmake/clang…"), 1);
    LauncherJobResult res{};
    // Polls for up to 60 s. On a timeout res keeps its zeroes, so the check of res.ok fails with
    // an empty message.
    for (int i = 0; i < 1200 && !lm_job_take(m.get(), &res); i++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(res.ok, 1) << res.error;
    EXPECT_TRUE(fs::exists(cache() / "1.0.16/bin/cmake"));
    EXPECT_NE(server->requests().find("GET /download/v1.0.16/" + std::string(codegen::kAssetName)), std::string::npos)
        << "fetched by the release's tag";
    take_log();
    EXPECT_EQ(host_toolchain_is_ready(), 1);
}

TEST_F(CodegenDownload, AWrongDigestOrAnUnpinnedTagIsRefusedBeforeExtraction) {
    struct Case {
        const char *what;
        bool flip;
        bool pinned;
        const char *error;
    };
    // Computed before the loop, because the first case alters the file. Pinning this digest
    // afterwards is what makes the altered zip mismatch.
    const std::string good = sha_hex(server_dir / codegen::kAssetName);
    for (const Case &c : std::vector<Case>{
             {"one flipped byte", true, true, "Toolchain download failed verification (SHA-256 mismatch)."},
             {"unpinned", false, false, "Toolchain download failed verification (release v1.0.16 is not pinned)."}}) {
        if (c.flip) {
            std::string bytes = read_text(server_dir / codegen::kAssetName);
            // Flips the lowest bit of the middle byte, so the length stays the same and only the
            // content differs. The file is not restored: the second case serves it too, yet must
            // report the missing pin.
            bytes[bytes.size() / 2] ^= 1;
            write_text(server_dir / codegen::kAssetName, bytes);
        }
        if (c.pinned) pin(good);
        else pin("");
        char err[256] = "";
        EXPECT_EQ(host_ensure_toolchain_with_progress(1, nullptr, err, sizeof err, nullptr, nullptr), 0) << c.what;
        EXPECT_STREQ(err, c.error) << c.what;
        EXPECT_FALSE(fs::exists(cache() / "1.0.16")) << c.what;
        // symlink_status looks at the link itself, so a dangling latest link would be caught too;
        // a plain exists() would follow it and report nothing there.
        EXPECT_FALSE(fs::exists(fs::symlink_status(cache() / "latest"))) << c.what;
    }
}

TEST_F(CodegenDownload, AMissingAssetReportsCurlsExit) {
    pin(sha_hex(server_dir / codegen::kAssetName));
    fs::remove(server_dir / codegen::kAssetName);
    char err[256] = "";
    EXPECT_EQ(host_ensure_toolchain_with_progress(1, nullptr, err, sizeof err, nullptr, nullptr), 0);
    // Exit 22 is curl's code for an HTTP error status when it is told to fail on one. Only the
    // start of the message is compared, so more text may follow.
    EXPECT_EQ(std::string(err).rfind("Toolchain download failed (curl exit 22)", 0), 0u) << err;
}

TEST_F(CodegenDownload, UpdateCheckReadsTheTagOrFollowsTheRedirect) {
    const fs::path zip = dir() / "pack.zip";
    make_zip(zip, "one", "1.0.15");
    char e[256] = "";
    ASSERT_EQ(codegen::host_install_toolchain_from_zip(zip.c_str(), nullptr, nullptr, e, sizeof e), 1) << e;
    char current[64], latest[64];
    EXPECT_EQ(host_toolchain_update_available(current, sizeof current, latest, sizeof latest), 1);
    EXPECT_STREQ(current, "1.0.15");
    EXPECT_STREQ(latest, "v1.0.16");

    // With this file present the tag has to come from the page's redirect, and the "?x" after it
    // must be cut off.
    write_text(server_dir / "nojson", "");
    EXPECT_EQ(host_toolchain_update_available(current, sizeof current, latest, sizeof latest), 1);
    EXPECT_STREQ(latest, "v1.0.16") << "through /releases/tag/v1.0.16?x";

    const std::string before = server->requests();
    ::setenv("TOVRANE_TOOLCHAIN_SKIP_UPDATE", "1", 1);
    // The buffer still holds "v1.0.16" from the call before, so the empty string checked below
    // shows that a skipped check clears it. The unchanged request log shows that the server was
    // not asked.
    EXPECT_EQ(host_toolchain_update_available(current, sizeof current, latest, sizeof latest), 0);
    EXPECT_EQ(server->requests(), before) << "no request";
    EXPECT_STREQ(latest, "");
    ::setenv("TOVRANE_TOOLCHAIN_SKIP_UPDATE", "0", 1);
    // A value of "0" leaves the check on; being set is not enough to skip it.
    EXPECT_EQ(host_toolchain_update_available(current, sizeof current, latest, sizeof latest), 1);
}

TEST_F(CodegenDownload, ASilentServerAnswersNoWithinTheLimitAndLeavesNoChild) {
    // The digest plays no part here, since an update check downloads no zip.
    pin("", "/silent", "/missing");
    char current[64], latest[64];
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(host_toolchain_update_available(current, sizeof current, latest, sizeof latest), 0);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // 2 x 20 s for the requests, plus 1 s of slack.
    EXPECT_LT(s, 41.0) << "two requests, each killed at 20 s at the latest";
    EXPECT_STREQ(latest, "");
    EXPECT_TRUE(stray_children(server->pid()).empty());
}

}  // namespace
