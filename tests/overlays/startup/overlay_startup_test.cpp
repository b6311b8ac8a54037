// The start-up's choices: the back end, where the capture store lies (environment, dot-env files,
// the executable's folder, the fallbacks of a store that cannot be made or named), the switch
// that turns autocompile off, what runs without a command, and the toolchain folder's command,
// whose paths reach the child as literal words whatever they hold.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <stdexcept>

#include "autocompile.h"
#include "capture_test_util.h"
#include "overlay_autocapture.h"
#include "overlay_capture.h"
#include "overlay_fixture.h"
#include "overlay_startup.h"
#include "psx_process.h"

namespace fs = std::filesystem;

namespace {

const char *const kVars[] = {"PSX_OVERLAY_BACKEND",        "PSX_OVERLAY_CAPTURES",        "PSX_OVERLAY_CAPTURE_ROOT",
                             "PSX_OVERLAY_AUTOCOMPILE_OFF", "PSX_OVERLAY_AUTOCOMPILE_CMD", "PSX_OVERLAY_AUTOCOMPILE_CWD",
                             "PSX_OVERLAY_ALLOW_STALE_TOOLCHAIN"};

void set_env(const char *name, const char *value) {
    if (value) setenv(name, value, 1);
    else unsetenv(name);
}

class OverlayStartup : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char *v : kVars) unsetenv(v);
        ov_boot(&cpu);
        overlay_capture_reset_for_test();
        autocompile_reset_for_test();
        overlay_autocapture_reset_for_test();
        root = dir.path() / "title";
        exe = root / "bin";
        fs::create_directories(exe);
    }
    void TearDown() override {
        for (const char *v : kVars) unsetenv(v);
        autocompile_reset_for_test();
        overlay_autocapture_reset_for_test();
        overlay_capture_reset_for_test();
    }
    fs::path env_file(const fs::path &folder, const std::string &text, const char *name = ".psxzorvek.env") {
        fs::create_directories(folder);
        const fs::path f = folder / name;
        dir.write(fs::relative(f, dir.path()).string(), text);
        chmod(f.c_str(), 0600);
        return f;
    }
    OverlayStartupInputs inputs() const {
        OverlayStartupInputs in;
        in.argv0 = (exe / "psxzorvek").string();
        in.exe_dir = exe;
        in.project_root = root;
        in.game_id = "ZKRN-99001";
        return in;
    }
    // The worker's body with its standard output and standard error.
    std::string prepare(const OverlayStartupInputs &in) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        overlay_startup_prepare(in);
        return testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    }

    CPUState cpu{};
    PsxTempDir dir;
    fs::path root, exe;
};

TEST_F(OverlayStartup, TheBackEndResolvesAsTheTableSays) {
    struct Case {
        const char *want, *env;
        int gcc, expect;
    } cases[] = {
        {nullptr, nullptr, 1, OVERLAY_BACKEND_GCC},        {"auto", nullptr, 1, OVERLAY_BACKEND_GCC},
        {nullptr, nullptr, 0, OVERLAY_BACKEND_TCC},        {"auto", nullptr, 0, OVERLAY_BACKEND_TCC},
        {"auto-no-gcc", nullptr, 1, OVERLAY_BACKEND_TCC},  {"auto-no-gcc", nullptr, 0, OVERLAY_BACKEND_TCC},
        {"gcc", nullptr, 0, OVERLAY_BACKEND_GCC},          {"tcc", "gcc", 0, OVERLAY_BACKEND_GCC},
        {"tcc", "gcc", 1, OVERLAY_BACKEND_GCC},            {"gcc", "auto", 0, OVERLAY_BACKEND_TCC},
        {"gcc", "clang", 0, OVERLAY_BACKEND_GCC},          {"gcc", "clang", 1, OVERLAY_BACKEND_GCC},
        {"gcc", "auto-no-gcc", 1, OVERLAY_BACKEND_TCC},    {"tcc", "", 1, OVERLAY_BACKEND_TCC},
        {"something", nullptr, 0, OVERLAY_BACKEND_TCC},
    };
    for (const Case &c : cases) {
        set_env("PSX_OVERLAY_BACKEND", c.env);
        EXPECT_EQ(overlay_backend_resolve(c.want, c.gcc), c.expect)
            << (c.want ? c.want : "none") << " / " << (c.env ? c.env : "unset") << " / " << c.gcc;
        EXPECT_EQ(overlay_backend_active(), c.expect);
    }
    const std::pair<int, const char *> names[] = {{0, "auto"}, {1, "gcc"}, {2, "auto"}, {3, "tcc"}, {4, "auto-no-gcc"},
                                                  {99, "auto"}};
    for (const auto &[value, name] : names) EXPECT_STREQ(overlay_backend_name(value), name) << value;
}

