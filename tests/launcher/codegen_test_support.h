// What the Generate host's tests share: a clean host and environment per test, project trees,
// fake packs and zips from the fixture script, and the logged starts of a fake pack's tools.
#pragma once
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "codegen_host.h"
#include "psx_process.h"
#include "psx_test_tempdir.h"

namespace codegen_test {

namespace fs = std::filesystem;

inline const char *const kVars[] = {
    "HOME", "XDG_DATA_HOME", "TOVRANE_TOOLCHAIN_CACHE", "TOVRANE_DATA_HOME", "TOVRANE_TOOLCHAIN_DIR",
    "PSXZORVEK_TOOLCHAIN_DIR", "TOOLCHAIN_DIR", "YKD_TOOLCHAIN_DIR", "TOVRANE_TOOLCHAIN_MIN_VERSION",
    "TOVRANE_TOOLCHAIN_SKIP_UPDATE", "SKARNWELL_PROJECT_ROOT", "SKARNWELL_FORCE_SETUP", "SKARNWELL_BUILD_DIR",
    "FAKE_TC_LOG", "CMAKE", "TOVRANE_PYTHON", "PYTHON"};

inline std::string read_text(const fs::path &p) { return psx_test_read_file(p); }

inline void write_text(const fs::path &p, const std::string &text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

inline int run_fixture(const std::vector<std::string> &args) {
    std::vector<const char *> argv{PSX_PYTHON3, CODEGEN_FIXTURES_PY};
    for (const std::string &a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    PsxProcessResult r{};
    char err[256] = "";
    if (!psx_process_run(argv.data(), 60000, nullptr, &r, err, sizeof err)) return -1;
    return r.exit_code;
}

inline void make_pack(const fs::path &dir, const char *version) {
    std::vector<std::string> a{"pack", dir.string()};
    if (version) a.push_back(version);
    ASSERT_EQ(run_fixture(a), 0);
}

inline void make_zip(const fs::path &out, const char *kind, const char *version) {
    std::vector<std::string> a{"zip", out.string(), kind};
    if (version) a.push_back(version);
    ASSERT_EQ(run_fixture(a), 0);
}

// A project tree: game.toml and the SDK script; with `sources`, the generated game dispatch
// and the SCPH1001 backend.
inline void make_project(const fs::path &root, bool sources, const std::string &toml = "[game]\nname = \"x\"\n") {
    write_text(root / "game.toml", toml);
    write_text(root / "psxzorvek/psxzorvek_cli.py", "print('sdk')\n");
    if (!sources) return;
    write_text(root / "generated/ZKRN_418.05_dispatch.cpp", "// game\n");
    write_text(root / "psxzorvek/generated/SCPH1001_full.cpp", "// bios\n");
    write_text(root / "psxzorvek/generated/SCPH1001_dispatch.cpp", "extern int SCPH1001_psx_bios_backend;\n");
}

// A clean host state, environment and working folder for each test.
class CodegenTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char *v : kVars) {
            const char *cur = std::getenv(v);
            m_saved.emplace_back(v, cur ? std::optional<std::string>(cur) : std::nullopt);
            ::unsetenv(v);
        }
        char cwd[PATH_MAX];
        m_cwd = ::getcwd(cwd, sizeof cwd) ? cwd : "/";
        ::chmod(m_dir.path().c_str(), 0700);
        home = m_dir.path() / "home";
        fs::create_directories(home);
        ::setenv("HOME", home.c_str(), 1);
        log = m_dir.path() / "tools.log";
        ::setenv("FAKE_TC_LOG", log.c_str(), 1);
        codegen::state() = codegen::HostState{};
        codegen::state().cfg = psx_codegen_config();
        ASSERT_EQ(::chdir(m_dir.path().c_str()), 0);
    }
    void TearDown() override {
        (void)::chdir(m_cwd.c_str());
        codegen::state() = codegen::HostState{};
        for (const auto &s : m_saved) {
            if (s.second) ::setenv(s.first.c_str(), s.second->c_str(), 1);
            else ::unsetenv(s.first.c_str());
        }
    }
    fs::path dir() const { return m_dir.path(); }
    // The cache base the host prefers under the test's HOME.
    fs::path cache() const { return home / ".local/share/tovrane/toolchains/cmake-clang-v1"; }
    // Starts logged since the last call.
    std::vector<std::string> take_log() {
        std::vector<std::string> lines;
        std::ifstream in(log);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        fs::remove(log);
        return lines;
    }

    fs::path home, log;

private:
    PsxTempDir m_dir;
    std::string m_cwd;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// The same with a project (its sources generated) as the host's project root.
class CodegenProjectTest : public CodegenTest {
protected:
    void SetUp() override {
        CodegenTest::SetUp();
        root = dir() / "p";
        make_project(root, true);
        codegen::state().project_root = root.string();
    }
    fs::path root;
};

}  // namespace codegen_test
