// The README's statements about what the program does, against the program: the demo package's
// psxzorvek started as the README says (headless, without a display, on a hidden window under
// Xvfb), psxrun and tools/demo.sh, and the host's own answers where a start cannot show them
// (the game menu, rewind, the settings and resolutions the README names, the test command).
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "host_overlay.h"
#include "host_video_settings.h"
#include "psx_menu_host.h"
#include "psx_rewind.h"
#include "psx_runtime_menu.h"
#include "psx_test_psxrun.h"
#include "psx_test_tempdir.h"
#include "readme_text.h"
#include "savestate_frontend.h"
#include "user_settings.h"

namespace fs = std::filesystem;

namespace {

const std::string kDemo = PSX_BINARY_DIR "/demo/psxzorvek";

// One environment variable for a scope (null: unset), the previous value back at its end.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const char *value) : m_name(name) {
        const char *was = std::getenv(name);
        m_had = was != nullptr;
        if (was) m_was = was;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_had) setenv(m_name.c_str(), m_was.c_str(), 1);
        else unsetenv(m_name.c_str());
    }

private:
    std::string m_name, m_was;
    bool m_had = false;
};

// The demo's program with its memory cards (cards/) and its state folder (state/) in a folder
// of the test's own, so that it shares nothing with another run.
struct DemoRun {
    PsxTempDir dir;
    fs::path cards() const { return dir.path() / "cards"; }
    fs::path state() const { return dir.path() / "state"; }
    PsxRunOutput run(std::vector<std::string> args, bool xvfb = false) const {
        fs::create_directories(cards());
        ScopedEnv state_dir("PSX_STATE_DIR", state().c_str());
        ScopedEnv audio("SDL_AUDIO_DRIVER", "dummy");
        args.insert(args.begin(), {"--memcard-dir", cards().string()});
        return xvfb ? psx_test_psxrun_xvfb(kDemo, args) : psx_test_psxrun(kDemo, args);
    }
};

std::string said(const PsxRunOutput &r) { return r.out + r.err; }

std::string play() { return readme_section("## Play"); }

TEST(ReadmePlay, ComesFirstAndTheDeveloperSectionsFollow) {
    const std::string text = readme_text();
    const size_t first = text.find("\n## ");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text.compare(first, 9, "\n## Play\n"), 0);
    for (const char *developer : {"\n## Try the demo\n", "\n## Two commands\n", "\n## The program\n"})
        EXPECT_GT(text.find(developer), first) << developer;
}

// One headless start as the Play section tells it, with a BIOS that is not there and rewind
// switched on: the line that names the missing BIOS, the rewind line, the memory cards in
// --memcard-dir and the run report and freeze heartbeat in the state folder (no --debug-port).
TEST(ReadmePlay, AHeadlessStartDoesWhatThePlaySectionSays) {
    const std::string bios_line = readme_span_starting(play(), "psxzorvek: WARNING: the BIOS file /nonexistent.bin");
    const std::string rewind_line = readme_span_starting(play(), "psxzorvek: rewind on (");
    ASSERT_FALSE(bios_line.empty());
    ASSERT_EQ(rewind_line, "psxzorvek: rewind on (...)");
    DemoRun demo;
    const PsxRunOutput r = [&] {
        ScopedEnv rewind("PSX_REWIND", "1");
        return demo.run({"--headless", "--bios", "/nonexistent.bin"});
    }();
    EXPECT_EQ(r.status, 0) << said(r);
    EXPECT_NE(said(r).find(bios_line + "\n"), std::string::npos) << said(r);
    EXPECT_NE(r.out.find("psxzorvek: rewind on ("), std::string::npos) << r.out;
    for (const char *card : {"card1.mcd", "card2.mcd"}) {
        EXPECT_NE(play().find(std::string("`") + card + "`"), std::string::npos) << card;
        std::error_code ec;
        EXPECT_EQ(fs::file_size(demo.cards() / card, ec), 131072u) << card;
    }
    for (const char *file : {"psx_last_run_report.json", "psx_freeze_heartbeat.json"}) {
        EXPECT_NE(play().find(std::string("`") + file + "`"), std::string::npos) << file;
        EXPECT_TRUE(fs::exists(demo.state() / file)) << file;
    }
}

