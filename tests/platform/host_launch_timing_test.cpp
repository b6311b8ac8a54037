// Launch timing scopes: nesting per thread and per ring, the ring of the newest 256 records,
// labels cut to 63 bytes, and the stage's ok mark.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host_launch_timing.h"

using namespace PSXZorvekV4;

namespace {

std::vector<HostLaunchTimingEntry> read_all(HostLaunchTimingRing &ring, uint64_t *total = nullptr,
                                             uint64_t *overwritten = nullptr) {
    std::vector<HostLaunchTimingEntry> out(kHostLaunchTimingSlots);
    out.resize(host_launch_timing_read(ring, out.data(), out.size(), total, overwritten));
    return out;
}

TEST(LaunchTiming, NestedScopesRecordTheirParentAndEndInnerFirst) {
    auto ring_owner = std::make_unique<HostLaunchTimingRing>();
    HostLaunchTimingRing &ring = *ring_owner;
    {
        HostLaunchTimingScope outer(HostLaunchStage::commit, "outer", "d", ring);
        HostLaunchTimingScope inner(HostLaunchStage::disc_hash, "inner", nullptr, ring);
    }
    std::vector<HostLaunchTimingEntry> r = read_all(ring);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_STREQ(r[0].package, "inner");
    EXPECT_EQ(r[0].seq, 1u);
    EXPECT_EQ(r[0].scope_id, 2u);
    EXPECT_EQ(r[0].parent_id, 1u);
    EXPECT_EQ(r[0].stage, (uint32_t)HostLaunchStage::disc_hash);
    EXPECT_STREQ(r[0].feature, "");
    EXPECT_EQ(r[1].scope_id, 1u);
    EXPECT_EQ(r[1].parent_id, 0u);
    EXPECT_STREQ(r[1].feature, "d");
    EXPECT_GE(r[1].duration_us, r[0].duration_us);
}

TEST(LaunchTiming, AScopeOnAnotherThreadHasNoParent) {
    auto ring_owner = std::make_unique<HostLaunchTimingRing>();
    HostLaunchTimingRing &ring = *ring_owner;
    HostLaunchTimingScope outer(HostLaunchStage::commit, "main", nullptr, ring);
    std::thread([&ring] { HostLaunchTimingScope s(HostLaunchStage::overlay_worker, "worker", nullptr, ring); }).join();
    std::vector<HostLaunchTimingEntry> r = read_all(ring);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].parent_id, 0u);
}

TEST(LaunchTiming, OtherRingIsNoParent) {
    auto a_owner = std::make_unique<HostLaunchTimingRing>(), b_owner = std::make_unique<HostLaunchTimingRing>();
    HostLaunchTimingRing &a = *a_owner, &b = *b_owner;
    HostLaunchTimingScope outer(HostLaunchStage::commit, "a", nullptr, a);
    { HostLaunchTimingScope inner(HostLaunchStage::commit, "b", nullptr, b); }
    EXPECT_EQ(read_all(b)[0].parent_id, 0u);
}

TEST(LaunchTiming, RingKeepsTheNewest256) {
    auto ring_owner = std::make_unique<HostLaunchTimingRing>();
    HostLaunchTimingRing &ring = *ring_owner;
    for (int i = 0; i < 300; i++) HostLaunchTimingScope s(HostLaunchStage::plugin_callback, "x", nullptr, ring);
    uint64_t total = 0, over = 0;
    std::vector<HostLaunchTimingEntry> r = read_all(ring, &total, &over);
    EXPECT_EQ(total, 300u);
    EXPECT_EQ(over, 44u);
    ASSERT_EQ(r.size(), 256u);
    EXPECT_EQ(r.front().seq, 45u);
    EXPECT_EQ(r.back().seq, 300u);
}