TEST_F(OverlayStartup, TheStorePathComesFromTheEnvironmentTheDotEnvFilesOrTheExecutablesFolder) {
    const std::string g = "ZKRN-99001";
    EXPECT_EQ(overlay_startup_store_path(root, exe, g), exe / "overlay_captures.json") << "nothing set";

    // A root in the executable's folder, quoted and with spaces around "=".
    env_file(exe, "# captures\nPSX_OVERLAY_CAPTURE_ROOT = \"caps dir\"\n");
    EXPECT_EQ(overlay_startup_store_path(root, exe, g), exe / "caps dir" / g / "overlay_captures.json");

    // The environment wins over every dot-env file; a relative value is taken from the root.
    setenv("PSX_OVERLAY_CAPTURES", "keep/store.json", 1);
    EXPECT_EQ(overlay_startup_store_path(root, exe, g), root / "keep/store.json");
    unsetenv("PSX_OVERLAY_CAPTURES");
    setenv("PSX_OVERLAY_CAPTURE_ROOT", "/abs/caps", 1);
    EXPECT_EQ(overlay_startup_store_path(root, exe, g), fs::path("/abs/caps") / g / "overlay_captures.json");
    unsetenv("PSX_OVERLAY_CAPTURE_ROOT");

    // The root's files come first; a file whose only store line is a comment does not stop the
    // search; an explicit file wins over a root in the same file.
    env_file(root, "#PSX_OVERLAY_CAPTURES=/nowhere.json\nOTHER=1\n");
    EXPECT_EQ(overlay_startup_store_path(root, exe, g), exe / "caps dir" / g / "overlay_captures.json");
    env_file(root, "PSX_OVERLAY_CAPTURE_ROOT='r'\nPSX_OVERLAY_CAPTURES=s.json\n", ".env");
    EXPECT_EQ(overlay_startup_store_path(root, exe, g), root / "s.json");
}

// The store is replaced by rename: a dot-env file others may write, or one above the project,
// cannot move it.
TEST_F(OverlayStartup, DotEnvFilesOthersMayWriteOrAboveTheProjectAreNotRead) {
    const std::string g = "G";
    const fs::path deep = exe / "a";
    const fs::path writable = env_file(deep, "PSX_OVERLAY_CAPTURES=/tmp/elsewhere.json\n");
    chmod(writable.c_str(), 0622);
    EXPECT_EQ(overlay_startup_store_path(root, deep, g), deep / "overlay_captures.json") << "group/other-writable";
    chmod(writable.c_str(), 0600);
    EXPECT_EQ(overlay_startup_store_path(root, deep, g), fs::path("/tmp/elsewhere.json"));
    fs::remove(writable);

    env_file(exe, "PSX_OVERLAY_CAPTURE_ROOT=c\n");   // an ancestor inside the project: read
    EXPECT_EQ(overlay_startup_store_path(root, deep, g), exe / "c" / g / "overlay_captures.json");
    fs::remove(exe / ".psxzorvek.env");
    env_file(dir.path(), "PSX_OVERLAY_CAPTURE_ROOT=above\n");   // above the project: not read
    EXPECT_EQ(overlay_startup_store_path(root, deep, g), deep / "overlay_captures.json");
    // An executable outside the project: its own folder only.
    const fs::path outside = dir.path() / "elsewhere" / "bin";
    fs::create_directories(outside);
    EXPECT_EQ(overlay_startup_store_path(root, outside, g), outside / "overlay_captures.json");
    env_file(outside, "PSX_OVERLAY_CAPTURE_ROOT=own\n");
    EXPECT_EQ(overlay_startup_store_path(root, outside, g), outside / "own" / g / "overlay_captures.json");
}

