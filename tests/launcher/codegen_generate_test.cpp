// The Generate run against the fake SDK: its command lines, progress, failure texts, stamp,
// BIOS choice, retail search and the setup's sidecars; and the run as the launcher's job.
#include <chrono>
#include <thread>

#include "codegen_generate_support.h"
#include "crc32.h"
#include "launcher_jobs.h"
#include "launcher_model.h"

namespace {

using namespace codegen_test;
using codegen::state;

struct Report {
    float fraction;
    std::string text;
};

void record(void *user, float fraction, const char *text) {
    static_cast<std::vector<Report> *>(user)->push_back({fraction, text ? text : "(null)"});
}

struct GenRun {
    int ok;
    std::string out, error;
    std::vector<Report> reports;
};

GenRun generate(const std::string &disc) {
    GenRun r;
    char out[512] = "", err[256] = "";
    testing::internal::CaptureStderr();
    r.ok = host_prepare_generate(disc.c_str(), out, sizeof out, err, sizeof err, record, &r.reports);
    testing::internal::GetCapturedStderr();
    r.out = out;
    r.error = err;
    return r;
}

// 524288 bytes whose CRC-32 is want: the last four bytes are solved backwards through the table.
std::string forged_image(uint32_t want) {
    uint32_t table[256];
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    std::string data(524288, '\0');
    for (size_t i = 0; i < data.size() - 4; ++i) data[i] = (char)(i * 7 + 3);
    uint32_t reg = ~crc32_compute(data.data(), data.size() - 4);
    uint8_t idx[4];
    uint32_t r = ~want;
    for (int k = 3; k >= 0; --k) {
        for (int j = 0; j < 256; ++j)
            if ((table[j] >> 24) == (r >> 24)) idx[k] = (uint8_t)j;
        r = (r ^ table[idx[k]]) << 8;
    }
    for (int k = 0; k < 4; ++k) {
        data[data.size() - 4 + k] = (char)(idx[k] ^ (reg & 0xFF));
        reg = (reg >> 8) ^ table[idx[k]];
    }
    return data;
}

class CodegenGenerate : public CodegenGenerateTest {
protected:
    std::vector<std::string> want_args(const std::string &disc, const std::string &bios = "") {
        std::vector<std::string> a{"generate", "--project-root", root.string(), "--config", (root / "game.toml").string(),
                                   "--disc", disc};
        if (!bios.empty()) a.insert(a.end(), {"--bios", bios});
        a.insert(a.end(), {"--gen-marker", "ZKRN_418.05_dispatch.cpp", "--json-progress"});
        return a;
    }
};

TEST_F(CodegenGenerate, SuccessReportsInOrderAndWritesStampAndMarkers) {
    fs::create_directories(dir() / "tc/bin");
    knobs("generate", "0\n"
                      "{\"event\":\"phase\",\"phase\":\"verify\",\"pct\": 0.5}\r\n"
                      "{\"event\":\"log\",\"message\":\"say \\\"hi\\\" \\\\ bye\"}\n"
                      "2>plain chatter\n"
                      "{\"event\":\"result\",\"toolchain_bin\":\"" + (dir() / "tc/bin").string() + "\"}\n"
                      "{\"event\":\"phase\",\"phase\":\"translate\",\"pct\":0.75,\"message\":\"Translating\"}\n");
    const std::string disc = (dir() / "my disc 'x' \"$(touch pwned)\".cue").string();
    write_text(disc, "FILE\n");
    const long long before = (long long)std::time(nullptr);
    const GenRun r = generate(disc);
    ASSERT_EQ(r.ok, 1) << r.error;
    EXPECT_EQ(r.out, disc);
    EXPECT_EQ(recorded("generate"), want_args(disc));
    EXPECT_EQ(read_text(root / "fake_sdk_generate.cwd"), fs::canonical(root).string());
    EXPECT_FALSE(fs::exists(root / "pwned"));
    std::vector<std::pair<float, std::string>> got;
    for (const Report &p : r.reports) got.emplace_back(p.fraction, p.text);
    const std::vector<std::pair<float, std::string>> want{{0.02f, "Starting psxzorvek generate…"},
                                                          {0.5f, "verify"},
                                                          {-1.0f, "say \"hi\" \\ bye"},
                                                          {0.75f, "Translating"},
                                                          {1.0f, "Generate complete"}};
    EXPECT_EQ(got, want);
    EXPECT_EQ(state().cli_toolchain_bin, (dir() / "tc/bin").string());
    EXPECT_EQ(codegen::env("PSXZORVEK_TOOLCHAIN_DIR"), (dir() / "tc").string());
    const long long stamp = std::stoll(read_text(root / ".psxzorvek_last_generate"));
    EXPECT_GE(stamp, before);
    EXPECT_EQ(read_text(root / ".psxzorvek_last_generate").back(), '\n');
    EXPECT_TRUE(fs::exists(root / "generated/ZKRN_418.05_dispatch.cpp"));
    EXPECT_EQ(read_text(root / "disc.cfg"), disc + "\n");
    EXPECT_EQ(read_text(dir() / "disc.cfg"), disc + "\n") << "the current folder";
    EXPECT_EQ(read_text(root / "build-release/disc.cfg"), disc + "\n");
    EXPECT_EQ(read_text(root / "bios.cfg"), "\n") << "the built-in BIOS";
    EXPECT_FALSE(fs::exists(root / ".psxzorvek_write_probe"));
}

TEST_F(CodegenGenerate, ChosenBiosAndStaleSidecar) {
    const std::string disc = (dir() / "d.cue").string();
    write_text(disc, "x");
    write_text(root / "bios/mine.bin", "b");
    state().wizard_bios = "bios/mine.bin";
    ASSERT_EQ(generate(disc).ok, 1);
    const std::string bios = fs::canonical(root / "bios/mine.bin").string();
    EXPECT_EQ(recorded("generate"), want_args(disc, bios));
    EXPECT_EQ(read_text(root / "bios.cfg"), bios + "\n");

    // A stale "bios.cfg" and no setup choice: no --bios, and the sidecar holds the empty line.
    state().wizard_bios.clear();
    state().wizard_bios_explicit = 0;
    for (const fs::path &f : {root / "bios.cfg", dir() / "bios.cfg", root / "build-release/bios.cfg"})
        write_text(f, (dir() / "gone.bin").string() + "\n");
    ASSERT_EQ(generate(disc).ok, 1);
    EXPECT_EQ(recorded("generate"), want_args(disc));
    EXPECT_EQ(read_text(root / "bios.cfg"), "\n");
    EXPECT_EQ(read_text(root / "build-release/bios.cfg"), "\n");

    state().wizard_bios = (dir() / "gone.bin").string();
    const GenRun r = generate(disc);
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.error, "Staged BIOS not found: " + (dir() / "gone.bin").string());
}

