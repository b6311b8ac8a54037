// The Generate run's tests: a project holding the fake SDK, set up as the host's project with
// the fake's records and knobs at hand.
#pragma once
#include "codegen_test_support.h"

namespace codegen_test {

inline std::vector<std::string> split_nul(const std::string &text) {
    std::vector<std::string> out;
    if (text.empty()) return out;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == '\0') {
            out.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    return out;
}

class CodegenGenerateTest : public CodegenTest {
protected:
    void SetUp() override {
        CodegenTest::SetUp();
        const char *t = std::getenv("TMPDIR");
        m_tmpdir = t ? std::optional<std::string>(t) : std::nullopt;
        fs::create_directories(dir() / "tmp");
        ::setenv("TMPDIR", (dir() / "tmp").c_str(), 1);
        ::setenv("TOVRANE_PYTHON", PSX_PYTHON3, 1);
        use_root(dir() / "proj");
    }
    void TearDown() override {
        if (m_tmpdir) ::setenv("TMPDIR", m_tmpdir->c_str(), 1);
        else ::unsetenv("TMPDIR");
        CodegenTest::TearDown();
    }
    // A project at r holding the fake SDK, made the host's, with its build folder.
    void use_root(const fs::path &r) {
        root = r;
        fs::create_directories(root / "build-release");
        write_text(root / "game.toml", "[game]\nname = \"x\"\n");
        fs::copy(FAKE_SDK_DIR, root, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        codegen::HostState &h = codegen::state();
        h.project_root = root.string();
        h.cli_path = (root / "psxzorvek/psxzorvek_cli.py").string();
        h.game_toml = (root / "game.toml").string();
        h.build_dir = (root / "build-release").string();
        h.exe_path = (root / "build-release/Skarnwell").string();
        h.cmake_target = "psx-runtime";
        h.exe_basename = "Skarnwell";
        h.display = "Skarnwell";
        h.ready = 1;
    }
    void knobs(const char *command, const std::string &text) {
        write_text(root / ("fake_sdk_" + std::string(command) + ".txt"), text);
    }
    std::vector<std::string> recorded(const char *command) {
        const fs::path p = root / ("fake_sdk_" + std::string(command) + ".args");
        return fs::exists(p) ? split_nul(read_text(p)) : std::vector<std::string>{};
    }
    fs::path root;

private:
    std::optional<std::string> m_tmpdir;
};

}  // namespace codegen_test
