// The built-in in-game menu provider against a fake host table: its attach gates, the model it
// builds, the host operations behind its keys, and SDL events through the host's input sink
// (keys pushed into SDL's queue, buttons of an SDL virtual gamepad). The netplay refusal of the
// pause also against the host's own table.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host_overlay.h"
#include "host_pause.h"
#include "psx_hot_flags.h"
#include "psx_menu_host.h"
#include "psx_menu_provider_imgui.h"
#include "psx_test_virtual_pad.h"
#include "zorvek_runtime_ui.h"
#include "zorvek_runtime_ui_internal.h"

namespace {

// Scripted answers and recorded calls of the fake host. The fh_ functions read the answers and
// write the records at call time, so a test can change an answer between two steps without
// attaching again.
struct FakeHost {
    // By default there are two discs, so the Disc section is present, and an insert result of 0
    // counts as success.
    int discs = 2, mounted = 1, insert_result = 0;
    bool refuse_pause = false;
    // Refused requests are counted in pause_calls too, while paused holds the last request that
    // was granted.
    int pause_calls = 0, paused = 0;
    std::vector<int> exits, inserts;
    PsxHostVideoSettings video{}, applied{};
    // Returned for each applied setting. The tests use 4 for a change that needs a restart and
    // 0x80000000 for one that waits for the match to end.
    uint32_t apply_result = 0;
};
// Global because the host table's functions take no context pointer. SetUp replaces it with a
// fresh value so that no test sees another's records.
FakeHost s_host;

// Counts the call before it decides, so a refusal still shows up in pause_calls. Only a request to
// pause can be refused; a release is granted even with refuse_pause set.
int fh_set_paused(int on) {
    s_host.pause_calls++;
    if (on && s_host.refuse_pause) return 0;
    s_host.paused = on;
    return 1;
}
void fh_video_get(PsxHostVideoSettings *out) { *out = s_host.video; }
// Keeps the wanted settings apart from video, so fh_video_get goes on returning the starting
// values after an apply.
uint32_t fh_video_apply(const PsxHostVideoSettings *w) {
    s_host.applied = *w;
    return s_host.apply_result;
}
void fh_request_exit(int how) { s_host.exits.push_back(how); }
int fh_disc_count(void) { return s_host.discs; }
int fh_disc_mounted(void) { return s_host.mounted; }
int fh_disc_insert(int disc) {
    s_host.inserts.push_back(disc);
    return s_host.insert_result;
}

// The value initialisation leaves every field that is not set here at zero, default_selection
// among them, so the full menu is what a plain attach asks for.
PsxMenuHost fake_table() {
    PsxMenuHost h{};
    h.version = 1;
    h.set_paused = fh_set_paused;
    h.video_get = fh_video_get;
    h.video_apply = fh_video_apply;
    h.request_exit = fh_request_exit;
    h.disc_count = fh_disc_count;
    h.disc_mounted = fh_disc_mounted;
    h.disc_insert = fh_disc_insert;
    return h;
}

const PsxMenuProvider *provider() { return zorvek_ui_psx_menu_provider(); }

// Adapter from the host's sink signature to the provider. The result is the consumed flag: 1 keeps
// the event from the game, 0 lets it through.
int sink(const SDL_Event *event, void *) { return provider()->event(provider()->user, event); }

class MenuProvider : public ::testing::Test {
protected:
    void SetUp() override {
        s_host = FakeHost{};
        table_ = fake_table();
        host_overlay_reset_for_test();
        psx_host_set_input_sink(sink, nullptr);
    }
    // Detach runs after every test, including those where attach was refused, never called or
    // already undone, so it has to tolerate a provider that is not attached.
    void TearDown() override {
        provider()->detach(provider()->user);
        host_overlay_reset_for_test();
    }
    bool attach() { return provider()->attach(provider()->user, nullptr, nullptr, &table_) == 1; }
    // Null while no attach has succeeded, so tests attach before they read rows or status.
    static ZorvekRuntimeUi *ui() { return zui_psx::model(); }
    static bool open() { return provider()->is_open(provider()->user) == 1; }
    // Flattens the current page to strings for comparison. A section gives its label alone, such
    // as "Display", and an item gives label and value, such as "Selected disc=2".
    static std::vector<std::string> rows() {
        std::vector<std::string> out;
        for (size_t i = 0; i < zorvek_runtime_ui_view_row_count(ui()); i++) {
            ZorvekRuntimeUiRow r;
            zorvek_runtime_ui_view_row(ui(), i, &r);
            out.push_back(r.item ? std::string(r.label) + "=" + r.value : std::string(r.label));
        }
        return out;
    }
    // A failed ASSERT returns from this helper only; the calling test is marked failed but runs
    // on.
    static void enter(const char *section) { ASSERT_EQ(zorvek_runtime_ui_open_section(ui(), section), 1); }
    // Selects the row with that label on the current page.
    static void select(const std::string &label) {
        // The row is compared before each move, so a row that is already selected costs no input.
        // The bound turns a missing label into a failure instead of an endless loop; a row up to
        // 15 moves away is found.
        for (size_t guard = 0; guard < 16; guard++) {
            ZorvekRuntimeUiRow r;
            zorvek_runtime_ui_view_row(ui(), zorvek_runtime_ui_view_selected_row(ui()), &r);
            if (label == r.label) return;
            zorvek_ui_psx_menu_input(ZORVEK_UI_IN_DOWN);
        }
        FAIL() << "no row " << label;
    }
    static void accept() { zorvek_ui_psx_menu_input(ZORVEK_UI_IN_ACCEPT); }
    static std::string status() { return zorvek_runtime_ui_status(ui()); }