TEST_F(CodegenGenerate, FailureTexts) {
    struct Case {
        const char *what;
        std::string knobs, want;
    };
    const std::vector<Case> cases{
        {"rejected disc after an error event",
         "3\n{\"event\":\"error\",\"message\":\"W\"}\n{\"event\":\"log\",\"message\":\"bye\"}\n",
         "Disc verification failed: W"},
        {"rejected disc in silence", "3\n", "Disc verification failed (wrong dump)."},
        {"a traceback", "1\n2>Traceback (most recent call last):\n2>  File \"cli.py\", line 9, in main\n2>KeyError: 'x'\n",
         "psxzorvek generate failed (exit 1): KeyError: 'x'"},
        {"no error word", "1\nstep one\nstep two\r\n", "psxzorvek generate failed (exit 1): step two"},
        {"a long line cut, the next intact", "4\n@long 20000\n{\"event\":\"log\",\"message\":\"after\"}\n",
         "psxzorvek generate failed (exit 4): after"},
        {"nothing said", "2\n", "psxzorvek generate failed (exit 2)."},
    };
    const std::string disc = (dir() / "d.cue").string();
    write_text(disc, "x");
    for (const Case &c : cases) {
        knobs("generate", c.knobs);
        fs::remove(root / ".psxzorvek_last_generate");
        const GenRun r = generate(disc);
        EXPECT_EQ(r.ok, 0) << c.what;
        EXPECT_EQ(r.error, c.want) << c.what;
        EXPECT_FALSE(fs::exists(root / ".psxzorvek_last_generate")) << c.what;
    }
}

