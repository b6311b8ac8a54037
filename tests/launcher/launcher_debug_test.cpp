// The script driver without a window: command limits, what waits for the model, jobs, the
// binding captures, the mod content import and the injected gamepad events.
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "launcher_debug.h"
#include "launcher_fakes.h"
#include "launcher_jobs.h"

namespace {

// The driver keeps its script outside the model, so the destructor unloads it before the next
// test. The SDL event subsystem is up for the whole test because injected input goes through its
// queue.
struct ScriptDriver : ::testing::Test {
    std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
    ScriptDriver() { SDL_InitSubSystem(SDL_INIT_EVENTS); }
    ~ScriptDriver() override {
        launcher_debug_load(nullptr);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }
    // Peeking with a null array and a count of 0 returns how many events of the type wait and
    // leaves them queued.
    static int queued(SDL_EventType type) {
        SDL_PumpEvents();
        return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, type, type);
    }
};

// Of 70 commands the last six are dropped. The leading blank and the closing semicolon do not add
// or spoil commands.
TEST_F(ScriptDriver, KeepsTheFirst64Commands) {
    std::string script;
    for (int i = 0; i < 70; ++i) script += " wait:0;";
    ::testing::internal::CaptureStderr();
    launcher_debug_load(script.c_str());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[dbg] script: 64 commands\n");
    int frames = 0;
    while (!launcher_debug_step_pending(nullptr)) ++frames;
    // Each wait:0 uses up one step, so 64 steps report work and the next one reports the end.
    EXPECT_EQ(frames, 64);
    launcher_debug_load("");
    // Loading an empty script switches the driver off.
    EXPECT_EQ(launcher_debug_active(), 0);
}

// The pending step runs with no model yet. It can do the click, but view needs a model and holds
// everything behind it, so repeated calls neither skip it nor run the later commands.
TEST_F(ScriptDriver, FreeCommandsRunBeforeTheModelPagesWaitForIt) {
    launcher_debug_load("click:10,20;view:mods;wait:2;quit");
    EXPECT_EQ(launcher_debug_step_pending(nullptr), 0);  // the click
    EXPECT_EQ(queued(SDL_EVENT_MOUSE_BUTTON_DOWN), 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(launcher_debug_step_pending(nullptr), 0);  // view: waits
    launcher_debug_step(nullptr, model.get());
    EXPECT_EQ(model->view, LAUNCHER_VIEW_MODS);
    for (int i = 0; i < 3; ++i) launcher_debug_step(nullptr, model.get());  // wait:2 and its two frames
    // wait:2 takes three steps, one for the command and two for its frames. The quit comes on the
    // step after that and sets the result to 2.
    EXPECT_EQ(model->result, 0);
    launcher_debug_step(nullptr, model.get());
    EXPECT_EQ(model->result, 2);
}

// While the job runs, wait-ready stays the current command and five steps do not reach player:12.
// Once it ends, one step passes the wait, the next selects a player and the third finds the script
// empty.
TEST_F(ScriptDriver, WaitReadyHoldsWhileAJobRuns) {
    launcher_debug_load("wait-ready;player:12");
    model->job_running = 1;
    for (int i = 0; i < 5; ++i) launcher_debug_step(nullptr, model.get());
    EXPECT_EQ(model->selected_player, 0);
    model->job_running = 0;
    launcher_debug_step(nullptr, model.get());
    launcher_debug_step(nullptr, model.get());
    // Players count from 0 to 7, so 12 ends up as 7.
    EXPECT_EQ(model->selected_player, 7);  // clamped
    launcher_debug_step(nullptr, model.get());
    EXPECT_EQ(model->result, 2);  // the script ran out
}

TEST_F(ScriptDriver, PadEventsInRangeOnly) {
    // Events left from the subsystem's start would spoil the counts below.
    SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
    // Button 32, axis 6 and the value 40000 are out of range and send nothing. -32768 is the
    // lowest signed 16-bit value and is accepted.
    launcher_debug_load("padbutton:32;padaxis:6,100;padaxis:1,40000;padbutton:3;padaxis:2,-32768;bogus");
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 6; ++i) launcher_debug_step(nullptr, model.get());
    // Out-of-range numbers are dropped silently; only a name the driver does not know is reported.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[dbg] unknown command: bogus\n");
    // One padbutton command sends both a press and a release, so the button cannot stay held.
    EXPECT_EQ(queued(SDL_EVENT_GAMEPAD_BUTTON_DOWN), 1);
    EXPECT_EQ(queued(SDL_EVENT_GAMEPAD_BUTTON_UP), 1);
    EXPECT_EQ(queued(SDL_EVENT_GAMEPAD_AXIS_MOTION), 1);
    SDL_Event e;
    // Taking the event removes it from the queue, so this comes after the counts.
    ASSERT_EQ(SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_EVENT_GAMEPAD_BUTTON_DOWN, SDL_EVENT_GAMEPAD_BUTTON_DOWN), 1);
    EXPECT_EQ(e.gbutton.which, 42u);
    EXPECT_EQ(e.gbutton.button, 3);
}