TEST_F(OverlayStartup, WithoutACommandCaptureIsOnAndTheProviderHasNothingToCompile) {
    const std::string said = prepare(inputs());
    const fs::path store = exe / "overlay_captures.json";
    EXPECT_NE(said.find("psxzorvek: additive overlay capture store = " + store.string() + " (+ .d history)\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("overlay autocompile enabled"), std::string::npos) << said;
    EXPECT_STREQ(overlay_capture_path(), store.c_str());
    int enabled = -1;
    overlay_autocapture_get_status(&enabled, nullptr, nullptr);
    EXPECT_EQ(enabled, 0);
    const OverlayCodeProvider *p = code_provider_active();
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->name, "gcc");
    EXPECT_EQ(p->configured(), 0);
}

TEST_F(OverlayStartup, TheOffSwitchTurnsAutocompileOffOnlyWhenItSaysSo) {
    const struct {
        const char *value;
        int configured;
    } cases[] = {{nullptr, 1}, {"", 1}, {"0", 1}, {"00", 1}, {"1", 0}, {"yes", 0}, {"true", 0}};
    for (const auto &c : cases) {
        autocompile_reset_for_test();
        set_env("PSX_OVERLAY_AUTOCOMPILE_OFF", c.value);
        OverlayStartupInputs in = inputs();
        in.has_autocompile_cmd = true;
        in.autocompile_cmd = "true";
        const std::string said = prepare(in);
        EXPECT_EQ(autocompile_configured(), c.configured) << (c.value ? c.value : "unset") << said;
        int enabled = -1;
        overlay_autocapture_get_status(&enabled, nullptr, nullptr);
        EXPECT_EQ(enabled, c.configured) << (c.value ? c.value : "unset");
        EXPECT_EQ(said.find("psxzorvek: overlay autocompile disabled by environment\n") != std::string::npos,
                  c.configured == 0)
            << said;
    }
}

TEST_F(OverlayStartup, AStoreThatCannotBeMadeOrNamedFallsBackOrEndsTheStartUp) {
    dir.write("title/file", "x");
    setenv("PSX_OVERLAY_CAPTURES", (root / "file" / "sub" / "store.json").c_str(), 1);
    std::string said = prepare(inputs());
    EXPECT_NE(said.find("psxzorvek: cannot create overlay capture store " + (root / "file" / "sub").string() + ": "),
              std::string::npos)
        << said;
    EXPECT_STREQ(overlay_capture_path(), (exe / "overlay_captures.json").c_str());

    // A store path over the limit falls back to the executable's folder; when that is over the
    // limit too, the start-up ends.
    fs::path long_dir = dir.path();
    while (long_dir.string().size() < 800) long_dir /= std::string(100, 'd');
    setenv("PSX_OVERLAY_CAPTURES", (long_dir / "store.json").c_str(), 1);
    said = prepare(inputs());
    EXPECT_STREQ(overlay_capture_path(), (exe / "overlay_captures.json").c_str()) << said;
    unsetenv("PSX_OVERLAY_CAPTURES");
    OverlayStartupInputs in = inputs();
    in.exe_dir = long_dir;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    try {
        overlay_startup_prepare(in);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "overlay capture path exceeds runtime limit");
    }
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
}

// A toolchain folder that names another codegen hash is not used: the reason is recorded and
// capture stays on.
TEST_F(OverlayStartup, AStaleToolchainRecordsWhyAndCaptureStaysOn) {
    const fs::path tc = exe / "overlay_toolchain";
    dir.write(fs::relative(tc / "python" / "bin" / "python3", dir.path()).string(), "#!/bin/sh\n");
    dir.write(fs::relative(tc / "include" / "overlay_codegen_hash.h", dir.path()).string(),
              "#define PSX_OVERLAY_CODEGEN_HASH 0x12345678u\n");
    OverlayStartupInputs in = inputs();
    in.backend = "gcc";
    const std::string said = prepare(in);
    EXPECT_EQ(said.find("bundled toolchain"), std::string::npos) << said;
    ASSERT_NE(autocompile_degraded_reason(), nullptr);
    EXPECT_NE(std::string(autocompile_degraded_reason()).find("stale overlay toolchain"), std::string::npos);
    EXPECT_EQ(autocompile_configured(), 0);
    EXPECT_STREQ(overlay_capture_path(), (exe / "overlay_captures.json").c_str());

    // Allowed stale, the folder's command is chosen.
    setenv("PSX_OVERLAY_ALLOW_STALE_TOOLCHAIN", "1", 1);
    const std::string allowed = prepare(in);
    EXPECT_NE(allowed.find("psxzorvek: gcc tier using bundled toolchain (" + tc.string() + ") with "), std::string::npos)
        << allowed;
    EXPECT_NE(allowed.find("psxzorvek: overlay autocompile enabled (gcc); cache=" + (exe / "cache").string()),
              std::string::npos)
        << allowed;
}

