// The autocapture on fake frames, clock, counters and provider, with real snapshots written into
// a private store: when it samples, what pressure takes a snapshot, a CD-ROM load, futile
// captures and their back-off, failed writes and their retries, and the gate names.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "capture_test_util.h"
#include "debug_server_commands.h"
#include "debug_server_reply.h"
#include "overlay_autocapture.h"
#include "overlay_capture.h"
#include "psx_test_tempdir.h"

namespace {

// The whole world the autocapture sees. Time, frames and counters move only when a scenario
// changes a field, so each threshold can be hit exactly. The write thread is the one part that
// runs in real time.
struct Fake {
    uint64_t frame, ms, dispatches, instructions;
    int cd, busy, accept, registered, requests;
};
Fake s_fake;

int fake_configured() { return 1; }
// Counts each request, refused ones too, so a scenario can tell "not asked" from "asked and turned
// down".
int fake_request() {
    s_fake.requests++;
    return s_fake.accept;
}
int fake_busy() { return s_fake.busy; }
void fake_poll() {}
const OverlayCodeProvider kFake = {"fake", fake_configured, fake_request, fake_busy, fake_poll};

// The entries are positional and must keep the order of the struct's fields. The lambdas capture
// nothing, so what they return has to live in the global s_fake.
const OverlayAutocaptureSources kSources = {
    [] { return s_fake.frame; },        [] { return s_fake.ms; },
    [] { return s_fake.dispatches; },   [] { return s_fake.instructions; },
    [] { return s_fake.cd; },           []() -> const OverlayCodeProvider * { return &kFake; },
    [] { return s_fake.registered; },
};

// 0 means no write, 1 a write still running, 2 a finished write whose thread the next tick joins.
// Starting from -1 keeps an output that was never set from looking like 0.
int write_state() {
    int w = -1;
    overlay_autocapture_get_gates(nullptr, &w, nullptr, nullptr, nullptr, nullptr);
    return w;
}

uint32_t job_attempts() {
    uint32_t a = 0;
    overlay_autocapture_get_gates(nullptr, nullptr, nullptr, &a, nullptr, nullptr);
    return a;
}

std::string gate() { return overlay_autocapture_gate_name(); }

uint32_t backoff() {
    uint32_t b = 0;
    overlay_autocapture_get_futility(&b, nullptr);
    return b;
}

uint32_t futile() {
    uint32_t f = 0;
    overlay_autocapture_get_futility(nullptr, &f);
    return f;
}

uint32_t triggers() {
    uint32_t t = 0;
    overlay_autocapture_get_status(nullptr, &t, nullptr);
    return t;
}

// Sets up the autocapture for one scenario and takes it down again. The state behind it is global,
// as is s_fake, so only one object may exist at a time.
class Autocapture {
public:
    explicit Autocapture(bool failing_store = false) {
        overlay_autocapture_reset_for_test();
        cap_start(&m_cpu, m_dir, true);
        if (failing_store) {
            // "file" is a regular file, so a store path below it cannot be opened and writes fail
            // until heal_store() points elsewhere.
            m_dir.write("file", "not a folder");
            overlay_capture_set_path((m_dir.path() / "file" / "overlay_captures.json").c_str());
        }
        const uint32_t word = 0x03E00008;
        overlay_capture_on_dma(0x100000, 4, &word);   // the game loaded something: capture is active
        // In field order: frame 1000, 100000 ms, both counters 0, no CD-ROM load, provider idle
        // and accepting, 5 functions registered, no requests yet. It also wipes what the previous
        // scenario left, and must come before the first tick reads it.
        s_fake = Fake{1000, 100000, 0, 0, 0, 0, 1, 5, 0};
        overlay_autocapture_set_sources_for_test(&kSources);
        overlay_autocapture_set_enabled(1);
        tick();   // the first sample, without pressure
    }
    ~Autocapture() {
        // The order matters: the autocapture stops first, then the writer is waited for. m_dir is
        // destroyed only after this body, so the folder is still there while a last snapshot is
        // written.
        overlay_autocapture_shutdown();
        overlay_capture_wait_pending();
        overlay_autocapture_reset_for_test();
        overlay_autocapture_set_sources_for_test(nullptr);
        overlay_capture_reset_for_test();
    }
    void tick() { overlay_autocapture_tick(); }
    // One frame later (and ms later), then a tick.
    void frame(uint64_t ms = 16) {
        s_fake.frame++;
        s_fake.ms += ms;
        tick();
    }
    // Enough new work for a snapshot at the next sample.
    void pressure() { s_fake.dispatches += 200; }
    // To the next sample (120 frames), with pressure: true when it started a write.
    bool sample_with_pressure() {
        pressure();
        s_fake.frame += 120;
        tick();
        return write_state() != 0;
    }
    // Waits for the write thread, then the tick that joins it.
    void finish_write() {
        for (int i = 0; i < 10000 && write_state() == 1; i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(write_state(), 2);
        tick();
        EXPECT_EQ(gate(), "write-join");
    }
    // A snapshot taken, written and handed to the provider.
    void capture_and_request() {
        ASSERT_TRUE(sample_with_pressure());
        finish_write();
    }
    // The store becomes writable again; returns its path.
    std::filesystem::path heal_store() {
        EXPECT_EQ(overlay_capture_set_path(cap_store(m_dir).c_str()), 1);
        return cap_store(m_dir);
    }

private:
    CPUState m_cpu{};
    PsxTempDir m_dir;
};

struct Scenario {
    const char *name;
    std::function<void(Autocapture &)> run;
};

const Scenario kScenarios[] = {
    {"130 frames in 1500 ms: a sample at the 120th",
     [](Autocapture &a) {
         int sampled_at = 0;
         for (int f = 1; f <= 130 && !sampled_at; f++) {
             // Integer division gives 11 ms a frame, so frame 120 comes at 1320 ms. That is short
             // of 2000 ms, so the frame count alone brings the sample.
             a.frame(1500 / 130);
             if (gate() == "none") sampled_at = f;
             else EXPECT_EQ(gate(), "interval");
         }
         EXPECT_EQ(sampled_at, 120);
     }},
    {"10 frames in 2100 ms: a sample at the 2000 ms mark",
     [](Autocapture &a) {
         uint64_t start = s_fake.ms, sampled_ms = 0;
         for (int f = 1; f <= 10 && !sampled_ms; f++) {
             // Nine frames make 1890 ms and the tenth 2100 ms. Ten frames are far from 120, so
             // here the clock alone brings the sample.
             a.frame(210);
             if (gate() == "none") sampled_ms = s_fake.ms - start;
         }
         EXPECT_EQ(sampled_ms, 2100u) << "the first tick at or past 2000 ms";
     }},
    {"128 dispatches are pressure",
     [](Autocapture &a) {
         s_fake.dispatches += 128;
         s_fake.frame += 120;
         a.tick();
         EXPECT_NE(write_state(), 0);
     }},
    {"127 dispatches and 99999 instructions are not",
     [](Autocapture &a) {
         // Both counters stay one below their limits, and they are not added up: a sample is
         // taken, gate "none", but no write starts. The pressure in the status is the dispatch
         // growth alone.
         s_fake.dispatches += 127;
         s_fake.instructions += 99999;
         s_fake.frame += 120;
         a.tick();
         EXPECT_EQ(gate(), "none");
         EXPECT_EQ(write_state(), 0);
         uint64_t pressure = 0;
         overlay_autocapture_get_status(nullptr, nullptr, &pressure);
         EXPECT_EQ(pressure, 127u);
         EXPECT_EQ(overlay_autocapture_last_insns_delta(), 99999u);
     }},
    {"127 dispatches and 100000 instructions are",
     [](Autocapture &a) {
         s_fake.dispatches += 127;
         // One counter at its limit is enough; the dispatches are still one short.
         s_fake.instructions += 100000;
         s_fake.frame += 120;
         a.tick();
         EXPECT_NE(write_state(), 0);
     }},
    {"counters that started again at a boot count from 0, not as a huge growth",
     [](Autocapture &a) {
         // Growth of 5000 starts a write, which has to end before the shutdown. The counter then
         // reads 100, lower than before, and an unsigned 100 - 5000 would wrap to a huge value and
         // trigger a snapshot. The expected growth is 100, below 128.
         s_fake.dispatches = 5000;
         s_fake.frame += 120;
         a.tick();
         while (write_state() == 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
         overlay_autocapture_shutdown();
         s_fake.dispatches = 100;   // a reset machine
         s_fake.frame += 120;
         a.tick();
         uint64_t pressure = 0;
         overlay_autocapture_get_status(nullptr, nullptr, &pressure);
         EXPECT_EQ(pressure, 100u);
         EXPECT_EQ(write_state(), 0);
     }},
    {"no snapshot during a CD-ROM load; the counters still advance",
     [](Autocapture &a) {
         s_fake.cd = 1;
         // The sample still measures its growth of 200 during the load. Without that, the next
         // sample would report the work done during the load as new.
         EXPECT_FALSE(a.sample_with_pressure());
         uint64_t pressure = 0;
         overlay_autocapture_get_status(nullptr, nullptr, &pressure);
         EXPECT_EQ(pressure, 200u);
         s_fake.cd = 0;
         EXPECT_TRUE(a.sample_with_pressure()) << "the load is over";
     }},
    {"no snapshot while the provider is busy",
     [](Autocapture &a) {
         s_fake.busy = 1;
         EXPECT_FALSE(a.sample_with_pressure());
     }},
    {"a futile capture doubles the back-off; the next waits 600 frames",
     [](Autocapture &a) {
         a.capture_and_request();
         EXPECT_EQ(triggers(), 1u);
         EXPECT_EQ(s_fake.requests, 1);
         s_fake.frame += 300;   // past the spacing
         // Same snapshot content, and still 5 functions registered: asking again could bring
         // nothing, so the provider is left alone and the back-off goes from 1 to 2.
         a.capture_and_request();
         EXPECT_EQ(futile(), 1u) << "the same capture, nothing new registered";
         EXPECT_EQ(backoff(), 2u);
         EXPECT_EQ(s_fake.requests, 1) << "not asked again";
         // finish_write() ticks without moving the frame, so this is the frame of the futile
         // snapshot as well as the one where it was judged.
         const uint64_t from = s_fake.frame;
         // 480 is chosen so that the next sample, 120 frames later, falls exactly on 600. A sample
         // at 599 would push the next one to 719. The clock stands still, so the limit in ms plays
         // no part.
         s_fake.frame = from + 480;   // a sample falls due; 599 frames and 9999 ms are too early
         a.pressure();
         a.tick();
         EXPECT_EQ(write_state(), 0);
         s_fake.frame = from + 600;
         a.pressure();
         a.tick();
         EXPECT_NE(write_state(), 0) << "600 frames after the futile capture";
     }},
    {"a futile capture's wait also ends after 10000 ms",
     [](Autocapture &a) {
         a.capture_and_request();
         s_fake.frame += 300;
         a.capture_and_request();
         ASSERT_EQ(futile(), 1u);
         const uint64_t from_ms = s_fake.ms;
         s_fake.ms = from_ms + 9999;
         // This sample comes 120 frames after the futile capture and the next one 240, both well
         // short of 600, so only the clock can end the wait.
         EXPECT_FALSE(a.sample_with_pressure());
         s_fake.ms = from_ms + 10000;
         EXPECT_TRUE(a.sample_with_pressure());
     }},
    {"a new compiled function makes the same capture worth asking for",
     [](Autocapture &a) {
         a.capture_and_request();
         // The count goes from 5 to 6, which is enough to make an unchanged snapshot count as
         // useful.
         s_fake.registered++;
         s_fake.frame += 300;
         a.capture_and_request();
         EXPECT_EQ(futile(), 0u);
         EXPECT_EQ(triggers(), 2u);
     }},
    {"seven futile captures in a row leave the back-off at 64",
     [](Autocapture &a) {
         a.capture_and_request();
         // The back-off doubles from 1 and reaches its cap of 64 at the sixth futile capture; the
         // seventh is still counted as futile but leaves it there.
         const uint32_t expect[] = {2, 4, 8, 16, 32, 64, 64};
         for (uint32_t want : expect) {
             // The wait grows with the back-off, 600 frames at 2, so 300 * 64 frames outlast it at
             // the cap.
             s_fake.frame += 300 * 64;
             a.capture_and_request();
             EXPECT_EQ(backoff(), want);
         }
         EXPECT_EQ(futile(), 7u);
     }},
    {"a refused request is asked again after the retry delay",
     [](Autocapture &a) {
         s_fake.accept = 0;
         a.capture_and_request();
         EXPECT_EQ(s_fake.requests, 1);
         // The retry does not wait for a sample: five frames stay pending and the sixth asks
         // again, long before 120 frames have passed. Both requests together make one trigger.
         for (int f = 0; f < 5; f++) a.frame();
         EXPECT_EQ(gate(), "provider-pending");
         EXPECT_EQ(s_fake.requests, 1);
         s_fake.accept = 1;
         a.frame();
         EXPECT_EQ(s_fake.requests, 2) << "6 frames after the refusal";
         EXPECT_EQ(triggers(), 1u);
     }},
    {"switched off: the gate says so",
     [](Autocapture &a) {
         overlay_autocapture_set_enabled(0);
         EXPECT_FALSE(a.sample_with_pressure());
         EXPECT_EQ(gate(), "disabled");
     }},
};

TEST(OverlayAutocapture, TheEdgeCases) {
    for (const Scenario &s : kScenarios) {
        SCOPED_TRACE(s.name);
        // A new object per scenario, destroyed before the next is built, so no scenario depends on
        // the ones before it.
        Autocapture a;
        s.run(a);
    }
}

TEST(OverlayAutocapture, AFailedWriteKeepsItsSnapshotAndIsRetriedAfter6And12And18Frames) {
    Autocapture a(true);
    ASSERT_TRUE(a.sample_with_pressure());
    for (uint32_t n = 1; n <= 3; n++) {
        a.finish_write();
        EXPECT_EQ(job_attempts(), n);
        // The wait is 6 frames times the number of failures. After the third, 17 frames report
        // "write-retry" and the 18th starts the write.
        for (uint32_t f = 1; f < 6 * n; f++) {
            a.frame();
            EXPECT_EQ(gate(), "write-retry");
            EXPECT_EQ(write_state(), 0) << "frame " << f << " after failure " << n;
        }
        a.frame();
        EXPECT_NE(write_state(), 0) << 6 * n << " frames after failure " << n;
    }
    // The provider is asked only once a snapshot is in the store, so failed writes never reach it.
    EXPECT_EQ(s_fake.requests, 0);
}

// A job still waiting for its retry at shutdown goes to the preserve writer, started for it when
// it no longer runs, and reaches the store.
TEST(OverlayAutocapture, AJobWaitingForItsRetryAtShutdownIsWrittenByThePreserveWriter) {
    Autocapture a(true);
    ASSERT_TRUE(a.sample_with_pressure());
    a.finish_write();
    ASSERT_EQ(job_attempts(), 1u);
    const std::filesystem::path store = a.heal_store();
    // Changing the path writes nothing by itself. Checking that here proves that the file found at
    // the end came from the shutdown.
    ASSERT_FALSE(std::filesystem::exists(store));
    overlay_capture_wait_pending();   // the writer stops
    overlay_autocapture_shutdown();
    overlay_capture_wait_pending();
    EXPECT_TRUE(std::filesystem::exists(store)) << "the unwritten snapshot was dropped";
}

std::string debug_status() {
    DebugServerHandler h = debug_server_find_command("autocompile_status");
    if (!h) return "(unknown)";
    debug_server_reply_begin();
    h(9, "{}");
    debug_server_reply_end();
    uint64_t len = 0;
    const char *d = debug_server_reply_data(&len);
    // Copied while the reply is still held, because the release below ends it.
    std::string out = d ? std::string(d, len) : std::string();
    debug_server_reply_release();
    return out;
}

// The debug server's status calls an enabled autocapture wedged once more than 30000 ms passed
// without a sample.
TEST(OverlayAutocapture, TheDebugStatusCallsItWedgedAfter30SecondsWithoutASample) {
    Autocapture a;
    // The constructor's tick took the last sample at this time. The loop never ticks, so the
    // distance to it is exactly after_ms.
    const uint64_t sampled = s_fake.ms;
    const struct {
        uint64_t after_ms;
        int enabled;
        // 30000 ms is still fine and 30001 is not. Switched off, the same 30001 ms do not count as
        // wedged, though the time since the sample is still reported.
        const char *wedged;
    } cases[] = {{30000, 1, "\"wedged\":0"}, {30001, 1, "\"wedged\":1"}, {30001, 0, "\"wedged\":0"}};
    for (const auto &c : cases) {
        s_fake.ms = sampled + c.after_ms;
        overlay_autocapture_set_enabled(c.enabled);
        const std::string s = debug_status();
        EXPECT_TRUE(cap_json_ok(s)) << s;
        EXPECT_NE(s.find(c.wedged), std::string::npos) << c.after_ms << " " << c.enabled << ": " << s;
        EXPECT_NE(s.find("\"ms_since_sample\":" + std::to_string(c.after_ms)), std::string::npos) << s;
    }
}

TEST(OverlayAutocapture, TheGateNamesTheLastTicksStop) {
    Autocapture a;
    EXPECT_EQ(gate(), "none") << "the tick that sampled";
    a.frame();
    EXPECT_EQ(gate(), "interval") << "too early";
    EXPECT_GT(overlay_autocapture_ms_since_sample(), 0u);
}

}  // namespace