// The process ring through the flat snapshot: the 257th entry overwrites the oldest slot, and a
// capacity larger than what was written returns what there is.
TEST(LaunchTiming, SnapshotOfTheProcessRing) {
    uint64_t before = 0;
    EXPECT_EQ(host_launch_timing_snapshot(nullptr, 10, &before, nullptr), 0u);
    for (int i = 0; i < 3; i++) HostLaunchTimingScope s(HostLaunchStage::resolve, "few", nullptr);
    std::vector<HostLaunchTimingEntry> few(10);
    const uint32_t got = host_launch_timing_snapshot(few.data(), 10, nullptr, nullptr);
    EXPECT_EQ(got, (uint32_t)std::min<uint64_t>(before + 3, 10));
    EXPECT_STREQ(few[got - 1].package, "few");
    EXPECT_EQ(host_launch_timing_snapshot(few.data(), 0, nullptr, nullptr), 0u);

    uint64_t total = 0, overwritten = 0;
    host_launch_timing_snapshot(nullptr, 0, &total, nullptr);
    for (uint64_t i = total; i < 257; i++) HostLaunchTimingScope s(HostLaunchStage::plugin_callback, "fill", nullptr);
    std::vector<HostLaunchTimingEntry> all(300);
    all.resize(host_launch_timing_snapshot(all.data(), 300, &total, &overwritten));
    ASSERT_EQ(all.size(), 256u);
    EXPECT_GE(total, 257u);
    EXPECT_EQ(overwritten, total - 256);
    EXPECT_EQ(all.front().seq, total - 255);
    EXPECT_EQ(all.back().seq, total);
}

TEST(LaunchTiming, LongLabelIsCutAndFlagged) {
    auto ring_owner = std::make_unique<HostLaunchTimingRing>();
    HostLaunchTimingRing &ring = *ring_owner;
    const std::string label(64, 'L');
    { HostLaunchTimingScope s(HostLaunchStage::resolve, label.c_str(), "short", ring); }
    HostLaunchTimingEntry r = read_all(ring)[0];
    EXPECT_EQ(std::string(r.package), label.substr(0, 63));
    EXPECT_EQ(r.labels_truncated, 1u);
}

TEST(LaunchTiming, WorkThatThrowsIsStillRecorded) {
    auto ring_owner = std::make_unique<HostLaunchTimingRing>();
    HostLaunchTimingRing &ring = *ring_owner;
    try {
        HostLaunchTimingScope s(HostLaunchStage::save_state, "throws", nullptr, ring);
        throw std::runtime_error("x");
    } catch (const std::runtime_error &) {
    }
    ASSERT_EQ(read_all(ring).size(), 1u);
    EXPECT_EQ(read_all(ring)[0].ok, 0u);
    EXPECT_STREQ(host_launch_timing_stage_name((uint32_t)HostLaunchStage::save_state), "save_state");
    EXPECT_STREQ(host_launch_timing_stage_name(16), "unknown");
    EXPECT_STREQ(host_launch_timing_stage_name(15), "provider_netplay_commit");
    EXPECT_STREQ(host_launch_timing_stage_name(0), "provider_commit");
}

TEST(LaunchTiming, OnlyAStageItsOwnerMarkedIsOk) {
    auto ring_owner = std::make_unique<HostLaunchTimingRing>();
    HostLaunchTimingRing &ring = *ring_owner;
    {
        HostLaunchTimingScope s(HostLaunchStage::media_provider, "pkg", "feat", ring);
        s.set_ok(true);
    }
    {
        HostLaunchTimingScope s(HostLaunchStage::media_provider, "pkg", "other", ring);
        s.set_ok(true);
        s.set_ok(false);
    }
    { HostLaunchTimingScope s(HostLaunchStage::media_provider, "pkg", "unmarked", ring); }
    std::vector<HostLaunchTimingEntry> r = read_all(ring);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].ok, 1u);
    EXPECT_EQ(r[1].ok, 0u);
    EXPECT_EQ(r[2].ok, 0u);
}

}  // namespace
