// The script driver without a window: command limits, what waits for the model, jobs and the
// injected gamepad events.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "launcher_debug.h"

namespace {

struct ScriptDriver : ::testing::Test {
    std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
    ScriptDriver() { SDL_InitSubSystem(SDL_INIT_EVENTS); }
    ~ScriptDriver() override {
        launcher_debug_load(nullptr);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }
    static int queued(SDL_EventType type) {
        SDL_PumpEvents();
        return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, type, type);
    }
};

TEST_F(ScriptDriver, KeepsTheFirst64Commands) {
    std::string script;
    for (int i = 0; i < 70; ++i) script += " wait:0;";
    ::testing::internal::CaptureStderr();
    launcher_debug_load(script.c_str());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[dbg] script: 64 commands\n");
    int frames = 0;
    while (!launcher_debug_step_pending(nullptr)) ++frames;
    EXPECT_EQ(frames, 64);
    launcher_debug_load("");
    EXPECT_EQ(launcher_debug_active(), 0);
}

TEST_F(ScriptDriver, FreeCommandsRunBeforeTheModelPagesWaitForIt) {
    launcher_debug_load("click:10,20;view:mods;wait:2;quit");
    EXPECT_EQ(launcher_debug_step_pending(nullptr), 0);  // the click
    EXPECT_EQ(queued(SDL_EVENT_MOUSE_BUTTON_DOWN), 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(launcher_debug_step_pending(nullptr), 0);  // view: waits
    launcher_debug_step(nullptr, model.get());
    EXPECT_EQ(model->view, LAUNCHER_VIEW_MODS);
    for (int i = 0; i < 3; ++i) launcher_debug_step(nullptr, model.get());  // wait:2 and its two frames
    EXPECT_EQ(model->result, 0);
    launcher_debug_step(nullptr, model.get());
    EXPECT_EQ(model->result, 2);
}

TEST_F(ScriptDriver, WaitReadyHoldsWhileAJobRuns) {
    launcher_debug_load("wait-ready;player:12");
    model->job_running = 1;
    for (int i = 0; i < 5; ++i) launcher_debug_step(nullptr, model.get());
    EXPECT_EQ(model->selected_player, 0);
    model->job_running = 0;
    launcher_debug_step(nullptr, model.get());
    launcher_debug_step(nullptr, model.get());
    EXPECT_EQ(model->selected_player, 7);  // clamped
    launcher_debug_step(nullptr, model.get());
    EXPECT_EQ(model->result, 2);  // the script ran out
}

TEST_F(ScriptDriver, PadEventsInRangeOnly) {
    SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
    launcher_debug_load("padbutton:32;padaxis:6,100;padaxis:1,40000;padbutton:3;padaxis:2,-32768;bogus");
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 6; ++i) launcher_debug_step(nullptr, model.get());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[dbg] unknown command: bogus\n");
    EXPECT_EQ(queued(SDL_EVENT_GAMEPAD_BUTTON_DOWN), 1);
    EXPECT_EQ(queued(SDL_EVENT_GAMEPAD_BUTTON_UP), 1);
    EXPECT_EQ(queued(SDL_EVENT_GAMEPAD_AXIS_MOTION), 1);
    SDL_Event e;
    ASSERT_EQ(SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_EVENT_GAMEPAD_BUTTON_DOWN, SDL_EVENT_GAMEPAD_BUTTON_DOWN), 1);
    EXPECT_EQ(e.gbutton.which, 42u);
    EXPECT_EQ(e.gbutton.button, 3);
}

TEST(LauncherShot, RefusesEmptySizes) {
    EXPECT_EQ(launcher_capture_png("/tmp/never.png", 0, 10), 0);
    EXPECT_EQ(launcher_capture_png("/tmp/never.png", 10, -1), 0);
}

}  // namespace
