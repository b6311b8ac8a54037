// The OpenXR commands against the bridge without a runtime: "off" until the first enable, then
// "not_compiled"; an enable request is refused, a switch-off answers the status; two eyes; the
// input snapshot; a hand snapshot without poses.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "debug_command_run.h"
#include "psx_openxr.h"

namespace {

// The reply's lines joined (openxr_views sends its object in four).
nlohmann::json reply(const char *name, const std::string &line) {
    const std::string text = debug_run_line(name, line);
    std::string joined;
    for (char c : text)
        if (c != '\n') joined += c;
    return nlohmann::json::parse(joined);
}

TEST(DebugOpenXr, StageIsOffUntilEnabledThenNotCompiled) {
    psx_openxr_shutdown();
    nlohmann::json j = reply("openxr_stats", "{\"id\":4}");
    EXPECT_EQ(j["id"], 4);
    EXPECT_EQ(j["ok"], true);
    const bool fresh = j["stage"] == "off" || j["stage"] == "not_compiled";   // "off" in a fresh process
    EXPECT_TRUE(fresh) << j.dump();
    EXPECT_EQ(j["running"], 0);

    j = reply("openxr_control", "{\"id\":5,\"enable\":1}");
    EXPECT_EQ(j["ok"], false);
    EXPECT_EQ(j["error"], "OpenXR enable refused (not compiled or rendering)");
    j = reply("openxr_control", "{\"id\":6,\"enable\":0,\"recenter\":1}");
    EXPECT_EQ(j["ok"], true);
    EXPECT_EQ(j["stage"], "not_compiled");
    EXPECT_EQ(j["compiled"], 0);
    EXPECT_EQ(j["last_failure"], "");
    EXPECT_EQ(j["swapchain_format"], 0);
    EXPECT_TRUE(j.contains("surface_failures"));

    j = reply("openxr_views", "{\"id\":7}");
    ASSERT_EQ(j["eyes"].size(), 2u);
    for (int e = 0; e < 2; e++) {
        EXPECT_EQ(j["eyes"][e]["eye"], e);
        EXPECT_EQ(j["eyes"][e]["rotation_q12"].size(), 9u);
        EXPECT_EQ(j["eyes"][e]["fov_lrud"].size(), 4u);
    }

    PsxOpenXrInput in{};
    in.struct_size = 96;
    ASSERT_EQ(psx_openxr_input(&in), 1);
    j = reply("openxr_input", "{\"id\":11}");
    EXPECT_EQ(j["sequence"], in.sequence);
    EXPECT_EQ(j["stick"].size(), 2u);
    EXPECT_EQ(j["buttons_active"].size(), 2u);
    EXPECT_EQ(j["p1_source"], 0);

    const uint64_t before = psx_openxr_recenter();
    j = reply("openxr_hands", "{\"id\":8}");
    EXPECT_EQ(j["ok"], true);
    EXPECT_EQ(j["age_ms"], 4294967295u);
    EXPECT_EQ(j["sequence"], before);
    EXPECT_EQ(j["pose"].size(), 2u);
    j = reply("openxr_control", "{\"id\":9,\"recenter\":1}");
    EXPECT_EQ(j["ok"], true);
    EXPECT_EQ(reply("openxr_hands", "{\"id\":10}")["sequence"], before + 1);
}

}  // namespace
