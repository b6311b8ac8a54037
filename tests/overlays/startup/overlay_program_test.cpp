// The program with an overlay the game loads from its disc: a copy of psxzorvek in a package
// folder whose game.toml turns the overlay cache on with the script compiler as the compile
// command, and whose disc holds the replay guest and the overlay it reads again and again. The
// start-up names the store and the compile command; the autocapture writes the store and its
// history and asks for a compile, and the runtime report counts its triggers; the module is
// committed and the overlay runs natively, with
// the guest's answers those of a run with autocompile off; a capture of the same code again is
// futile; quitting during a compile leaves no process of the compile behind.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "capture_test_util.h"
#include "disc_fixtures.h"
#include "game_config.h"
#include "overlay_capture.h"
#include "overlay_fixture.h"
#include "psx_process.h"
#include "psx_test_tempdir.h"

namespace fs = std::filesystem;

namespace {

const char kSerial[] = "ZKRN-99001";
const char kBoot[] = "ZKRN_990.01";

int free_port() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    bind(s, (sockaddr *)&a, sizeof a);
    getsockname(s, (sockaddr *)&a, &n);
    close(s);
    return ntohs(a.sin_port);
}

// One debug request: its answer line, empty when the server did not answer.
std::string ask(int port, const std::string &line) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((uint16_t)port);
    std::string out;
    if (connect(s, (sockaddr *)&a, sizeof a) == 0) {
        const std::string msg = line + "\n";
        if (write(s, msg.data(), msg.size()) == (ssize_t)msg.size()) {
            char buf[4096];
            for (ssize_t r; (r = read(s, buf, sizeof buf)) > 0;) out.append(buf, (size_t)r);
        }
    }
    close(s);
    return out;
}

long long number(const std::string &json, const std::string &key) {
    const size_t at = json.find("\"" + key + "\":");
    return at == std::string::npos ? -1 : std::atoll(json.c_str() + at + key.size() + 3);
}