TEST_F(CodegenGenerate, PreconditionsWriteNothing) {
    const std::string disc = (dir() / "d.cue").string();
    write_text(disc, "x");
    state().ready = 0;
    EXPECT_EQ(generate(disc).error, "Local codegen tools are not available.");
    state().ready = 1;
    EXPECT_EQ(generate("").error, "No disc selected.");
    fs::create_directories(root / ".psxzorvek_write_probe");
    EXPECT_EQ(generate(disc).error, "The install folder is not writable: " + root.string() +
                                        ". Move the game folder somewhere writable (e.g. your user folder) or fix its "
                                        "permissions, then retry.");
    fs::remove(root / ".psxzorvek_write_probe");
    use_root(dir() / "tmp/Proj");
    ::setenv("TMPDIR", (dir() / "TMP").c_str(), 1);   // letter case ignored
    const GenRun r = generate(disc);
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.error.rfind("This game is running from a temporary folder (" + root.string() + ")", 0), 0u) << r.error;
    EXPECT_TRUE(recorded("generate").empty());
    EXPECT_FALSE(fs::exists(root / "disc.cfg"));
    EXPECT_FALSE(fs::exists(root / "bios.cfg"));
}

TEST_F(CodegenGenerate, RetailSearchAdoptsOnlyTheSCPH1001Image) {
    use_root(dir() / "a/b/proj");
    const std::string disc = (dir() / "d.cue").string();
    write_text(disc, "x");
    write_text(dir() / "a/bios/scph-1001.bin", forged_image(0x12345678u));
    ASSERT_EQ(crc32_compute(forged_image(0x37157331u).data(), 524288), 0x37157331u);
    ASSERT_EQ(generate(disc).ok, 1);
    EXPECT_EQ(recorded("generate"), want_args(disc)) << "another CRC is ignored";
    EXPECT_FALSE(fs::exists(root / "bios.cfg") && read_text(root / "bios.cfg") != "\n");

    // The setup's persisted choice would keep the built-in BIOS: start from no choice at all.
    state().wizard_bios_explicit = 0;
    for (const fs::path &f : {root / "bios.cfg", dir() / "bios.cfg", root / "build-release/bios.cfg"}) fs::remove(f);
    write_text(dir() / "a/bios/scph-1001.bin", forged_image(0x37157331u));
    ASSERT_EQ(generate(disc).ok, 1);
    const std::string image = fs::canonical(dir() / "a/bios/scph-1001.bin").string();
    EXPECT_EQ(recorded("generate"), want_args(disc, image));
    EXPECT_EQ(read_text(root / "bios.cfg"), image + "\n");
    EXPECT_EQ(read_text(dir() / "bios.cfg"), image + "\n");
    EXPECT_EQ(state().wizard_bios, image);
}

TEST_F(CodegenGenerate, DiscSetsAndTheirSidecar) {
    const std::string d1 = (dir() / "disc 1.cue").string(), d2 = (dir() / "disc 2.cue").string();
    write_text(d1, "x");
    write_text(d2, "x");
    const char *both[] = {d1.c_str(), d2.c_str()};
    host_persist_setup_discs(nullptr, d1.c_str(), both, 2, nullptr);
    EXPECT_EQ(read_text(root / "disc.cfg"), d1 + "\n" + d2 + "\n");
    EXPECT_FALSE(fs::exists(root / "bios.cfg")) << "no BIOS choice given";
    ASSERT_EQ(generate(d1).ok, 1);
    EXPECT_EQ(split_nul(read_text(root / "fake_disc_set.args")),
              (std::vector<std::string>{"--game-toml", (root / "game.toml").string(), d1, d2}));

    fs::remove(root / "fake_disc_set.args");
    const char *gap[] = {nullptr, d2.c_str()};
    host_persist_setup_discs(nullptr, d2.c_str(), gap, 2, "");
    EXPECT_EQ(read_text(root / "disc.cfg"), "\n" + d2 + "\n");
    EXPECT_EQ(read_text(root / "bios.cfg"), "\n");
    EXPECT_EQ(state().wizard_disc_count, 2);
    ASSERT_EQ(generate(d2).ok, 1);
    EXPECT_FALSE(fs::exists(root / "fake_disc_set.args")) << "an empty entry skips the recording";
}