TEST_F(OverlayStartup, TheFolderCommandOfEachTier) {
    OverlayFolderCommand c{"/opt/tc", "/data/caps.json", "", "/opt/cache", "", false};
    EXPECT_EQ(overlay_folder_command(c, "tcc"),
              "'/opt/tc/python/bin/python3' '/opt/tc/compile_overlays.py' --captures '/data/caps.json' --game-toml "
              "'game.toml' --recompiler '/opt/tc/psxzorvek-game' --runtime-include '/opt/tc/include' --project-root "
              "'/opt/tc' --out-dir '/opt/cache' --compiler tcc --tcc '/opt/tc/tcc/tcc'");
    c.config_path = "/t/game.toml";
    c.compiler = "/usr/bin/gcc-12";
    c.cps = true;
    EXPECT_EQ(overlay_folder_command(c, "gcc"),
              "'/opt/tc/python/bin/python3' '/opt/tc/compile_overlays.py' --captures '/data/caps.json' --game-toml "
              "'/t/game.toml' --recompiler '/opt/tc/psxzorvek-game' --runtime-include '/opt/tc/include' --project-root "
              "'/opt/tc' --out-dir '/opt/cache' --cps --compiler gcc --gcc '/usr/bin/gcc-12'");
    c.compiler.clear();
    EXPECT_EQ(overlay_folder_command(c, "gcc").find("--gcc"), std::string::npos);
    EXPECT_EQ(overlay_shell_quote("it's"), "'it'\\''s'");
}

// Paths holding a space, $(...), a backquote and quotes reach the interpreter as they are, and
// nothing in them runs.
TEST_F(OverlayStartup, TheChildGetsTheFolderCommandsPathsAsLiteralWords) {
    const fs::path odd = dir.path() / "a b$(touch ran1)`touch ran2`'q\"";
    const fs::path tc = odd / "tc";
    const fs::path python = tc / "python" / "bin" / "python3";
    dir.write(fs::relative(python, dir.path()).string(), "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done\n");
    chmod(python.c_str(), 0755);
    const OverlayFolderCommand c{tc, odd / "caps.json", odd / "game.toml", odd / "cache", "", false};
    const std::string cmd = overlay_folder_command(c, "tcc");
    const char *argv[] = {"/bin/sh", "-c", cmd.c_str(), nullptr};
    std::string lines;
    const PsxProcessOutput out{nullptr, [](void *ctx, const char *l) { *(std::string *)ctx += std::string(l) + "\n"; },
                               &lines};
    PsxProcessResult r{};
    char err[256];
    ASSERT_EQ(psx_process_run(argv, 30000, &out, &r, err, sizeof err), 1) << err;
    EXPECT_EQ(r.exit_code, 0);
    const std::string o = odd.string();
    EXPECT_EQ(lines, o + "/tc/compile_overlays.py\n--captures\n" + o + "/caps.json\n--game-toml\n" + o +
                         "/game.toml\n--recompiler\n" + o + "/tc/psxzorvek-game\n--runtime-include\n" + o +
                         "/tc/include\n--project-root\n" + o + "/tc\n--out-dir\n" + o + "/cache\n--compiler\ntcc\n--tcc\n" +
                         o + "/tc/tcc/tcc\n");
    EXPECT_FALSE(fs::exists("ran1"));
    EXPECT_FALSE(fs::exists("ran2"));
    EXPECT_FALSE(fs::exists(dir.path() / "ran1"));
}

}  // namespace