// Gives every thread of pid this process's priority: psx_process_start lowers a child as it
// does a compile's, and a program under test lowered so is starved on a loaded machine (its
// 3,600 frames then took more than ten minutes). Lowering a nice value needs the privilege;
// without it the child stays as it was started.
void run_at_our_priority(int pid) {
    errno = 0;
    const int own = getpriority(PRIO_PROCESS, 0);
    if (errno) return;
    std::error_code ec;
    for (const fs::directory_entry &t : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
        setpriority(PRIO_PROCESS, (id_t)std::atoi(t.path().filename().c_str()), own);
}

// psxzorvek of a package folder, its output read on a thread.
class Program {
public:
    Program(const fs::path &dir, const std::vector<std::string> &extra_env, int port) {
        m_args = {(dir / "psxzorvek").string(), "--no-launcher", "--headless", "--bios", PSX_GUEST_DIR "/bootrom.bin",
                  "--debug-port", std::to_string(port)};
        for (char **e = environ; *e; e++)
            if (std::strncmp(*e, "PSX_", 4) != 0) m_env.push_back(*e);
        m_env.push_back("SDL_AUDIO_DRIVER=dummy");
        m_env.push_back("PSX_STATE_DIR=" + (dir / "state").string());
        m_env.insert(m_env.end(), extra_env.begin(), extra_env.end());
        std::vector<const char *> argv, envp;
        for (const std::string &a : m_args) argv.push_back(a.c_str());
        for (const std::string &e : m_env) envp.push_back(e.c_str());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        const PsxProcessStart how{envp.data(), dir.c_str(), 1};
        char err[256];
        m_started = psx_process_start(argv.data(), &how, &m_proc, err, sizeof err) == 1;
        if (m_started) {
            run_at_our_priority(m_proc.pid);
            m_reader = std::thread([this] { read_all(); });
        }
    }
    ~Program() { end(); }
    bool started() const { return m_started; }
    std::string output() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_out;
    }
    // True once text is printed; false at the end, after seconds or once give_up is printed.
    bool wait_for(const std::string &text, int seconds, const std::string &give_up = "") {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            {
                std::lock_guard<std::mutex> hold(m_lock);
                if (m_out.find(text) != std::string::npos) return true;
                if (m_done || (!give_up.empty() && m_out.find(give_up) != std::string::npos)) return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    bool running() {
        std::lock_guard<std::mutex> hold(m_lock);
        return !m_done;
    }
    // The exit status once it ended by itself within the time.
    int end(int seconds = 0) {
        if (!m_started) return -1;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (running() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (running()) psx_process_kill_group(m_proc.pid);
        m_reader.join();
        PsxProcessResult r{};
        psx_process_wait(&m_proc, &r);
        psx_process_release(&m_proc);
        m_started = false;
        return r.exit_code;
    }

private:
    void read_all() {
        char buf[4096];
        for (long n; (n = psx_process_read(&m_proc, buf, sizeof buf)) > 0;) {
            std::lock_guard<std::mutex> hold(m_lock);
            m_out.append(buf, (size_t)n);
        }
        std::lock_guard<std::mutex> hold(m_lock);
        m_done = true;
    }

    std::vector<std::string> m_args, m_env;
    PsxProcess m_proc{};
    bool m_started = false, m_done = false;
    std::thread m_reader;
    std::mutex m_lock;
    std::string m_out;
};

// The program listening on its debug port: a port another process took between its pick and
// the program's bind is picked again. Null when it did not listen; out holds what it printed.
std::unique_ptr<Program> listening(const fs::path &dir, const std::vector<std::string> &env, int *port,
                                   std::string *out) {
    for (int attempt = 0; attempt < 5; attempt++) {
        *port = free_port();
        auto prog = std::make_unique<Program>(dir, env, *port);
        if (!prog->started()) return nullptr;
        const std::string taken = "debug server bind(" + std::to_string(*port) + ") FAILED";
        if (prog->wait_for("debug server LISTENING on 127.0.0.1:" + std::to_string(*port), 60, taken)) return prog;
        *out = prog->output();
        if (out->find(taken) == std::string::npos) return nullptr;
    }
    return nullptr;
}

// The package: the program, game.toml with the compile command of mode, the disc with the
// replay guest as its boot file and the overlay as OVA.BIN, and the tier folder the script
// compiler publishes into.
class Package {
public:
    explicit Package(const std::string &mode, bool cache = true) {
        fs::copy_file(PSXZORVEK_BIN, dir() / "psxzorvek");
        const std::string exe = psx_test_read_file(OVERLAY_REPLAY_EXE);
        m_dir.write("replay.exe", exe);
        std::string overlay = psx_test_read_file(ov_fixture("overlay_guest.bin"));
        overlay.resize(2048, '\0');
        fs::create_directories(dir() / "disc");
        disc_make_iso_files(dir() / "disc", "replay.iso",
                            {{"SYSTEM.CNF", std::string("BOOT = cdrom:\\") + kBoot + ";1\r\nTCB = 4\r\nEVENT = 10\r\n"
                                            "STACK = 801FFFF0\r\n"},
                             {kBoot, exe},
                             {"OVA.BIN", overlay}});
        write_toml(mode, cache, "");
        PSXZorvekV4::GameConfig game;
        char err[512];
        EXPECT_EQ(config_load_game(dir() / "game.toml", &game, err, sizeof err), 1) << err;
        char tag[64];
        std::snprintf(tag, sizeof tag, "cg18_3d3adb8c_gc%08x_f0", PSXZorvekV4::overlay_codegen_config_hash(game));
        m_tier = fs::path(kSerial) / "gcc" / "linux-x64" / tag;
        write_toml(mode, cache, m_tier.string());
        fs::create_directories(dir() / "cache" / m_tier / "seg-KSEG1");
        for (fs::path p = dir() / "cache" / m_tier / "seg-KSEG1"; p != dir(); p = p.parent_path())
            fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
    }
    const fs::path &dir() const { return m_dir.path(); }
    fs::path store() const { return dir() / "overlay_captures.json"; }

private:
    void write_toml(const std::string &mode, bool cache, const std::string &tier) {
        std::string toml = std::string("[game]\nname = \"Replay\"\nid = \"") + kSerial +
                           "\"\nexe = \"replay.exe\"\nload_address = \"0x80010000\"\n\n[runtime]\n"
                           "overlay_cache = " + (cache ? "true" : "false") + "\n";
        if (!tier.empty())
            toml += "overlay_autocompile_cmd = \"sh '" + std::string(FAKE_COMPILER) + "' " + mode + " '" +
                    OVERLAY_FIXTURE_DIR + "' '" + tier + "'\"\n";
        toml += "\n[recompiler]\nseeds = \"seeds.txt\"\n";
        m_dir.write("game.toml", toml);
    }

    PsxTempDir m_dir;
    fs::path m_tier;
};

struct Play {
    std::string out;
    int status = -1;
    long long native_frame = -1, first_load_frame = -1, first_capture_frame = -1, futile = -1, registered = -1,
              triggers = -1;
    std::string compile, loader;
};

// Runs the package to its end, watching the loader and the autocapture through the debug
// server.
Play play(const Package &pkg, const std::vector<std::string> &env) {
    Play p;
    int port;
    const std::unique_ptr<Program> started = listening(pkg.dir(), env, &port, &p.out);
    EXPECT_TRUE(started) << p.out;
    if (!started) return p;
    Program &prog = *started;
    while (prog.running()) {
        const long long frame = number(ask(port, "{\"id\":1,\"cmd\":\"frame\"}"), "frame");
        if (p.first_load_frame < 0 && prog.output().find("replay: first load") != std::string::npos)
            p.first_load_frame = frame;
        const std::string status = ask(port, "{\"id\":2,\"cmd\":\"overlay_loader_status\"}");
        if (p.native_frame < 0 && number(status, "dispatch_native") > 0) p.native_frame = frame;
        if (number(status, "registered") > 0) p.registered = number(status, "registered");
        if (number(status, "registered") >= 0) p.loader = status;
        // A reply refused while the machine is busy (or ending) keeps the last real one.
        const std::string ac = ask(port, "{\"id\":3,\"cmd\":\"autocompile_status\"}");
        if (number(ac, "futile_skips") >= 0) {
            p.futile = number(ac, "futile_skips");
            p.triggers = number(ac, "triggers");
            if (p.first_capture_frame < 0 && p.triggers > 0) p.first_capture_frame = frame;
            p.compile = ac;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    p.status = prog.end(120);
    p.out = prog.output();
    return p;
}

// Processes whose environment names this store: the compile child and what it started; with a
// command name, only the processes running that command.
int processes_of(const fs::path &store, const std::string &command = "") {
    const std::string mark = "PSX_OVERLAY_CAPTURES=" + store.string();
    int n = 0;
    for (const fs::directory_entry &e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (!command.empty() && psx_test_read_file(e.path() / "comm") != command + "\n") continue;
        std::ifstream in(e.path() / "environ", std::ios::binary);
        const std::string env((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (env.find(mark + '\0') != std::string::npos) n++;
    }
    return n;
}

// Waits up to 60 s for done: what ends soon on an idle machine can take a while on a loaded one.
bool within_a_minute(const std::function<bool()> &done) {
    for (int i = 0; i < 6000 && !done(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

// The autocapture triggers the runtime report counted, summed over its lines; -1 without a line.
long long reported_triggers(const std::string &out) {
    const std::string key = "; capture triggers=+";
    long long sum = -1;
    for (size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + 1))
        sum = (sum < 0 ? 0 : sum) + std::atoll(out.c_str() + at + key.size());
    return sum;
}

std::string replay_line(const std::string &out) {
    const size_t at = out.find("replay: loads=");
    return at == std::string::npos ? "" : out.substr(at, out.find('\n', at) - at);
}

TEST(OverlayProgram, ALoadedOverlayIsCapturedCompiledAndRunNatively) {
    // The plays are paced at the guest's frame rate: the one with autocompile off runs beside.
    Package pkg("ok");
    const Package fresh("ok");
    Play off;
    std::thread beside([&] { off = play(fresh, {"PSX_OVERLAY_AUTOCOMPILE_OFF=1"}); });
    const Play on = play(pkg, {"PSX_RUNTIME_PERF_DIAG=1", "PSX_RUNTIME_PERF_DIAG_MS=250"});
    beside.join();
    ASSERT_EQ(on.status, 0) << on.out;
    const std::string cache = (pkg.dir() / "cache").string(), store = pkg.store().string();
    EXPECT_NE(on.out.find("psxzorvek: additive overlay capture store = " + store + " (+ .d history)\n"),
              std::string::npos)
        << on.out;
    EXPECT_NE(on.out.find("psxzorvek: overlay autocompile enabled (gcc); cache=" + cache + "; captures=" + store + "\n"),
              std::string::npos)
        << on.out;
    EXPECT_TRUE(cap_json_ok(psx_test_read_file(pkg.store()))) << "the store";
    std::error_code ec;
    EXPECT_TRUE(fs::is_directory(store + ".d", ec)) << "the history";
    EXPECT_GE(number(on.compile, "runs"), 1) << on.compile;
    EXPECT_GT(on.registered, 0) << on.loader;
    ASSERT_GE(on.first_load_frame, 0) << on.out;
    ASSERT_GE(on.native_frame, 0) << on.compile << on.out;
    // The capture's rules count frames; the compile's time in frames is the load's on the machine.
    ASSERT_GE(on.first_capture_frame, 0) << on.compile;
    EXPECT_LE(on.first_capture_frame - on.first_load_frame, 600) << "first load at frame " << on.first_load_frame
                                                                << on.compile;
    EXPECT_GT(on.native_frame, on.first_capture_frame) << on.compile;
    // The runtime report counts the captures as they come (a last one may follow its last line).
    const long long reported = reported_triggers(on.out);
    EXPECT_GE(reported, 1) << on.compile << on.out;
    EXPECT_LE(reported, on.triggers) << on.compile;
#ifndef __SANITIZE_ADDRESS__
    // The captures are spaced in milliseconds as well as frames: a sanitized build runs the guest
    // several times slower, so its captures land in different phases of the guest's code.
    EXPECT_GE(on.futile, 1) << "the same code captured again" << on.compile;
#endif

    ASSERT_EQ(off.status, 0) << off.out;
    EXPECT_NE(off.out.find("psxzorvek: overlay autocompile disabled by environment\n"), std::string::npos) << off.out;
    EXPECT_EQ(off.native_frame, -1) << "nothing compiled";
    ASSERT_FALSE(replay_line(on.out).empty()) << on.out;
    EXPECT_EQ(replay_line(on.out), replay_line(off.out));
}

// A quit through the debug server while the compile hangs (its child waits on a sleeping
// grandchild): the program ends, nothing of the compile runs on, and the store is whole.
TEST(OverlayProgram, AQuitDuringACompileLeavesNoProcessOfItBehind) {
    Package pkg("hang");
    int port;
    std::string out;
    const std::unique_ptr<Program> started = listening(pkg.dir(), {}, &port, &out);
    ASSERT_TRUE(started) << out;
    Program &prog = *started;
    bool running = false;
    for (int i = 0; i < 6000 && prog.running() && !running; i++) {
        running = ask(port, "{\"id\":1,\"cmd\":\"autocompile_status\"}").find("\"state\":\"running\"") !=
                  std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(running) << prog.output();
    ASSERT_TRUE(within_a_minute([&] { return processes_of(pkg.store(), "sleep") == 1; })) << "the grandchild started";
    EXPECT_GE(processes_of(pkg.store()), 2);
    ask(port, "{\"id\":2,\"cmd\":\"quit\"}");
    EXPECT_EQ(prog.end(60), 0) << prog.output();
    // A killed process is gone (or a zombie, whose environment reads empty) once the kernel has
    // run its exit, which can come a while after the signal.
    EXPECT_TRUE(within_a_minute([&] { return processes_of(pkg.store()) == 0; }));
    EXPECT_TRUE(cap_json_ok(psx_test_read_file(pkg.store()))) << "the store";
}

// Without the overlay cache the start-up worker never runs: no store, and the code provider
// the debug server asks is the "gcc" record, with nothing to compile.
TEST(OverlayProgram, WithoutTheOverlayCacheNothingIsCaptured) {
    Package pkg("ok", false);
    int port;
    std::string out;
    const std::unique_ptr<Program> started = listening(pkg.dir(), {}, &port, &out);
    ASSERT_TRUE(started) << out;
    Program &prog = *started;
    ASSERT_TRUE(prog.wait_for("replay: first load", 60)) << prog.output();
    const std::string run = ask(port, "{\"id\":4,\"cmd\":\"autocompile_run\"}");
    EXPECT_EQ(run.substr(0, run.find('\n')), "{\"id\":4,\"ok\":true,\"started\":0,\"backend\":\"gcc\"}");
    ask(port, "{\"id\":5,\"cmd\":\"quit\"}");
    EXPECT_EQ(prog.end(60), 0);
    EXPECT_EQ(prog.output().find("overlay capture store"), std::string::npos) << prog.output();
    EXPECT_FALSE(fs::exists(pkg.store()));
}

}  // namespace
