// Host input commands posting into SDL's event queue, the window commands, and the pad status
// and route control commands over the overrides and the SIO pads.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdlib>
#include <vector>

#include "cpu_state.h"
#include "debug_command_run.h"
#include "debug_server_input.h"
#include "psx_hot_flags.h"
#include "psx_machine.h"
#include "psx_test_machine.h"
#include "sio.h"

namespace {

std::vector<uint32_t> drain_events(int *scancode = nullptr) {
    std::vector<uint32_t> types;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_EVENT_KEY_DOWN && scancode) *scancode = e.key.scancode;
        if (e.type >= SDL_EVENT_KEY_DOWN && e.type <= SDL_EVENT_GAMEPAD_SENSOR_UPDATE) types.push_back(e.type);
    }
    return types;
}

class DebugHostInput : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("SDL_VIDEO_DRIVER", "dummy", 1);
        ASSERT_TRUE(SDL_Init(SDL_INIT_EVENTS | SDL_INIT_GAMEPAD)) << SDL_GetError();
    }
    void SetUp() override {
        SDL_PumpEvents();
        drain_events();
    }
};

struct HostCase {
    const char *name, *cmd, *line, *reply;
    std::vector<uint32_t> events;
};

class DebugHostPosts : public DebugHostInput, public ::testing::WithParamInterface<HostCase> {};

TEST_P(DebugHostPosts, RepliesAndQueuesTheEvents) {
    const HostCase &c = GetParam();
    EXPECT_EQ(debug_run_line(c.cmd, c.line), c.reply);
    EXPECT_EQ(drain_events(), c.events);
}

const char kTrue[] = R"({"id":0,"ok":true})";
const char kFalse[] = R"({"id":0,"ok":false})";

INSTANTIATE_TEST_SUITE_P(Cases, DebugHostPosts, ::testing::Values(
    HostCase{"key_press_and_release", "host_key", R"({"name":"Return"})", kTrue, {SDL_EVENT_KEY_DOWN, SDL_EVENT_KEY_UP}},
    HostCase{"key_down_only", "host_key", R"({"name":"Space","down":1})", kTrue, {SDL_EVENT_KEY_DOWN}},
    HostCase{"key_up_only", "host_key", R"({"name":"Space","down":0})", kTrue, {SDL_EVENT_KEY_UP}},
    HostCase{"key_unknown", "host_key", R"({"name":"Nosuchkey"})", kFalse, {}},
    HostCase{"key_no_name", "host_key", "{}", kFalse, {}},
    HostCase{"button_press_and_release", "host_button", R"({"id":7,"name":"start"})", R"({"id":7,"ok":true})",
             {SDL_EVENT_GAMEPAD_BUTTON_DOWN, SDL_EVENT_GAMEPAD_BUTTON_UP}},
    HostCase{"button_unknown", "host_button", R"({"name":"turbo"})", kFalse, {}},
    HostCase{"mouse_wheel", "host_mouse", R"({"x":100,"y":50,"wheel":-1})", kTrue,
             {SDL_EVENT_MOUSE_MOTION, SDL_EVENT_MOUSE_WHEEL}},
    HostCase{"mouse_click", "host_mouse", "{}", kTrue,
             {SDL_EVENT_MOUSE_MOTION, SDL_EVENT_MOUSE_BUTTON_DOWN, SDL_EVENT_MOUSE_BUTTON_UP}}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(DebugHostInput, KeyNamesAreSdlScancodeNames) {
    debug_run_line("host_key", R"({"name":"Return","down":1})");
    int scancode = 0;
    drain_events(&scancode);
    EXPECT_EQ(scancode, SDL_SCANCODE_RETURN);
}

// Without a game window no size is taken; the Vulkan presenter's records are an empty list
// until it presents.
TEST(DebugWindowCommands, WindowSizeNeedsAWindowAndVkPerfStartsEmpty) {
    const char refused[] = R"({"id":0,"ok":false,"error":"need a window and 64<=w,h<=16384"})";
    for (const char *line : {"{}", R"({"w":640,"h":480})", R"({"w":63,"h":480})"})
        EXPECT_EQ(debug_run_line("window_size", line), refused) << line;
    EXPECT_EQ(debug_run_line("vk_perf", R"({"id":3,"count":5})"), R"({"id":3,"ok":true,"vk_perf":[]})");
}

// Without an OpenGL session the driver is off: its state says so and no level can be pinned;
// a missing or negative scale is refused before the driver is asked.
TEST(DebugDynresCommands, WithoutOpenGlTheDriverIsOffAndForceIsRefused) {
    const std::string state = debug_run_line("dynres", R"({"id":4})");
    EXPECT_EQ(state.rfind(R"({"id":4,"ok":true,"enabled":0,"requested":)", 0), 0u) << state;
    EXPECT_NE(state.find(R"("up_blocked":{}})"), std::string::npos) << state;
    const char need[] = R"x({"id":0,"ok":false,"error":"need scale (0 releases)"})x";
    EXPECT_EQ(debug_run_line("dynres_force", "{}"), need);
    EXPECT_EQ(debug_run_line("dynres_force", R"({"scale":-3})"), need);
    for (const char *line : {R"({"scale":0})", R"({"scale":2})"})
        EXPECT_EQ(debug_run_line("dynres_force", line), R"({"id":0,"ok":false,"error":"dynamic resolution is not on"})")
            << line;
}

class DebugPadCommands : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(psx_test_boot(&m_cpu));
        debug_input_reset();
        psx_frame_count_set(100);
    }
    void TearDown() override {
        debug_input_reset();
        psx_frame_count_reset();
    }
    static std::string cmd(const char *name, const std::string &line = "{}") { return debug_run_line(name, line); }
    static void route(int steps, const std::string &start = "{}") {
        for (int i = 0; i < steps; i++) cmd("input_route_append", R"({"frames":2,"buttons":65527})");
        cmd("input_route_start", start);
    }
    CPUState m_cpu{};
};

