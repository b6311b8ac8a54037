// Launch timing scopes: nesting per thread and per ring, the ring of the newest 256 records,
// labels cut to 63 bytes, and the stage's ok mark.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host_launch_timing.h"

using namespace PSXZorvekV4;

namespace {

std::vector<HostLaunchTimingRecord> read_all(HostLaunchTimingRing &ring, uint64_t *total = nullptr,
                                             uint64_t *overwritten = nullptr) {
    std::vector<HostLaunchTimingRecord> out(kHostLaunchTimingSlots);
    out.resize(host_launch_timing_read(ring, out.data(), out.size(), total, overwritten));
    return out;
}

TEST(LaunchTiming, NestedScopesRecordTheirParentAndEndInnerFirst) {
    auto ring_owner = std::make_unique<HostLaunchTimingRing>();
    HostLaunchTimingRing &ring = *ring_owner;
    {
        HostLaunchTimingScope outer(commit, "outer", "d", ring);
        HostLaunchTimingScope inner(disc_hash, "inner", nullptr, ring);
    }
    std::vector<HostLaunchTimingRecord> r = read_all(ring);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_STREQ(r[0].label, "inner");
    EXPECT_EQ(r[0].sequence, 1u);
    EXPECT_EQ(r[0].id, 2u);
    EXPECT_EQ(r[0].parent, 1u);
    EXPECT_EQ(r[0].stage, (uint32_t)disc_hash);
    EXPECT_STREQ(r[0].detail, "");
    EXPECT_EQ(r[1].id, 1u);
    EXPECT_EQ(r[1].parent, 0u);
    EXPECT_STREQ(r[1].detail, "d");
    EXPECT_GE(r[1].duration, r[0].duration);
}

TEST(LaunchTiming, AScopeOnAnotherThreadHasNoParent) {
    auto ring_owner = std::make_unique<HostLaunchTimingRing>();
    HostLaunchTimingRing &ring = *ring_owner;
    HostLaunchTimingScope outer(commit, "main", nullptr, ring);
    std::thread([&ring] { HostLaunchTimingScope s(overlay_worker, "worker", nullptr, ring); }).join();
    std::vector<HostLaunchTimingRecord> r = read_all(ring);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].parent, 0u);
}

TEST(LaunchTiming, OtherRingIsNoParent) {
    auto a_owner = std::make_unique<HostLaunchTimingRing>(), b_owner = std::make_unique<HostLaunchTimingRing>();
    HostLaunchTimingRing &a = *a_owner, &b = *b_owner;
    HostLaunchTimingScope outer(commit, "a", nullptr, a);
    { HostLaunchTimingScope inner(commit, "b", nullptr, b); }
    EXPECT_EQ(read_all(b)[0].parent, 0u);
}

TEST(LaunchTiming, RingKeepsTheNewest256) {
    auto ring_owner = std::make_unique<HostLaunchTimingRing>();
    HostLaunchTimingRing &ring = *ring_owner;
    for (int i = 0; i < 300; i++) HostLaunchTimingScope s(plugin_callback, "x", nullptr, ring);
    uint64_t total = 0, over = 0;
    std::vector<HostLaunchTimingRecord> r = read_all(ring, &total, &over);
    EXPECT_EQ(total, 300u);
    EXPECT_EQ(over, 44u);
    ASSERT_EQ(r.size(), 256u);
    EXPECT_EQ(r.front().sequence, 45u);
    EXPECT_EQ(r.back().sequence, 300u);
}

TEST(LaunchTiming, LongLabelIsCutAndFlagged) {
    auto ring_owner = std::make_unique<HostLaunchTimingRing>();
    HostLaunchTimingRing &ring = *ring_owner;
    const std::string label(70, 'L');
    { HostLaunchTimingScope s(resolve, label.c_str(), "short", ring); }
    HostLaunchTimingRecord r = read_all(ring)[0];
    EXPECT_EQ(std::string(r.label), label.substr(0, 63));
    EXPECT_EQ(r.flags & 1u, 1u);
}

TEST(LaunchTiming, WorkThatThrowsIsStillRecorded) {
    auto ring_owner = std::make_unique<HostLaunchTimingRing>();
    HostLaunchTimingRing &ring = *ring_owner;
    try {
        HostLaunchTimingScope s(save_state, "throws", nullptr, ring);
        throw std::runtime_error("x");
    } catch (const std::runtime_error &) {
    }
    ASSERT_EQ(read_all(ring).size(), 1u);
    EXPECT_EQ(read_all(ring)[0].ok, 0u);
    EXPECT_STREQ(host_launch_stage_name(save_state), "save_state");
    EXPECT_STREQ(host_launch_stage_name(16), "unknown");
}

TEST(LaunchTiming, OnlyAStageItsOwnerMarkedIsOk) {
    auto ring_owner = std::make_unique<HostLaunchTimingRing>();
    HostLaunchTimingRing &ring = *ring_owner;
    {
        HostLaunchTimingScope s(media_provider, "pkg", "feat", ring);
        s.set_ok(true);
    }
    {
        HostLaunchTimingScope s(media_provider, "pkg", "other", ring);
        s.set_ok(true);
        s.set_ok(false);
    }
    { HostLaunchTimingScope s(media_provider, "pkg", "unmarked", ring); }
    std::vector<HostLaunchTimingRecord> r = read_all(ring);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].ok, 1u);
    EXPECT_EQ(r[1].ok, 0u);
    EXPECT_EQ(r[2].ok, 0u);
}

}  // namespace