// The program itself needs a display for its window; tools/demo.sh starts it headless without
// one; --headless-opengl needs one too, or SDL's offscreen driver.
TEST(ReadmeProgram, WithoutADisplayOnlyHeadlessStartsRun) {
    ScopedEnv display("DISPLAY", nullptr), wayland("WAYLAND_DISPLAY", nullptr);
    DemoRun demo;
    const std::string no_display = readme_span_starting(play(), "SDL_Init failed");
    ASSERT_FALSE(no_display.empty());
    const PsxRunOutput windowed = demo.run({"--no-launcher"});
    EXPECT_EQ(windowed.status, 1);
    EXPECT_NE(said(windowed).find(no_display + "\n"), std::string::npos) << said(windowed);

    EXPECT_NE(readme_flat(readme_first_screen()).find("Without a display `tools/demo.sh` starts the program with `--headless`"),
              std::string::npos);
    const PsxRunOutput script = [&] {
        ScopedEnv build("PSX_BUILD_DIR", PSX_BINARY_DIR);
        ScopedEnv demo_dir("PSX_DEMO_DIR", nullptr);
        ScopedEnv state_dir("PSX_STATE_DIR", demo.state().c_str());
        return psx_test_psxrun(PSX_SOURCE_DIR "/tools/demo.sh", {"--memcard-dir", demo.cards().string()});
    }();
    EXPECT_EQ(script.status, 0) << said(script);
    EXPECT_EQ(script.out.rfind("run: " + kDemo + " --headless --memcard-dir", 0), 0u) << script.out;

    const std::string section = readme_section("## The program");
    const std::string offscreen = readme_span_starting(section, "SDL_VIDEO_DRIVER=offscreen");
    ASSERT_EQ(offscreen, "SDL_VIDEO_DRIVER=offscreen build/bin/psxzorvek --headless-opengl");
    const PsxRunOutput hidden = demo.run({"--headless-opengl"});
    EXPECT_EQ(hidden.status, 1);
    EXPECT_NE(said(hidden).find("psxzorvek: hidden OpenGL SDL init failed"), std::string::npos) << said(hidden);
    const PsxRunOutput egl = [&] {
        ScopedEnv driver("SDL_VIDEO_DRIVER", "offscreen");
        return demo.run({"--headless-opengl"});
    }();
    EXPECT_EQ(egl.status, 0) << said(egl);
    EXPECT_NE(egl.out.find("psxzorvek: hidden OpenGL headless enabled"), std::string::npos) << said(egl);
}

TEST(ReadmePlay, OnASoftwareRasteriserStartUpNamesTheSoftwareRenderer) {
    const std::string line = readme_span_starting(play(), "psxzorvek: the OpenGL context is a software rasteriser");
    ASSERT_NE(line.find("--renderer software"), std::string::npos) << line;
    ScopedEnv software("LIBGL_ALWAYS_SOFTWARE", "1");
    DemoRun demo;
    const PsxRunOutput r = demo.run({"--hidden-window"}, true);
    EXPECT_EQ(r.status, 0) << said(r);
    EXPECT_NE(r.out.find(line + "\n"), std::string::npos) << said(r);
}

TEST(ReadmePlay, VulkanSaysItDrawsAtOneTimesTheConsolesResolution) {
    const std::string section = readme_section("### Renderer and resolution");
    const std::string line = readme_span_starting(section, "psxzorvek: internal resolution 4x requested");
    ASSERT_FALSE(line.empty());
    ScopedEnv resolution("PSX_INTERNAL_RESOLUTION", "4x");
    DemoRun demo;
    const PsxRunOutput r = demo.run({"--hidden-window", "--renderer", "vulkan"}, true);
    if (said(r).find("psxzorvek: vulkan: device = ") == std::string::npos) GTEST_SKIP() << "no Vulkan device here";
    EXPECT_EQ(r.status, 0) << said(r);
    EXPECT_NE(r.out.find(line + "\n"), std::string::npos) << said(r);
}

// A TCP port nobody listens on now.
int free_port(void) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    const bool ok = bind(s, (sockaddr *)&a, sizeof a) == 0 && getsockname(s, (sockaddr *)&a, &n) == 0;
    close(s);
    return ok ? ntohs(a.sin_port) : 0;
}

// psxzorvek's heartbeat runs in every session (the headless start above); psxrun's only with
// --debug-port.
TEST(ReadmeProgram, PsxrunWritesTheFreezeHeartbeatOnlyWithADebugPort) {
    const std::string section = readme_section("## Crash and exit reports, fatal halt, freeze heartbeat");
    const std::string flat = readme_flat(section);
    EXPECT_NE(flat.find("psxzorvek starts the freeze heartbeat at its first session, with or without `--debug-port`"),
              std::string::npos);
    EXPECT_NE(flat.find("psxrun starts it with `--debug-port` only"), std::string::npos);
    const int port = free_port();
    ASSERT_GT(port, 0);
    for (bool with_port : {false, true}) {
        PsxTempDir dir;
        ScopedEnv state("PSX_STATE_DIR", dir.path().c_str());
        std::vector<std::string> args = {"--exe", PSX_BINARY_DIR "/guest/checksum.exe", "--frames", "30"};
        if (with_port) args.insert(args.end(), {"--debug-port", std::to_string(port)});
        const PsxRunOutput r = psx_test_psxrun(PSX_BINARY_DIR "/bin/psxrun", args);
        EXPECT_EQ(r.status, 0) << said(r);
        EXPECT_EQ(fs::exists(dir.path() / "psx_freeze_heartbeat.json"), with_port) << with_port;
    }
}