    // A member, so the table whose address attach() hands over outlives the detach in TearDown.
    PsxMenuHost table_{};
};

TEST_F(MenuProvider, AttachRefusesAnotherVersionAndASingleDiscWhenOnlyTheDiscMenuIsWanted) {
    EXPECT_STREQ(provider()->name, "zorvek-ui");
    table_.version = 2;
    EXPECT_FALSE(attach());
    EXPECT_EQ(ui(), nullptr);
    // F10 opens an attached menu, so a result of 0 shows that the refused attach left nothing
    // behind that reacts to keys.
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.key = SDLK_F10;
    EXPECT_EQ(psx_host_input_sink_dispatch(&e), 0) << "detached: events pass";

    table_.version = 1;
    // With this set only the disc menu is wanted. One disc leaves nothing to choose and attach
    // refuses; the same table is accepted once there are two.
    table_.default_selection = 1;
    s_host.discs = 1;
    EXPECT_FALSE(attach());
    EXPECT_EQ(ui(), nullptr);
    s_host.discs = 2;
    EXPECT_TRUE(attach());
    EXPECT_NE(ui(), nullptr);
}

TEST_F(MenuProvider, TheDiscSectionComesWithTwoOrMoreDiscs) {
    s_host.discs = 1;
    ASSERT_TRUE(attach());
    provider()->set_open(provider()->user, 1);
    EXPECT_EQ(rows(), (std::vector<std::string>{"Display", "System", "Graphics"}));
    // The second attach comes without a detach in between and has to rebuild the model from the
    // new disc count and mounted disc.
    s_host.discs = 3;
    s_host.mounted = 2;
    ASSERT_TRUE(attach());
    provider()->set_open(provider()->user, 1);
    EXPECT_EQ(rows(), (std::vector<std::string>{"Display", "System", "Graphics", "Disc"}));
    EXPECT_STREQ(ui()->desc.subtitle, "Mounted: Disc 2");
    enter("Disc");
    EXPECT_EQ(rows()[0], "Selected disc=2");
    // Starting from disc 2, the first step reaches 3 and the second stays there; wrapping round
    // would give 1.
    zorvek_ui_psx_menu_input(ZORVEK_UI_IN_RIGHT);
    zorvek_ui_psx_menu_input(ZORVEK_UI_IN_RIGHT);
    EXPECT_EQ(rows()[0], "Selected disc=3") << "ranges over 1..3";
    // Both failures leave the menu open with the same row selected, which is why accept() can be
    // repeated without selecting again.
    s_host.insert_result = 3;
    select("Insert disc and resume");
    accept();
    EXPECT_EQ(status(), "Disc changes are unavailable in this game mode.");
    s_host.insert_result = -1;
    accept();
    EXPECT_EQ(status(), "That disc could not be inserted.");
    s_host.insert_result = 0;
    accept();
    // All three attempts reached the host, each with the disc number as shown in the menu, counted
    // from 1.
    EXPECT_EQ(s_host.inserts, (std::vector<int>{3, 3, 3}));
    EXPECT_FALSE(open()) << "an inserted disc closes the menu";
}

TEST_F(MenuProvider, ARefusedPauseShowsThatTheGameKeepsRunning) {
    s_host.refuse_pause = true;
    ASSERT_TRUE(attach());
    provider()->set_open(provider()->user, 1);
    EXPECT_EQ(status(), "Online: the game keeps running");
    EXPECT_EQ(s_host.paused, 0);
    provider()->set_open(provider()->user, 0);
    // The one call is the refused request made on opening. Closing must not release a pause that
    // was never granted.
    EXPECT_EQ(s_host.pause_calls, 1) << "nothing to release";

    s_host.refuse_pause = false;
    provider()->set_open(provider()->user, 1);
    EXPECT_EQ(s_host.paused, 1);
    enter("System");
    select("Pause in menu");
    accept();
    EXPECT_EQ(s_host.paused, 0) << "switched off while open: the game runs";
    provider()->set_open(provider()->user, 0);
    // The choice outlives closing the menu, so this opening leaves the game running.
    provider()->set_open(provider()->user, 1);
    EXPECT_EQ(s_host.paused, 0) << "stays off for the next opening";
    enter("System");
    select("Pause in menu");
    accept();
    EXPECT_EQ(s_host.paused, 1) << "on again while open: paused";
}

// The host's own table behind the menu: while the core runs a netplay session the host refuses
// the pause, and the menu says so.
TEST_F(MenuProvider, UnderNetplayTheHostRefusesThePauseAndTheMenuSaysSo) {
    // Sets the flag for the scope of the test. The destructor clears it even when an ASSERT leaves
    // the body early, so later tests do not run under netplay.
    struct Netplay {
        Netplay() { set(1); }
        ~Netplay() { set(0); }
        static void set(int on) {
            psx_set_netplay_active(on);
            // Refreshed after the flag has changed, in both directions, so the snapshot does not
            // keep the earlier state.
            mh_refresh_snapshot();
        }
    } netplay;
    ASSERT_EQ(provider()->attach(provider()->user, nullptr, nullptr, &g_menu_host), 1);
    provider()->set_open(provider()->user, 1);
    EXPECT_EQ(status(), "Online: the game keeps running");
    // Neither the menu's own hold nor the shared pause depth may be left raised by a refused
    // request.
    EXPECT_EQ(host_pause_menu_held(), 0);
    EXPECT_EQ(psx_host_pause_depth(), 0);
    // Closed while netplay is still active: the guard's destructor runs at the end of the body,
    // before TearDown detaches.
    provider()->set_open(provider()->user, 0);
}

TEST_F(MenuProvider, RestartBoundChangesRelaunchOnceWhenTheMenuCloses) {
    s_host.apply_result = 4;
    ASSERT_TRUE(attach());
    provider()->set_open(provider()->user, 1);
    enter("Graphics");
    select("Render thread");
    accept();
    // The fake's settings start zeroed, so one accept turns the value from 0 to 1.
    EXPECT_EQ(s_host.applied.render_thread, 1);
    EXPECT_EQ(status(), "Applies with a quick restart when you close the menu");
    provider()->set_open(provider()->user, 0);
    // The restart is requested as exit 2 when the menu closes. The launcher item uses exit 1.
    EXPECT_EQ(s_host.exits, std::vector<int>{2});
    // Opening and closing again without a change must add no second request, so the pending
    // restart has to be cleared once it is used.
    provider()->set_open(provider()->user, 1);
    provider()->set_open(provider()->user, 0);
    EXPECT_EQ(s_host.exits, std::vector<int>{2}) << "once";

    s_host.apply_result = 0x80000000u;
    provider()->set_open(provider()->user, 1);
    enter("Display");
    select("Fullscreen");
    zorvek_ui_psx_menu_input(ZORVEK_UI_IN_RIGHT);
    EXPECT_EQ(s_host.applied.fullscreen, 1);
    EXPECT_EQ(status(), "Applies after the match");
    provider()->set_open(provider()->user, 0);
    // The list still holds only the earlier entry: a change deferred to the end of the match asks
    // for no restart on closing.
    EXPECT_EQ(s_host.exits, std::vector<int>{2});
}

TEST_F(MenuProvider, ReturnToLauncherActsOnTheSecondPress) {
    ASSERT_TRUE(attach());
    provider()->set_open(provider()->user, 1);
    enter("System");
    select("Return to launcher");
    accept();
    EXPECT_EQ(status(), "Press again for the launcher");
    // The first press only arms the item and shows the prompt; the second closes the menu and
    // requests the exit.
    EXPECT_TRUE(s_host.exits.empty());
    accept();
    EXPECT_FALSE(open());
    EXPECT_EQ(s_host.exits, std::vector<int>{1});
}

// Keys and buttons as the host's event pump hands them on: pushed into SDL's queue, polled,
// and dispatched through the input sink.
class MenuProviderEvents : public MenuProvider {
protected:
    void SetUp() override {
        MenuProvider::SetUp();
        ASSERT_TRUE(SDL_Init(SDL_INIT_EVENTS | SDL_INIT_GAMEPAD)) << SDL_GetError();
        // Events queued by the SDL start-up are thrown away so that the first pump sees only what
        // the test causes.
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
    }
    void TearDown() override {
        // The provider is detached while SDL's subsystems are still up.
        MenuProvider::TearDown();
        SDL_QuitSubSystem(SDL_INIT_EVENTS | SDL_INIT_GAMEPAD);
    }
    // The consumed flags of every event of one type in the queue, in order.
    static std::vector<int> pump(uint32_t type) {
        std::vector<int> out;
        SDL_Event e;
        // Empties the whole queue. Events of other types are dropped without reaching the sink, so
        // a test must pump each type it checks before pumping another.
        while (SDL_PollEvent(&e))
            if (e.type == type) out.push_back(psx_host_input_sink_dispatch(&e));
        return out;
    }
    // Sends one key event through the queue and returns its consumed flag, or -1 if not exactly
    // one event of that type came back. The modifier travels in the event itself, so no Ctrl key
    // event has to be sent first.
    static int key(SDL_Keycode k, SDL_Keymod mod = SDL_KMOD_NONE, bool repeat = false, bool down = true) {
        SDL_Event e;
        SDL_zero(e);
        e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
        e.key.key = k;
        e.key.mod = mod;
        e.key.down = down;
        e.key.repeat = repeat;
        EXPECT_TRUE(SDL_PushEvent(&e));
        const std::vector<int> r = pump(e.type);
        return r.size() == 1 ? r[0] : -1;
    }
};

TEST_F(MenuProviderEvents, KeysToggleAndAreConsumedOnlyWhileOpen) {
    ASSERT_TRUE(attach());
    EXPECT_EQ(key(SDLK_DOWN), 0) << "closed: the game gets it";
    EXPECT_EQ(key(SDLK_F10, SDL_KMOD_NONE, true), 0) << "a repeated F10 does nothing";
    EXPECT_FALSE(open());
    EXPECT_EQ(key(SDLK_F10), 1);
    EXPECT_TRUE(open());
    EXPECT_EQ(s_host.paused, 1);
    EXPECT_EQ(key(SDLK_F10, SDL_KMOD_NONE, true), 1) << "open: consumed, still open";
    EXPECT_TRUE(open());

    // Each step starts from the state the previous one left. Down, Up and Down end on section 1;
    // Return, Space and keypad Enter go in, and Escape and Backspace come back out without closing
    // the menu.
    struct Step {
        SDL_Keycode key;
        size_t section;
        uint32_t in_section;
    } steps[] = {
        {SDLK_DOWN, 1, 0}, {SDLK_UP, 0, 0},   {SDLK_DOWN, 1, 0},     {SDLK_RETURN, 1, 1},
        {SDLK_ESCAPE, 1, 0}, {SDLK_SPACE, 1, 1}, {SDLK_BACKSPACE, 1, 0}, {SDLK_KP_ENTER, 1, 1},
    };
    for (const Step &s : steps) {
        EXPECT_EQ(key(s.key), 1) << SDL_GetKeyName(s.key);
        EXPECT_EQ(ui()->section, s.section) << SDL_GetKeyName(s.key);
        EXPECT_EQ(ui()->in_section, s.in_section) << SDL_GetKeyName(s.key);
    }
    EXPECT_EQ(key(SDLK_A), 1) << "other keys are consumed without effect";
    EXPECT_EQ(key(SDLK_A, SDL_KMOD_NONE, false, false), 1) << "key up while open";

    // Mouse events go straight to the sink, without the queue.
    SDL_Event motion;
    SDL_zero(motion);
    motion.type = SDL_EVENT_MOUSE_MOTION;
    EXPECT_EQ(psx_host_input_sink_dispatch(&motion), 0) << "mouse motion passes";
    SDL_Event wheel = motion;
    wheel.type = SDL_EVENT_MOUSE_WHEEL;
    EXPECT_EQ(psx_host_input_sink_dispatch(&wheel), 1);

    // Either Ctrl key works with L: the right one closes the menu here and the left one opens it
    // again below.
    EXPECT_EQ(key(SDLK_L, SDL_KMOD_RCTRL), 1);
    EXPECT_FALSE(open());
    EXPECT_EQ(s_host.paused, 0);
    EXPECT_EQ(key(SDLK_L), 0) << "L alone is the game's";
    EXPECT_EQ(key(SDLK_L, SDL_KMOD_LCTRL), 1);
    EXPECT_TRUE(open());
    EXPECT_EQ(psx_host_input_sink_dispatch(&wheel), 1);
    EXPECT_EQ(key(SDLK_L, SDL_KMOD_LCTRL), 1);
    EXPECT_EQ(psx_host_input_sink_dispatch(&wheel), 0) << "closed: nothing else is consumed";
}

TEST_F(MenuProviderEvents, BackThenLeftStickTogglesOncePerStickPress) {
    ASSERT_TRUE(attach());
    PsxVirtualPad pad("menu pad");
    // SDL delivers a gamepad's button events only once it has been opened.
    SDL_Gamepad *gamepad = SDL_OpenGamepad(pad.id);
    ASSERT_NE(gamepad, nullptr) << SDL_GetError();
    pump(SDL_EVENT_GAMEPAD_BUTTON_DOWN);

    // Back stays held until the end of the test, so each later stick press forms the chord again.
    pad.button(SDL_GAMEPAD_BUTTON_BACK, true);
    EXPECT_EQ(pump(SDL_EVENT_GAMEPAD_BUTTON_DOWN), std::vector<int>{0}) << "Back alone is the game's";
    pad.button(SDL_GAMEPAD_BUTTON_LEFT_STICK, true);
    EXPECT_EQ(pump(SDL_EVENT_GAMEPAD_BUTTON_DOWN), std::vector<int>{1});
    EXPECT_TRUE(open());
    pad.button(SDL_GAMEPAD_BUTTON_DPAD_DOWN, true);
    EXPECT_EQ(pump(SDL_EVENT_GAMEPAD_BUTTON_DOWN), std::vector<int>{1});
    EXPECT_EQ(ui()->section, 1u);
    pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    pump(SDL_EVENT_GAMEPAD_BUTTON_DOWN);
    EXPECT_EQ(ui()->in_section, 1u);
    pad.button(SDL_GAMEPAD_BUTTON_EAST, true);
    pump(SDL_EVENT_GAMEPAD_BUTTON_DOWN);
    EXPECT_EQ(ui()->in_section, 0u);
    pad.button(SDL_GAMEPAD_BUTTON_DPAD_DOWN, false);
    EXPECT_EQ(pump(SDL_EVENT_GAMEPAD_BUTTON_UP), std::vector<int>{1}) << "released while open: consumed";
    // Released so that the South press after closing is a real change of state; SDL sends no event
    // for a button that is already down.
    pad.button(SDL_GAMEPAD_BUTTON_SOUTH, false);
    pad.button(SDL_GAMEPAD_BUTTON_EAST, false);
    pump(SDL_EVENT_GAMEPAD_BUTTON_UP);

    pad.button(SDL_GAMEPAD_BUTTON_LEFT_STICK, false);
    pump(SDL_EVENT_GAMEPAD_BUTTON_UP);
    EXPECT_TRUE(open()) << "releasing the stick changes nothing";
    pad.button(SDL_GAMEPAD_BUTTON_LEFT_STICK, true);
    EXPECT_EQ(pump(SDL_EVENT_GAMEPAD_BUTTON_DOWN), std::vector<int>{1});
    EXPECT_FALSE(open()) << "a new stick press with Back held toggles again";
    pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    EXPECT_EQ(pump(SDL_EVENT_GAMEPAD_BUTTON_DOWN), std::vector<int>{0}) << "closed: the game's";
    for (int b : {SDL_GAMEPAD_BUTTON_SOUTH, SDL_GAMEPAD_BUTTON_LEFT_STICK, SDL_GAMEPAD_BUTTON_BACK}) pad.button(b, false);
    EXPECT_EQ(pump(SDL_EVENT_GAMEPAD_BUTTON_UP), (std::vector<int>{0, 0, 0}));
    SDL_CloseGamepad(gamepad);
}

// The menu drawn by the provider in a GL 3.3 core context of its own (under Xvfb, llvmpipe),
// read back from the framebuffer: backdrop, window, selected section and title colours.
struct Rgb {
    int r, g, b;
};
// Ordinary alpha blending per channel, rounded to nearest. It predicts what the framebuffer holds
// after a translucent layer is drawn.
Rgb blend(Rgb top, float alpha, Rgb under) {
    auto mix = [&](int a, int b) { return (int)(a * alpha + b * (1.0f - alpha) + 0.5f); };
    return {mix(top.r, under.r), mix(top.g, under.g), mix(top.b, under.b)};
}
// Allows 2 steps per channel for the renderer's rounding and ignores the alpha byte.
bool near(const uint8_t *p, Rgb c) {
    return std::abs(p[0] - c.r) <= 2 && std::abs(p[1] - c.g) <= 2 && std::abs(p[2] - c.b) <= 2;
}

TEST_F(MenuProvider, DrawsTheMenuInThePsThemeOverTheBackdrop) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (ctest runs it under tools/on_display.py)";
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    // The attributes have to be set before the window and context are created, or they do not
    // apply to them.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    const int w = 1280, h = 720;
    SDL_Window *window = SDL_CreateWindow("menu provider", w, h, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_GLContext gl = SDL_GL_CreateContext(window);
    ASSERT_NE(gl, nullptr) << SDL_GetError();
    using ClearColor = void (*)(float, float, float, float);
    using Clear = void (*)(unsigned);
    using Viewport = void (*)(int, int, int, int);
    using ReadPixels = void (*)(int, int, int, int, unsigned, unsigned, void *);
    // The entry points are looked up at run time, so the test links no GL library. This needs the
    // context that SDL_GL_CreateContext has just made current.
    auto clear_color = (ClearColor)SDL_GL_GetProcAddress("glClearColor");
    auto clear = (Clear)SDL_GL_GetProcAddress("glClear");
    auto viewport = (Viewport)SDL_GL_GetProcAddress("glViewport");
    auto read_pixels = (ReadPixels)SDL_GL_GetProcAddress("glReadPixels");
    ASSERT_TRUE(clear_color && clear && viewport && read_pixels);

    ASSERT_TRUE(attach());
    provider()->set_open(provider()->user, 1);
    EXPECT_EQ(rows(), (std::vector<std::string>{"Display", "System", "Graphics", "Disc"}));
    std::vector<uint8_t> px((size_t)w * h * 4);
    for (int frame = 0; frame < 3; frame++) {   // the first frames lay the windows out
        viewport(0, 0, w, h);
        // Cleared to white because a translucent black backdrop would not show over black.
        clear_color(1.0f, 1.0f, 1.0f, 1.0f);
        clear(0x4000);   // colour buffer
        provider()->draw(provider()->user, w, h);
    }
    read_pixels(0, 0, w, h, 0x1908 /* RGBA */, 0x1401 /* unsigned byte */, px.data());
    // glReadPixels returns the bottom row first, so y is flipped to count from the top: y = 5
    // reads row 714.
    auto at = [&](int x, int y) { return &px[((size_t)(h - 1 - y) * w + x) * 4]; };

    // Black at 150/255 over white gives 105 in each channel.
    const Rgb backdrop = blend({0, 0, 0}, 150.0f / 255.0f, {255, 255, 255});
    EXPECT_TRUE(near(at(5, 5), backdrop)) << (int)at(5, 5)[0];
    // The window, 780 x 672 centred: a point in its left padding.
    const int wx = (w - 780) / 2, wy = (h - 672) / 2;
    // The window lies over the darkened backdrop, not over the white, so the expected colour is
    // blended twice and comes to 12, 14, 22.
    const Rgb window_bg = blend({0x0A, 0x0C, 0x14}, 0.98f, backdrop);
    // With the window's corner at 250, 24 this is pixel 260, 360, halfway down.
    const uint8_t *pad = at(wx + 10, wy + 336);
    EXPECT_TRUE(near(pad, window_bg)) << (int)pad[0] << "," << (int)pad[1] << "," << (int)pad[2];
    // The current section's row is marked in colour 5; the title is in the accent.
    int selected = 0, accent = 0;
    for (int y = wy; y < wy + 672; y++)
        for (int x = wx; x < wx + 780; x++) {
            if (near(at(x, y), {0x21, 0x2D, 0x45})) selected++;
            // Counted only in the top 40 rows, so accent pixels further down cannot stand in for
            // the title.
            if (y < wy + 40 && near(at(x, y), {0x2E, 0x7D, 0xFF})) accent++;
        }
    // The bounds, 4500 and 11400 pixels, tell one marked row from none or from the whole list.
    EXPECT_GT(selected, 150 * 30) << "a section row";
    EXPECT_LT(selected, 190 * 60) << "one row";
    // The threshold is low because smoothed glyph edges blend with the background and only fully
    // covered pixels match.
    EXPECT_GT(accent, 10) << "the title";

    // Detached while the GL context still exists, since TearDown would come after it is destroyed.
    provider()->detach(provider()->user);
    SDL_GL_DestroyContext(gl);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