// What each capture and mod command leaves in a PlayStation model (24 buttons, 18 hotkeys).
TEST_F(ScriptDriver, CaptureAndModCommandsTable) {
    // The model's capture fields after the script. A row of zeros means the command was refused
    // and left a fresh model unchanged.
    struct Want {
        int capture, index, pad, hotkey, hotkey_index, feature;
    };
    struct Case {
        const char *script;
        Want want;
    };
    const Want none{0, 0, 0, 0, 0, 0};
    // Valid indexes run from 0 to 23 for buttons and 0 to 17 for hotkeys, so each limit is tried
    // with its last good value and the one after. Trailing letters or a missing number refuse the
    // whole command, and a refused mod-select keeps the earlier choice.
    const Case cases[] = {
        {"capbtn:5", {1, 5, 0, 0, 0, 0}},
        {"capbtn:23", {1, 23, 0, 0, 0, 0}},
        {"capbtn:24", none},
        {"capbtn:-1", none},
        {"capbtn:5x", none},
        {"capbtn:", none},
        {"cappad:7", {1, 7, 1, 0, 0, 0}},
        {"cappad:4294967301", none},  // 5 once cut to 32 bits
        {"capbtn:3;cappad:99", {1, 3, 1, 0, 0, 0}},  // a pad capture of no button turns the key capture into one
        {"caphk:17", {0, 0, 0, 1, 17, 0}},
        {"caphk:18", none},
        {"caphk:-1", none},
        {"capbtn:2;caphk:4", {0, 2, 0, 1, 4, 0}},  // a hotkey capture ends the button capture
        {"mod-select:3", {0, 0, 0, 0, 0, 3}},
        {"mod-select:3;mod-select:three", {0, 0, 0, 0, 0, 3}},
    };
    ZorvekLauncherCGameInfo info{};
    info.system_name = "PLAYSTATION";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        // A new model per row keeps one row's capture from showing up in the next.
        model = launcher_test_model(info);
        launcher_debug_load(c.script);
        ::testing::internal::CaptureStderr();
        // The longest rows have two commands, so three steps run them all.
        for (int i = 0; i < 3; ++i) launcher_debug_step(nullptr, model.get());
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(model->capture_active, c.want.capture);
        EXPECT_EQ(model->capture_index, c.want.index);
        EXPECT_EQ(model->capture_pad, c.want.pad);
        EXPECT_EQ(model->hotkey_capture_active, c.want.hotkey);
        EXPECT_EQ(model->hotkey_capture_index, c.want.hotkey_index);
        EXPECT_EQ(model->mod_selected_feature, c.want.feature);
    }
}

// The provider's content import as a resource-import of the selected feature asks it.
struct ImportSeen {
    // Copies of the arguments, so they can be checked after the job and its buffers are gone. It
    // lives outside the test because a lambda used as a plain function pointer cannot capture.
    std::string package, feature, resource, source, game;
    int calls = 0;
};
ImportSeen s_import;