TEST_F(CodegenGenerate, RunsAsTheLaunchersJob) {
    ::setenv("SKARNWELL_PROJECT_ROOT", root.c_str(), 1);
    ZorvekLauncherCGameInfo info{};
    psx_codegen_setup_apply(&info);
    ASSERT_EQ(info.generate, &host_prepare_generate);
    info.rebuild = nullptr;
    ::setenv("TOVRANE_PYTHON", PSX_PYTHON3, 1);
    const std::string disc = (dir() / "d.cue").string();
    write_text(disc, "x");
    knobs("generate", "3\n{\"event\":\"phase\",\"phase\":\"verify\",\"pct\":0.5}\n{\"event\":\"error\",\"message\":\"W\"}\n");
    auto m = std::make_unique<LauncherModel>();
    testing::internal::CaptureStderr();
    launcher_model_init(m.get(), nullptr, &info, nullptr);
    LauncherJobRequest req{};
    req.kind = LAUNCHER_JOB_PREPARE_DISC;
    req.input = disc.c_str();
    ASSERT_EQ(lm_job_start(m.get(), req, "Generating", "Starting"), 1);
    LauncherJobResult res{};
    for (int i = 0; i < 1200 && !lm_job_take(m.get(), &res); i++) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(res.ok, 0);
    EXPECT_STREQ(res.error, "Disc verification failed: W");
    EXPECT_EQ(recorded("generate").size(), 10u);
}

TEST_F(CodegenGenerate, ASuccessfulJobChainsTheRebuildAndAsksForTheRelaunch) {
    make_pack(dir() / "mine/cmake-clang-v1", "1.0.15");
    ::setenv("TOOLCHAIN_DIR", (dir() / "mine").c_str(), 1);
    ::setenv("SKARNWELL_PROJECT_ROOT", root.c_str(), 1);
    ZorvekLauncherCGameInfo info{};
    testing::internal::CaptureStderr();
    psx_codegen_setup_apply(&info);
    ASSERT_EQ(info.rebuild, &host_rebuild_game);
    ASSERT_EQ(info.rebuild_after_prepare, 1);
    const std::string disc = (dir() / "d.cue").string();
    write_text(disc, "x");
    knobs("generate", "0\n{\"event\":\"phase\",\"phase\":\"verify\",\"pct\":0.5}\n");
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &info, nullptr);
    launcher_model_start_prepare_disc(m.get(), disc.c_str());
    ASSERT_EQ(m->job_running, 1);
    std::vector<std::string> statuses;
    for (int i = 0; i < 2400 && m->result != 3; i++) {
        launcher_model_poll_prepare_disc(m.get());
        if (statuses.empty() || statuses.back() != m->job_status) statuses.push_back(m->job_status);
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(m->result, 3) << m->job_message;
    EXPECT_TRUE(fs::exists(root / ".psxzorvek_last_generate"));
    EXPECT_EQ(std::string(m->rebuilt_exe_path), (root / "build-release/zorvek_deferred_rebuild.sh").string());
    EXPECT_TRUE(fs::exists(m->rebuilt_exe_path));
    EXPECT_EQ(state().relaunch_is_helper, 1);
    EXPECT_EQ(statuses.back(), "Build complete — restarting…");
}

}  // namespace
