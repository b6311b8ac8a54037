// The local mouse policy against fake host callbacks and nanosecond times: when a click
// captures, how captures end or are suspended, which events reach the mod's sink, the stick.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "local_mouse_policy.h"

namespace {

using psx::LocalMouseHost;
using psx::LocalMousePolicy;
using psx::MouseControl;

constexpr uint64_t kMs = 1000000;

struct Recorder {
    static inline std::vector<VAVUveMouseEvent> events;
    static inline std::vector<bool> captures;
    static inline std::vector<MouseControl> suppressed;
    static inline std::vector<std::string> notices;
    static inline bool capture_ok = true;
    static inline int gate_answer = 1;
    static inline VAVUveMouseStick stick = {16, 1, 200, 10};
    static void clear() {
        events.clear();
        captures.clear();
        suppressed.clear();
        notices.clear();
        capture_ok = true;
        gate_answer = 1;
        stick = {16, 1, 200, 10};
    }
    static std::vector<uint32_t> types() {
        std::vector<uint32_t> t;
        for (const VAVUveMouseEvent &e : events) t.push_back(e.type);
        return t;
    }
};

int gate(uint32_t) { return Recorder::gate_answer; }
void sink(const VAVUveMouseEvent *e) { Recorder::events.push_back(*e); }
void sampler(uint64_t, VAVUveMouseStick *s) { *s = Recorder::stick; }
bool capture(void *, bool on) {
    Recorder::captures.push_back(on);
    return !on || Recorder::capture_ok;
}
void suppress(void *, MouseControl c) { Recorder::suppressed.push_back(c); }
void notice(void *, const char *text) { Recorder::notices.push_back(text); }

LocalMouseHost playing() {
    LocalMouseHost h;
    h.live = h.focused = h.pad_valid = h.pad_analog = 1;
    return h;
}

class MousePolicy : public ::testing::Test {
protected:
    void SetUp() override {
        Recorder::clear();
        p.capture = capture;
        p.suppress = suppress;
        p.notice = notice;
    }
    void install(uint32_t mode = 1) {
        const VAVUveMousePolicy rec = {32, mode, gate, sink, sampler};
        ASSERT_TRUE(p.install(&rec));
        Recorder::clear();
    }
    // An update at now, then a left click at now (consumed when it captured).
    bool click(uint64_t now, const LocalMouseHost &h = playing()) {
        p.update(now, h);
        return p.control(now, now, psx::MOUSE_CONTROL_LEFT, true, false);
    }
    LocalMousePolicy p;
};

struct InstallCase {
    const char *name;
    VAVUveMousePolicy rec;
    bool null_record, ok;
};

class MousePolicyInstall : public MousePolicy, public ::testing::WithParamInterface<InstallCase> {};

TEST_P(MousePolicyInstall, NeedsAWholeRecord) {
    const InstallCase &c = GetParam();
    EXPECT_EQ(p.install(c.null_record ? nullptr : &c.rec), c.ok);
    EXPECT_EQ(p.installed(), c.ok);
    EXPECT_EQ(Recorder::types(), c.ok ? std::vector<uint32_t>{0} : std::vector<uint32_t>{});
    if (c.ok) {
        EXPECT_FALSE(p.install(&c.rec));   // only one policy
    }
}

INSTANTIATE_TEST_SUITE_P(Records, MousePolicyInstall, ::testing::Values(
    InstallCase{"whole", {32, 2, gate, sink, sampler}, false, true},
    InstallCase{"null", {}, true, false},
    InstallCase{"size_31", {31, 0, gate, sink, sampler}, false, false},
    InstallCase{"mode_3", {32, 3, gate, sink, sampler}, false, false},
    InstallCase{"no_gate", {32, 0, nullptr, sink, sampler}, false, false},
    InstallCase{"no_sink", {32, 0, gate, nullptr, sampler}, false, false},
    InstallCase{"no_sampler", {32, 0, gate, sink, nullptr}, false, false}),
    [](const auto &i) { return std::string(i.param.name); });

struct ClickCase {
    const char *name;
    LocalMouseHost host;
    int gate;
    bool captures;
};

LocalMouseHost with(void (*change)(LocalMouseHost &)) {
    LocalMouseHost h = playing();
    change(h);
    return h;
}

class MousePolicyClick : public MousePolicy, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(MousePolicyClick, CapturesOnlyWhenAllowed) {
    const ClickCase &c = GetParam();
    install();
    Recorder::gate_answer = c.gate;
    EXPECT_EQ(click(1000 * kMs, c.host), c.captures);
    EXPECT_EQ(p.captured(), c.captures);
    if (c.captures) {
        EXPECT_EQ(Recorder::captures, std::vector<bool>{true});
        EXPECT_EQ(Recorder::suppressed, std::vector<MouseControl>{psx::MOUSE_CONTROL_LEFT});
        ASSERT_FALSE(Recorder::events.empty());
        EXPECT_EQ(Recorder::events.back().type, 1u);
        EXPECT_EQ(Recorder::events.back().time_ns, 1000 * kMs);
    } else {
        EXPECT_TRUE(Recorder::captures.empty());   // the click reaches the game's binds
        EXPECT_TRUE(Recorder::suppressed.empty());
        EXPECT_EQ(Recorder::types(), std::vector<uint32_t>{0});   // not allowed: the update resets
    }
}

INSTANTIATE_TEST_SUITE_P(Facts, MousePolicyClick, ::testing::Values(
    ClickCase{"playing", playing(), 1, true},
    ClickCase{"digital_pad", with([](LocalMouseHost &h) { h.pad_analog = 0; }), 1, false},
    ClickCase{"right_stick_moved", with([](LocalMouseHost &h) { h.right_stick_active = 1; }), 1, false},
    ClickCase{"start_held", with([](LocalMouseHost &h) { h.start_held = 1; }), 1, false},
    ClickCase{"gate_says_no", playing(), 0, false},
    ClickCase{"unfocused", with([](LocalMouseHost &h) { h.focused = 0; }), 1, false},
    ClickCase{"menu_open", with([](LocalMouseHost &h) { h.live = 0; }), 1, false},
    ClickCase{"no_pad_frame", with([](LocalMouseHost &h) { h.pad_valid = 0; }), 1, false}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(MousePolicy, ReleaseEndsTheCaptureUnlessPersistent) {
    install();
    click(1000 * kMs);
    EXPECT_TRUE(p.control(1010 * kMs, 1010 * kMs, psx::MOUSE_CONTROL_LEFT, false, false));   // the release is consumed
    EXPECT_FALSE(p.captured());
    EXPECT_EQ(Recorder::captures, (std::vector<bool>{true, false}));

    ASSERT_TRUE(p.persistent_capture(true));
    click(1100 * kMs);
    EXPECT_TRUE(p.control(1110 * kMs, 1110 * kMs, psx::MOUSE_CONTROL_LEFT, false, false));
    EXPECT_TRUE(p.captured());
    Recorder::suppressed.clear();
    EXPECT_TRUE(p.control(1120 * kMs, 1120 * kMs, psx::MOUSE_CONTROL_ESCAPE, true, false));
    EXPECT_FALSE(p.captured());
    EXPECT_EQ(Recorder::suppressed, std::vector<MouseControl>{psx::MOUSE_CONTROL_ESCAPE});
    EXPECT_FALSE(p.control(1130 * kMs, 1130 * kMs, psx::MOUSE_CONTROL_ESCAPE, true, false));   // not captured: the game's
}

TEST_F(MousePolicy, MotionReachesTheSinkAndStaleOrWildMotionDrops) {
    install();
    click(1000 * kMs);
    p.motion(1005 * kMs, 1006 * kMs, 3.5, -2);
    ASSERT_EQ(Recorder::events.back().type, 2u);
    EXPECT_EQ(Recorder::events.back().x, 3.5);
    EXPECT_EQ(Recorder::events.back().y, -2);
    p.motion(1006 * kMs, 1006 * kMs, 0, 0);   // no movement: no event
    EXPECT_EQ(Recorder::events.back().type, 2u);
    p.motion(1000 * kMs, 1300 * kMs, 1, 1);   // 300 ms old
    EXPECT_FALSE(p.captured());
    EXPECT_EQ(Recorder::events.back().type, 0u);
    click(2000 * kMs);
    p.motion(2001 * kMs, 2001 * kMs, 2e9, 0);
    EXPECT_FALSE(p.captured());
}

struct StickCase {
    const char *name;
    VAVUveMouseStick stick;
    uint8_t want_rx, want_ry;
    bool keeps_capture;
};

class MousePolicyStick : public MousePolicy, public ::testing::WithParamInterface<StickCase> {};

TEST_P(MousePolicyStick, SampledRecordsAreChecked) {
    const StickCase &c = GetParam();
    install();
    click(1000 * kMs);
    Recorder::stick = c.stick;
    uint8_t rx = 0x80, ry = 0x80;
    p.sample(1001 * kMs, rx, ry);
    EXPECT_EQ(rx, c.want_rx);
    EXPECT_EQ(ry, c.want_ry);
    EXPECT_EQ(p.captured(), c.keeps_capture);
}

INSTANTIATE_TEST_SUITE_P(Records, MousePolicyStick, ::testing::Values(
    StickCase{"active", {16, 1, 200, 10}, 200, 10, true},
    StickCase{"inactive_leaves_the_stick", {16, 0, 200, 10}, 0x80, 0x80, true},
    StickCase{"size_8", {8, 1, 200, 10}, 0x80, 0x80, false},
    StickCase{"x_300", {16, 1, 300, 10}, 0x80, 0x80, false},
    StickCase{"active_2", {16, 2, 1, 1}, 0x80, 0x80, false}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(MousePolicy, HoldOverSuspendsOnStartAndResumesWithoutAClick) {
    install();
    p.persistent_capture(true);
    p.capture_across_transitions(true);
    click(1000 * kMs);
    Recorder::events.clear();
    LocalMouseHost start = playing();
    start.start_held = 1;
    p.update(1016 * kMs, start);
    p.update(1032 * kMs, start);
    EXPECT_TRUE(p.captured());
    EXPECT_TRUE(p.suspended());
    EXPECT_EQ(Recorder::types(), std::vector<uint32_t>{0});   // one reset for the suspension
    p.update(1048 * kMs, playing());
    EXPECT_FALSE(p.suspended());
    p.motion(1050 * kMs, 1050 * kMs, 1, 0);
    EXPECT_EQ(Recorder::events.back().type, 2u);
    LocalMouseHost menu = playing();
    menu.live = 0;
    p.update(1064 * kMs, menu);   // a menu drops the capture
    EXPECT_FALSE(p.captured());
    EXPECT_EQ(Recorder::captures.back(), false);
}

TEST_F(MousePolicy, BoundHoldControlIsNoticedOnceAndBlocksHoldEvents) {
    install(1);
    click(1000 * kMs);
    LocalMouseHost bound = playing();
    bound.hold_key_bound = 1;
    p.update(1016 * kMs, bound);
    p.update(1032 * kMs, bound);
    EXPECT_EQ(Recorder::notices, std::vector<std::string>{"Mouse hold disabled: control is bound to P1"});
    Recorder::events.clear();
    EXPECT_FALSE(p.control(1040 * kMs, 1040 * kMs, psx::MOUSE_CONTROL_RIGHT, true, false));
    EXPECT_TRUE(Recorder::events.empty());
    p.control(1041 * kMs, 1041 * kMs, psx::MOUSE_CONTROL_RIGHT, false, false);
    p.update(1048 * kMs, playing());   // unbound: holds reach the mod again
    p.control(1050 * kMs, 1050 * kMs, psx::MOUSE_CONTROL_RIGHT, true, false);
    p.control(1060 * kMs, 1060 * kMs, psx::MOUSE_CONTROL_RIGHT, false, false);
    EXPECT_EQ(Recorder::types(), (std::vector<uint32_t>{3, 4}));
}

TEST_F(MousePolicy, RefusedCaptureFallsBackWithOneNotice) {
    install();
    Recorder::capture_ok = false;
    EXPECT_TRUE(click(1000 * kMs));
    EXPECT_FALSE(p.captured());
    p.control(1001 * kMs, 1001 * kMs, psx::MOUSE_CONTROL_LEFT, false, false);
    click(1100 * kMs);
    EXPECT_EQ(Recorder::notices, std::vector<std::string>{"Mouse capture failed; native controls remain active"});
}

TEST_F(MousePolicy, MissedLeftReleaseIsTakenFromTheHostState) {
    install();
    click(1000 * kMs);
    p.sync_left(1016 * kMs, true);
    EXPECT_TRUE(p.captured());
    p.sync_left(1032 * kMs, false);
    EXPECT_FALSE(p.captured());
}

TEST_F(MousePolicy, ClearForgetsThePolicy) {
    install();
    click(1000 * kMs);
    p.clear();
    EXPECT_FALSE(p.installed());
    EXPECT_EQ(Recorder::captures.back(), false);
    EXPECT_FALSE(p.persistent_capture(true));
}

}  // namespace
