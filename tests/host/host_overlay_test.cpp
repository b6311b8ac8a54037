// The host pause stack, the overlay and HUD draw hooks replaced while presenters call them,
// the input sink and the menu provider slot.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "host_overlay.h"

namespace {

// The pause stack, the callbacks, the sink and the provider are global state, so each test starts
// and ends with a reset.
class HostOverlay : public ::testing::Test {
protected:
    void SetUp() override { host_overlay_reset_for_test(); }
    void TearDown() override { host_overlay_reset_for_test(); }
};

TEST_F(HostOverlay, NinePushesKeepEight) {
    for (int i = 0; i < 8; i++) EXPECT_EQ(psx_host_pause_push(nullptr), 1);
    // The ninth push is refused and changes nothing: the depth stays 8 and the top is still
    // "host", the reason a null push is given.
    EXPECT_EQ(psx_host_pause_push("overlay"), 0);
    EXPECT_EQ(psx_host_pause_depth(), 8);
    EXPECT_STREQ(psx_host_pause_reason(), "host");
}

TEST_F(HostOverlay, ReasonIsTheTopAndPopOfEmptyDoesNothing) {
    EXPECT_EQ(psx_host_pause_reason(), nullptr);
    psx_host_pause_pop();
    EXPECT_EQ(psx_host_pause_depth(), 0);
    psx_host_pause_push("host");
    psx_host_pause_push("overlay");
    EXPECT_STREQ(psx_host_pause_reason(), "overlay");
    psx_host_pause_pop();
    EXPECT_STREQ(psx_host_pause_reason(), "host");
}

TEST_F(HostOverlay, RefuseProbeBlocksOnlyItsReason) {
    // A nonzero answer from the probe refuses the push, and a refused push does not count towards
    // the depth.
    psx_host_pause_set_refuse_probe([](const char *r) { return (int)(std::strcmp(r, "overlay") == 0); });
    EXPECT_EQ(psx_host_pause_push("overlay"), 0);
    EXPECT_EQ(psx_host_pause_push("rewind"), 1);
    EXPECT_EQ(psx_host_pause_depth(), 1);
}

// calls is atomic because the threaded test reads it while the presenter draws. The sizes are
// plain ints, since that test never reads them.
struct Counter {
    std::atomic<int> calls{0};
    int last_w = 0, last_h = 0;
};

void count_draw(int w, int h, void *user) {
    Counter *c = (Counter *)user;
    c->calls++;
    c->last_w = w;
    c->last_h = h;
}

// Installs count_draw while the overlay is still calling this function. If the draw held a
// non-recursive lock during the call, this would hang. It leaves last_w alone, so a size in the
// counter proves that count_draw ran.
void replace_from_inside(int, int, void *user) {
    Counter *c = (Counter *)user;
    c->calls++;
    psx_host_overlay_set_draw_cb(count_draw, user);
}

TEST_F(HostOverlay, OverlayDrawCallsTheCallbackWithItsSize) {
    Counter c;
    psx_host_overlay_draw(640, 480);
    EXPECT_EQ(psx_host_overlay_has_draw(), 0);
    psx_host_overlay_set_draw_cb(count_draw, &c);
    EXPECT_EQ(psx_host_overlay_has_draw(), 1);
    // A zero width is dropped before the callback, as is the draw made before one was set, so one
    // call is counted.
    psx_host_overlay_draw(0, 480);
    psx_host_overlay_draw(640, 480);
    EXPECT_EQ(c.calls, 1);
    EXPECT_EQ(c.last_w, 640);
    EXPECT_EQ(c.last_h, 480);
}

TEST_F(HostOverlay, ReplacingTheOverlayFromInsideItsDrawDoesNotDeadlock) {
    Counter c;
    psx_host_overlay_set_draw_cb(replace_from_inside, &c);
    psx_host_overlay_draw(320, 240);
    psx_host_overlay_draw(320, 240);
    EXPECT_EQ(c.calls, 2);
    EXPECT_EQ(c.last_w, 320) << "the second draw ran the replacement";
}

TEST_F(HostOverlay, ReplacingTheHudFromInsideItsDrawReturnsAtOnce) {
    // Starts at -1 so that an inner call that never happened is noticed. It is static because a
    // lambda passed as a plain function pointer cannot capture.
    static std::atomic<int> inner{-1};
    psx_host_set_hud_draw_cb([](int, int, void *) { inner = psx_host_set_hud_draw_cb(nullptr, nullptr); }, nullptr);
    psx_host_hud_draw(100, 100);
    // Replacing the hook from inside its own draw returns 1; the same call outside a draw returns
    // 0.
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(psx_host_set_hud_draw_cb(nullptr, nullptr), 0);
}

// A presenter thread draws continuously while the main thread replaces both callbacks.
TEST_F(HostOverlay, CallbacksReplacedWhileAnotherThreadDraws) {
    Counter a, b;
    std::atomic<bool> stop{false};
    std::thread presenter([&] {
        while (!stop) {
            psx_host_overlay_draw(64, 64);
            psx_host_hud_draw(64, 64);
        }
    });
    // Goes on past 2000 rounds until 100 draws were counted, so a presenter that starts late still
    // overlaps with the replacements.
    for (int i = 0; i < 2000 || a.calls + b.calls < 100; i++) {
        psx_host_overlay_set_draw_cb(count_draw, i % 2 ? &a : &b);
        psx_host_set_hud_draw_cb(count_draw, i % 2 ? &b : &a);
        // Leaves the overlay without a callback until the next round, so the presenter can also
        // meet an empty hook.
        if (i % 100 == 0) psx_host_overlay_set_draw_cb(nullptr, nullptr);
    }
    stop = true;
    presenter.join();
    EXPECT_GT(a.calls + b.calls, 0);
}

TEST_F(HostOverlay, InputSinkConsumesWhatItAnswers) {
    SDL_Event e{};
    e.type = SDL_EVENT_KEY_DOWN;
    EXPECT_EQ(psx_host_input_sink_dispatch(&e), 0);
    int seen = 0;
    psx_host_set_input_sink([](const SDL_Event *ev, void *user) {
        ++*(int *)user;
        return (int)(ev->type == SDL_EVENT_KEY_DOWN);
    }, &seen);
    EXPECT_EQ(psx_host_input_sink_dispatch(nullptr), 0);
    EXPECT_EQ(psx_host_input_sink_dispatch(&e), 1);
    e.type = SDL_EVENT_KEY_UP;
    EXPECT_EQ(psx_host_input_sink_dispatch(&e), 0);
    // The null event never reached the sink, and the first dispatch came before it was set. That
    // leaves the key down and the key up.
    EXPECT_EQ(seen, 2);
    psx_host_set_ui_capture(5);
    EXPECT_EQ(psx_host_ui_capture_active(), 1);
}

TEST_F(HostOverlay, ProviderOfAnotherVersionIsRefused) {
    PsxMenuProvider one{}, two{};
    one.version = 1;
    two.version = 2;
    EXPECT_EQ(psx_menu_set_provider(&one), 1);
    // A refused provider leaves the accepted one in its slot. Passing null empties the slot and
    // counts as success.
    EXPECT_EQ(psx_menu_set_provider(&two), 0);
    EXPECT_EQ(psx_menu_provider(), &one);
    EXPECT_EQ(psx_menu_set_provider(nullptr), 1);
    EXPECT_EQ(psx_menu_provider(), nullptr);
    // Serves as an address to compare; its value is never read.
    int ops;
    psx_menu_set_disc_ops(&ops);
    EXPECT_EQ(psx_menu_disc_ops(), &ops);
}

}  // namespace
