// A fake client of the render thread: a context that fails the test when two threads hold it,
// and an exec that records each command's type, flags, seq and payload address.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "render_thread.h"

// Stands in for the client of the render thread and tracks the context as one atomic thread id,
// the default id meaning that no thread holds it. config() passes exec, context and this object to
// rt_start, so the object has to outlive the render thread. The starting thread must be stored in
// holder first, because the hand-over is checked as a release by the holder.
struct FakeClient {
    std::atomic<std::thread::id> holder{};
    std::atomic<int> makes_on_render{0}, releases_on_render{0};
    std::atomic<uint64_t> executed{0};
    std::mutex seen_lock;
    struct Seen {
        uint16_t type;
        int16_t flags;
        uint32_t seq, payload_bytes;
        const void *header;
    };
    std::vector<Seen> seen;
    // False keeps exec from growing seen, which matters for long runs and for counting
    // allocations.
    bool record = true;
    void (*on_exec)(FakeClient *, const RtCmdHeader *, const void *) = nullptr;

    static void context(void *user, int make_current) {
        auto *c = (FakeClient *)user;
        const std::thread::id none{}, me = std::this_thread::get_id();
        if (make_current) {
            std::thread::id expected = none;
            EXPECT_TRUE(c->holder.compare_exchange_strong(expected, me)) << "the context has two holders";
            if (rt_on_render_thread()) c->makes_on_render++;
        } else {
            std::thread::id expected = me;
            EXPECT_TRUE(c->holder.compare_exchange_strong(expected, none)) << "released by a thread not holding it";
            if (rt_on_render_thread()) c->releases_on_render++;
        }
    }
    static void exec(void *user, const RtCmdHeader *h, const void *payload) {
        auto *c = (FakeClient *)user;
        EXPECT_TRUE(rt_on_render_thread());
        EXPECT_EQ(c->holder.load(), std::this_thread::get_id()) << "executed without the context";
        // The payload begins straight after the 16-byte header, which lets tests step back from
        // payload to header.
        EXPECT_EQ((const uint8_t *)payload, (const uint8_t *)h + 16);
        if (c->record) {
            std::lock_guard<std::mutex> g(c->seen_lock);
            c->seen.push_back(Seen{h->type, h->flags, h->seq, h->payload_bytes, h});
        }
        if (c->on_exec) c->on_exec(c, h, payload);
        // Raised after on_exec returns, so a counted command has finished its hook.
        c->executed++;
    }
    RtConfig config(uint64_t ring_bytes = 1u << 20, int ahead = 2) {
        return RtConfig{ring_bytes, ahead, exec, context, this, nullptr};
    }
};