// F10 and Ctrl+L: no game menu for a title with one disc, neither the software one nor the
// OpenGL renderer's built-in one; with two discs the built-in one attaches.
int one_disc(void) { return 1; }
int two_discs(void) { return 2; }

TEST(ReadmeKeys, ATitleWithOneDiscHasNoGameMenu) {
    EXPECT_NE(readme_flat(play()).find("a title with one disc has none, and the keys do nothing"), std::string::npos);
    psx_runtime_menu_init();
    EXPECT_EQ(psx_runtime_menu_open(), 0);
    const PsxMenuProvider *built_in = zorvek_ui_psx_menu_provider();
    PsxMenuHost host{};
    host.version = 1;
    host.default_selection = 1;
    host.disc_count = one_disc;
    EXPECT_EQ(built_in->attach(built_in->user, nullptr, nullptr, &host), 0);
    host.disc_count = two_discs;
    EXPECT_EQ(built_in->attach(built_in->user, nullptr, nullptr, &host), 1);
    built_in->detach(built_in->user);
}

std::string s_message;
void keep_message(const char *text, int) { s_message = text; }

TEST(ReadmeKeys, F8WhileRewindIsOffSaysSo) {
    std::smatch m;
    const std::string text = play();
    const std::string flat = readme_flat(text);
    ASSERT_TRUE(std::regex_search(flat, m, std::regex("F8\\s+shows\\s+\"([^\"]*)\"")));
    ScopedEnv rewind("PSX_REWIND", nullptr);
    PsxSavestateFrontend frontend{};
    frontend.message = keep_message;
    savestate_set_frontend(&frontend);
    s_message.clear();
    EXPECT_EQ(psx_rewind_toggle(), 0);
    savestate_set_frontend(nullptr);
    EXPECT_EQ(s_message, m[1].str());
}

// The internal resolutions the README names are values PSX_INTERNAL_RESOLUTION takes, and the
// settings' renderer words are those settings.toml reads.
TEST(ReadmeRenderer, TheNamedValuesAreTheProgramsOwn) {
    const std::string section = readme_section("### Renderer and resolution");
    const size_t from = section.find("`PSX_INTERNAL_RESOLUTION` sets");
    ASSERT_NE(from, std::string::npos);
    const std::string resolutions = section.substr(from, section.find("The Vulkan renderer", from) - from);
    int named = 0;
    for (const std::string &value : readme_spans(resolutions)) {
        if (value.rfind("PSX_", 0) == 0) continue;
        int ir = 0;
        EXPECT_TRUE(psx_ir_parse(value.c_str(), &ir)) << value;
        named++;
    }
    EXPECT_GE(named, 6);
    PsxTempDir dir;
    const char *words[] = {"software", "opengl", "vulkan"};
    for (int r = 0; r < 3; r++) {
        EXPECT_NE(section.find(std::string("\"") + words[r] + "\""), std::string::npos) << words[r];
        const PSXZorvekV4::UserSettings u = PSXZorvekV4::load_user_settings(
            dir.write("settings.toml", std::string("[video]\nrenderer = \"") + words[r] + "\"\n"));
        EXPECT_TRUE(u.has_renderer) << words[r];
        EXPECT_EQ(u.renderer, r) << words[r];
    }
}

// Every pass tools/test.sh runs is one the README describes, by the name the run prints.
TEST(ReadmeTwoCommands, EveryPassOfTheTestCommandIsDescribed) {
    std::ifstream f(PSX_SOURCE_DIR "/tools/test.sh");
    const std::string script((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const std::vector<std::string> spans = readme_spans(readme_section("## Two commands"));
    const std::set<std::string> described(spans.begin(), spans.end());
    const std::regex step("step \"([^\"]+)\"");
    int passes = 0;
    for (std::sregex_iterator it(script.begin(), script.end(), step), end; it != end; ++it, ++passes)
        EXPECT_TRUE(described.count((*it)[1].str())) << (*it)[1].str();
    EXPECT_GE(passes, 5);
    EXPECT_TRUE(described.count("test: all passes passed"));
    EXPECT_NE(script.find("echo \"test: all passes passed\""), std::string::npos);
}

}  // namespace