TEST_F(ScriptDriver, ResourceImportOfTheSelectedFeature) {
    PsxTempDir dir;
    const std::string disc = dir.write("game.cue", "cue").string();
    FakeModProvider mods({{"pkA", "f1", "One"}, {"pkB", "f2", "Two"}});
    mods.table.content_import = [](void *, const char *package, const char *feature, const char *resource,
                                   const char *source, const char *game, ZorvekLauncherModProgress, void *, char *,
                                   size_t) {
        // The new count is worked out from the old value before the assignment replaces it, so
        // repeated calls still add up.
        s_import = {package, feature, resource, source, game, s_import.calls + 1};
        return 1;
    };
    ZorvekLauncherCGameInfo info{};
    info.system_name = "PLAYSTATION";
    info.mods = &mods.table;
    model = std::make_unique<LauncherModel>();
    ::testing::internal::CaptureStderr();
    launcher_model_init(model.get(), nullptr, &info, disc.c_str());
    ::testing::internal::GetCapturedStderr();
    s_import = {};

    // Refused before the job: no separator, an empty or 96-character id, a feature the provider
    // does not have.
    const std::string long_id = "resource-import:" + std::string(96, 'r') + ":/music/song.ogg";
    // The joined text is a temporary that ends with this statement, while the steps come later, so
    // the driver has to keep its own copy. mod-select:9 points past the two features, which makes
    // the otherwise valid import after it fail.
    launcher_debug_load(("resource-import:nocolon;resource-import::/music/song.ogg;" + long_id +
                         ";mod-select:9;resource-import:music:/music/song.ogg")
                            .c_str());
    for (int i = 0; i < 5; ++i) launcher_debug_step(nullptr, model.get());
    EXPECT_EQ(model->job_running, 0);

    // Features count from 0, so 1 is pkB's f2. The text is split at the first colon only: the
    // resource is "music" and the colon in a:b.ogg stays in the path.
    launcher_debug_load("mod-select:1;resource-import:music:/music/a:b.ogg");
    launcher_debug_step(nullptr, model.get());
    launcher_debug_step(nullptr, model.get());
    ASSERT_EQ(model->job_running, 1);
    launcher_model_start_pending_mod_import(model.get());  // as the frame loop does
    // The poll is what clears job_running on this thread, so it must be called in the loop. 6000
    // rounds of 10 ms limit a stuck job to about a minute.
    for (int i = 0; i < 6000 && model->job_running; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        launcher_model_poll_prepare_disc(model.get());
    }
    ASSERT_EQ(model->job_running, 0);
    EXPECT_EQ(s_import.calls, 1);
    EXPECT_EQ(s_import.package, "pkB");
    EXPECT_EQ(s_import.feature, "f2");
    EXPECT_EQ(s_import.resource, "music");
    EXPECT_EQ(s_import.source, "/music/a:b.ogg");
    // The game path handed to the provider is the disc given when the model was set up.
    EXPECT_EQ(s_import.game, disc);
    EXPECT_STREQ(model->mod_import_message, "Content imported. Changes apply on PLAY.");

    // Without a provider the command does nothing.
    model->mod_provider = nullptr;
    launcher_debug_load("resource-import:music:/music/song.ogg");
    launcher_debug_step(nullptr, model.get());
    EXPECT_EQ(model->job_running, 0);
    // Still the one call from before, so the command did not reach the old callback.
    EXPECT_EQ(s_import.calls, 1);
}

// A zero width or a negative height returns 0, with no window open at all.
TEST(LauncherShot, RefusesEmptySizes) {
    EXPECT_EQ(launcher_capture_png("/tmp/never.png", 0, 10), 0);
    EXPECT_EQ(launcher_capture_png("/tmp/never.png", 10, -1), 0);
}

}  // namespace
