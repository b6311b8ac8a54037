// The readiness receipt: published once, whole, to a path that did not exist; refused paths are
// left untouched; a failed start-up load gives a ready 0 receipt with its error.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>


#include <filesystem>
#include <string>

#include "openxr_ready_receipt.h"
#include "psx_env.h"
#include "psx_fake_clock.h"
#include "psx_openxr.h"
#include "psx_openxr_seam.h"
#include "psx_test_tempdir.h"

namespace fs = std::filesystem;

namespace {

class Receipt : public ::testing::Test {
  protected:
    PsxTempDir dir;
    void SetUp() override { reset(); }
    void TearDown() override {
        unsetenv("PSX_OPENXR_READY_FILE");
        unsetenv("PSX_LOAD_SLOT");
        reset();
    }
    static void reset() {
        psx_env_forget_all();
        openxr_ready_reset_for_test();
        psx_openxr_set_status_for_test(nullptr);
    }
    static void arm(const fs::path &path, const char *slot) {
        setenv("PSX_OPENXR_READY_FILE", path.c_str(), 1);
        if (slot) setenv("PSX_LOAD_SLOT", slot, 1);
        else unsetenv("PSX_LOAD_SLOT");
    }
    // Runs ticks and returns what they wrote on standard error.
    static std::string ticks(int n, uint64_t frame = 1) {
        ::testing::internal::CaptureStderr();
        for (int i = 0; i < n; i++) openxr_ready_report_tick(frame + (uint64_t)i);
        return ::testing::internal::GetCapturedStderr();
    }
};

struct FailedLoadCase {
    const char *name;
    const char *slot;          // PSX_LOAD_SLOT
    int record_slot;           // what the session records (-2: nothing)
    const char *record_error;
    const char *want_error;
};

class FailedLoad : public Receipt, public ::testing::WithParamInterface<FailedLoadCase> {};

TEST_P(FailedLoad, PublishesOneNotReadyLine) {
    const FailedLoadCase &c = GetParam();
    const fs::path path = dir.path() / "ready.json";
    arm(path, c.slot);
    if (c.record_slot != -2) openxr_ready_record_load_request(c.record_slot, c.record_error);
    EXPECT_EQ(ticks(5, 7), "");
    const std::string text = psx_test_read_file(path);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line";
    const auto j = nlohmann::ordered_json::parse(text);
    EXPECT_EQ(j.begin().key(), "schema");
    EXPECT_EQ(j["schema"], 2);
    EXPECT_EQ(j["ready"], 0);
    EXPECT_EQ(j["error"], c.want_error);
    EXPECT_EQ(j["frame"], 7) << "published at the first tick";
    EXPECT_EQ(j["openxr"]["session_generation"], 0);
    EXPECT_TRUE(j["savestate"].contains("generation"));
    // Written once: a removed receipt is not written again.
    fs::remove(path);
    ticks(3);
    EXPECT_FALSE(fs::exists(path));
    for (const auto &e : fs::directory_iterator(dir.path())) ADD_FAILURE() << "left behind: " << e.path();
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedLoad, ::testing::Values(
    FailedLoadCase{"invalid_slot_recorded_by_the_session", "12", -1, "state_load_request_invalid",
                   "state_load_request_invalid"},
    FailedLoadCase{"invalid_slot_seen_by_the_receipt_alone", "12", -2, nullptr, "state_load_request_invalid"},
    FailedLoadCase{"refused_staging", "3", 3, "state_load_request_refused", "state_load_request_refused"},
    FailedLoadCase{"netplay", "3", 3, "state_load_unavailable_netplay", "state_load_unavailable_netplay"}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(Receipt, WithoutAnOpenXrSessionNothingIsPublished) {
    const fs::path path = dir.path() / "ready.json";
    for (const char *slot : {(const char *)nullptr, "4"}) {
        reset();
        arm(path, slot);
        if (slot) openxr_ready_record_load_request(4, nullptr);   // staged, never completed
        EXPECT_EQ(ticks(20), "");
        EXPECT_FALSE(fs::exists(path)) << (slot ? slot : "no load");
    }
}

TEST_F(Receipt, ExistingPathIsRefusedAndLeftUntouched) {
    const fs::path path = dir.write("ready.json", "theirs\n");
    arm(path, "12");
    openxr_ready_record_load_request(-1, "state_load_request_invalid");
    EXPECT_EQ(ticks(3), "psxzorvek: refusing existing OpenXR readiness path '" + path.string() + "'\n");
    EXPECT_EQ(psx_test_read_file(path), "theirs\n");
}

TEST_F(Receipt, DanglingLinkCountsAsExisting) {
    const fs::path path = dir.path() / "ready.json";
    fs::create_symlink(dir.path() / "elsewhere.json", path);
    arm(path, "12");
    EXPECT_NE(ticks(2).find("refusing existing OpenXR readiness path"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.path() / "elsewhere.json"));
}

TEST_F(Receipt, PathUnderAFileIsUnreadable) {
    const fs::path file = dir.write("plain", "x");
    const fs::path path = file / "ready.json";
    arm(path, "12");
    EXPECT_EQ(ticks(2), "psxzorvek: refusing unreadable OpenXR readiness path '" + path.string() + "'\n");
}

TEST_F(Receipt, MissingFolderIsReportedAndRetriedAfterASecond) {
    PsxFakeClock clock;
    const fs::path path = dir.path() / "no-such-folder" / "ready.json";
    arm(path, "12");
    openxr_ready_record_load_request(-1, "state_load_request_invalid");
    std::string first = ticks(1);
    clock.advance_us(999000);
    first += ticks(4);
    const std::string head = "psxzorvek: cannot publish OpenXR startup receipt '" + path.string() + "': ";
    EXPECT_EQ(first.rfind(head, 0), 0u) << first;
    EXPECT_EQ(first.find(head, 1), std::string::npos) << "one attempt before the retry time";
    fs::create_directories(path.parent_path());
    EXPECT_EQ(ticks(1), "") << "not yet retried";
    EXPECT_FALSE(fs::exists(path));
    clock.advance_us(1000);
    EXPECT_EQ(ticks(1), "");
    EXPECT_NE(psx_test_read_file(path).find("\"error\":\"state_load_request_invalid\""), std::string::npos);
}

// A session as a runtime behind the bridge reports it.
PsxOpenXrStats running_session(uint64_t submitted) {
    PsxOpenXrStats s{};
    s.compiled = s.enabled = s.initialized = s.running = s.tracking = 1;
    s.session_generation = s.submitted_session_generation = 1;
    s.submitted = submitted;
    return s;
}

TEST_F(Receipt, WithoutARuntimeTheBridgeSaysNotCompiledAndOnlyAFailureIsPublished) {
    EXPECT_EQ(psx_openxr_enable(1), 0);
    PsxOpenXrStats xr;
    psx_openxr_stats(&xr);
    ASSERT_NE(xr.stage, nullptr);
    EXPECT_STREQ(xr.stage, "not_compiled");
    const fs::path path = dir.path() / "ready.json";
    arm(path, "12");
    EXPECT_EQ(ticks(10), "");
    const auto j = nlohmann::json::parse(psx_test_read_file(path));
    EXPECT_EQ(j["ready"], 0);
    EXPECT_EQ(j["error"], "state_load_request_invalid");
    EXPECT_EQ(j["openxr"]["running"], 0);
    EXPECT_EQ(j["openxr"]["submitted"], 0);
    psx_openxr_enable(0);
}

TEST_F(Receipt, ARunningTrackedSessionThatSubmittedIsPublishedReadyOnceAndNeverRewritten) {
    const fs::path path = dir.path() / "ready.json";
    arm(path, nullptr);
    PsxOpenXrStats xr = running_session(0);
    xr.tracking = 0;
    psx_openxr_set_status_for_test(&xr);
    EXPECT_EQ(ticks(3, 1), "");
    EXPECT_FALSE(fs::exists(path)) << "not tracking";
    xr.tracking = 1;
    psx_openxr_set_status_for_test(&xr);
    EXPECT_EQ(ticks(3, 4), "");
    EXPECT_FALSE(fs::exists(path)) << "nothing submitted";
    xr = running_session(2);
    psx_openxr_set_status_for_test(&xr);
    EXPECT_EQ(ticks(1, 10), "");
    const std::string text = psx_test_read_file(path);
    const auto j = nlohmann::ordered_json::parse(text);
    EXPECT_EQ(j["ready"], 1);
    EXPECT_EQ(j["error"], "");
    EXPECT_EQ(j["frame"], 10);
    EXPECT_EQ(j["openxr"]["session_generation"], 1);
    EXPECT_EQ(j["openxr"]["submitted"], 2);
    EXPECT_EQ(j["openxr"]["running"], 1);
    EXPECT_EQ(j["openxr"]["tracking"], 1);
    // More frames, a new session: the receipt stands as written, and a removed one stays gone.
    xr = running_session(9);
    xr.session_generation = xr.submitted_session_generation = 2;
    psx_openxr_set_status_for_test(&xr);
    ticks(5, 11);
    EXPECT_EQ(psx_test_read_file(path), text);
    fs::remove(path);
    ticks(5, 16);
    EXPECT_FALSE(fs::exists(path));
}

}  // namespace