TEST_F(DebugPadCommands, RouteStatusFollowsPlayStopAndClear) {
    const char kEmpty[] =
        R"({"id":0,"ok":true,"active":false,"steps":0,"port":1,"waiting_for_load":false,"index":0,"remaining":0})";
    EXPECT_EQ(cmd("input_route_status"), kEmpty);
    route(3);
    psx_frame_advance();
    debug_server_get_input_override();
    psx_frame_advance();
    debug_server_get_input_override();
    psx_frame_advance();
    debug_server_get_input_override();
    EXPECT_EQ(cmd("input_route_status"),
              R"({"id":0,"ok":true,"active":true,"steps":3,"port":1,"waiting_for_load":false,"index":1,"remaining":1})");
    EXPECT_EQ(cmd("input_route_stop"), R"({"id":0,"ok":true})");
    EXPECT_EQ(cmd("input_route_status"),
              R"({"id":0,"ok":true,"active":false,"steps":3,"port":1,"waiting_for_load":false,"index":1,"remaining":0})");
    psx_frame_advance();
    EXPECT_EQ(debug_server_get_input_override(), -1);
    EXPECT_EQ(cmd("input_route_start"), R"({"id":0,"ok":true,"steps":3,"port":1,"waiting_for_load":false,"start_frame":104})");
    EXPECT_EQ(cmd("input_route_clear"), R"({"id":0,"ok":true})");
    EXPECT_EQ(cmd("input_route_status"), kEmpty);
}

TEST_F(DebugPadCommands, RouteWaitingForALoadSaysSo) {
    route(1, R"({"after_load":1,"port":2})");
    EXPECT_EQ(cmd("input_route_status"),
              R"({"id":0,"ok":true,"active":true,"steps":1,"port":2,"waiting_for_load":true,"index":0,"remaining":2})");
}

struct ClearCase {
    const char *name;
    int port;
    bool port1_cleared, port2_cleared, route_stopped;
};

class DebugClearInput : public DebugPadCommands, public ::testing::WithParamInterface<ClearCase> {};

TEST_P(DebugClearInput, RemovesThePortsOverridesAndTheRouteDrivingIt) {
    const ClearCase &c = GetParam();
    route(1, R"({"port":2,"at_frame":500})");
    cmd("set_input", R"({"buttons":"ffbf","lx":10})");
    cmd("set_input", R"({"layer":"host","buttons":"fffe"})");
    cmd("press", R"({"port":2,"buttons":65533,"frames":0})");
    EXPECT_EQ(cmd("clear_input", "{\"port\":" + std::to_string(c.port) + "}"), R"({"id":0,"ok":true})");
    DebugInputView v;
    debug_input_view(&v);
    EXPECT_EQ(v.override_word == -1, c.port1_cleared);
    EXPECT_EQ(v.axes_valid == 0, c.port1_cleared);
    EXPECT_EQ(v.host_buttons == 0xFFFF, c.port1_cleared);
    EXPECT_EQ(v.override_p2 == -1, c.port2_cleared);
    DebugInputRouteStatus s;
    debug_input_route_status(&s);
    EXPECT_EQ(s.active == 0, c.route_stopped);
    EXPECT_EQ(s.steps, 1u);
}

INSTANTIATE_TEST_SUITE_P(Ports, DebugClearInput, ::testing::Values(
    ClearCase{"all", 0, true, true, true},
    ClearCase{"port1", 1, true, false, false},
    ClearCase{"port2", 2, false, true, true},
    ClearCase{"port3_clears_port1_only", 3, true, false, false}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(DebugPadCommands, PadStatusReportsTheSioPadsAndTheOverrides) {
    sio_connect_pad(0);
    sio_set_pad_state_slot(0, 0xFFBF);
    cmd("press", R"({"buttons":65279,"frames":5,"lx":0,"pad_type":1})");
    cmd("clear_input");
    cmd("press", R"({"port":2,"buttons":65533,"frames":3})");
    EXPECT_EQ(cmd("pad_status"),
              R"({"id":0,"ok":true,"pad":"0xFFBF","slot0":{"buttons":"0xFFBF","connected":true,"analog":false,"type":0,)"
              R"("sticks":[128,128,128,128],"negcon":[0,0,0],"mode_locked":false},"slot1":{"buttons":"0xFFFF",)"
              R"("connected":false,"analog":false,"type":0,"sticks":[128,128,128,128],"negcon":[0,0,0],)"
              R"("mode_locked":false},"override":-1,"override_frames":0,"override_pad_type":-1,"override_p2":65533,)"
              R"("override_p2_frames":3,"override_axes":[128,128,128,128],"override_axes_valid":false,)"
              R"("host_layer":false,"host_buttons":"0xFFFF","host_axes":[128,128,128,128],"host_lt":0,"host_rt":0})");
}

}  // namespace
