// The parity trace and the device-event trace: the last-write records that guest stores leave
// through the core's store path, a followed thread, the trigger's freeze, the core's hooks that
// follow the trace's state, the device ring's wrap and the interrupt controller's events, and the
// parity_ctl and devtrace_ctl rows.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <vector>

#include "cpu_state.h"
#include "debug_command_run.h"
#include "device_trace.h"
#include "fntrace.h"
#include "parity_trace.h"
#include "psx_dispatch_watch.h"
#include "psx_irq.h"
#include "psx_loadstore.h"
#include "psx_test_machine.h"
#include "psx_trace_facts.h"

namespace {

constexpr uint32_t kWatched = 0x80010000u;
constexpr uint32_t kWriter = 0x80012340u;

// Guest words for a reader: the kernel's process pointer at 0x108, the process block's first
// word naming the current thread block, and a thread block's words.
std::map<uint32_t, uint32_t> g_words;
uint32_t fake_read(void *, uint32_t address) {
    auto it = g_words.find(address);
    return it == g_words.end() ? 0 : it->second;
}
void current_thread(uint32_t tcb) {
    g_words[0x108] = 0x80000300u;
    g_words[0x80000300u] = tcb;
}

class ParityTrace : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(psx_test_boot(&m_cpu));
        g_words.clear();
        const uint32_t watch[1] = {kWatched};
        parity_trace_config(0, 0, 136, 0, watch, 1);
        parity_trace_arm(1);
        parity_trace_reset();
    }
    void TearDown() override {
        parity_trace_arm(0);
        parity_trace_config(0, 0, 136, 0, nullptr, 0);
        parity_trace_reset();
    }
    // One dispatch record, returned with the trace's newest record.
    static ParityRecord record(uint32_t target, ParityReadFn reader = parity_rw_cb) {
        parity_trace_record(PARITY_DISPATCH, target, 0x80011111u, 0x801FFF00u, target, reader, nullptr);
        ParityRecord r{};
        parity_trace_get(&r, 1);
        return r;
    }
    CPUState m_cpu{};
};

struct StoreCase {
    const char *name;
    int width;          // 1, 2 or 4 through the store path; 0: told directly, 4 bytes at the offset
    int32_t offset;     // from the watched word
    bool overlaps;
};

class ParityStores : public ParityTrace, public ::testing::WithParamInterface<StoreCase> {};

// A store overlapping the watched word's four bytes becomes its last write: writer pc, cycle,
// frame; one that ends before it or starts after it does not.
TEST_P(ParityStores, AStoreOverlappingTheWatchedWordIsItsLastWrite) {
    const StoreCase &c = GetParam();
    psx_write_word(kWatched, 0x11223344u);   // a first write from elsewhere, then cleared
    parity_trace_reset();
    psx_frame_count_set(77);
    const uint32_t at = kWatched + (uint32_t)c.offset;
    g_debug_last_store_pc = kWriter;
    if (c.width == 4) psx_write_word(at, 0xAABBCCDDu);
    if (c.width == 2) psx_write_half(at, 0xAABBu);
    if (c.width == 1) psx_write_byte(at, 0xAAu);
    if (c.width == 0) parity_trace_note_write(at, 4, kWriter);
    const ParityRecord r = record(0x80013000u);
    psx_frame_count_reset();
    EXPECT_EQ(r.w[0], psx_read_word(kWatched)) << "the word's value at the record";
    EXPECT_EQ(r.wwpc[0], c.overlaps ? kWriter : 0u);
    EXPECT_EQ(r.wwf[0], c.overlaps ? 77u : 0u);
    EXPECT_EQ(r.wwcy[0], c.overlaps ? parity_host_cycle() : 0u);
    for (int i = 1; i < PARITY_TRACE_WATCHES; i++) EXPECT_EQ(r.wwpc[i], 0u) << "no other watch: " << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, ParityStores,
                         ::testing::Values(StoreCase{"word_at_the_word", 4, 0, true},
                                           StoreCase{"four_bytes_at_plus_2", 0, 2, true},
                                           StoreCase{"half_at_plus_2", 2, 2, true},
                                           StoreCase{"byte_at_plus_3", 1, 3, true},
                                           StoreCase{"word_at_plus_4", 4, 4, false},
                                           StoreCase{"half_just_before", 2, -2, false},
                                           StoreCase{"byte_just_before", 1, -1, false},
                                           StoreCase{"four_bytes_at_minus_3", 0, -3, true}),
                         [](const auto &i) { return std::string(i.param.name); });

// A followed thread: events of another thread (or of none) are dropped without being counted;
// its own carry the two sampled words of its block.
TEST_F(ParityTrace, AFollowedThreadDropsOtherThreadsEventsWithoutCountingThem) {
    constexpr uint32_t kMine = 0x8000E35Cu, kOther = 0x8000E3E4u;
    parity_trace_config(kMine, 0, 136, 4, nullptr, 0);
    g_words[kMine + 136] = 0x80020000u;
    g_words[kMine + 4] = 0x4000u;
    current_thread(kOther);
    record(1, fake_read);
    g_words.erase(0x108);
    record(2, fake_read);
    EXPECT_EQ(parity_trace_total(), 0u);
    current_thread(kMine);
    const ParityRecord r = record(3, fake_read);
    EXPECT_EQ(parity_trace_total(), 1u);
    EXPECT_EQ(r.seq, 0u);
    EXPECT_EQ(r.cur_tcb, kMine);
    EXPECT_EQ(r.epc, 0x80020000u);
    EXPECT_EQ(r.state, 0x4000u);
    EXPECT_EQ(r.ra, 0x80011111u);
    EXPECT_EQ(r.sp, 0x801FFF00u);
}

// The trigger's event is stored, as kind 6; the trace then freezes: the core's parity entries
// and the store flag go, later events and writes are ignored, and a reset resumes it.
TEST_F(ParityTrace, ATriggerFreezesTheTraceAfterStoringItsEvent) {
    constexpr uint32_t kTrigger = 0x800CD3F8u;
    const uint32_t watch[1] = {kWatched};
    parity_trace_config(0, kTrigger, 136, 0, watch, 1);
    record(0x80013000u);
    EXPECT_NE(g_psx_hooks.trace.parity_armed, nullptr);
    const ParityRecord hit = record(kTrigger);
    EXPECT_EQ(hit.kind, (uint32_t)PARITY_TRIGGER);
    EXPECT_EQ(hit.target, kTrigger);
    EXPECT_EQ(parity_trace_total(), 2u);
    EXPECT_EQ(parity_trace_is_frozen(), 1);
    EXPECT_EQ(g_psx_hooks.trace.parity_armed, nullptr);
    EXPECT_EQ(g_psx_hooks.trace.parity_store, nullptr);
    EXPECT_EQ(g_parity_trace_active, 0);
    EXPECT_EQ(g_psx_dispatch_watch & PSX_DISPATCH_WATCH_PARITY, 0u);
    record(0x80013000u);
    parity_trace_note_write(kWatched, 4, kWriter);
    EXPECT_EQ(parity_trace_total(), 2u);
    parity_trace_reset();
    EXPECT_EQ(parity_trace_is_frozen(), 0);
    EXPECT_EQ(parity_trace_is_armed(), 1);
    EXPECT_EQ(g_parity_trace_active, 1);
    EXPECT_EQ(record(0x80013000u).wwpc[0], 0u) << "the write while frozen was not kept";
}

// Arming puts the parity entries into the core's hooks beside the debug layer's others, and
// every dispatch is watched; disarming takes them out again.
TEST_F(ParityTrace, TheCoresHooksHoldTheParityEntriesOnlyWhileArmed) {
    const auto unknown = g_psx_hooks.trace.unknown_dispatch;
    EXPECT_NE(unknown, nullptr);
    EXPECT_NE(g_psx_hooks.trace.parity_record, nullptr);
    EXPECT_NE(g_psx_dispatch_watch & PSX_DISPATCH_WATCH_PARITY, 0u);
    EXPECT_EQ(g_parity_trace_active, 1);
    parity_trace_arm(0);
    EXPECT_EQ(g_psx_hooks.trace.parity_armed, nullptr);
    EXPECT_EQ(g_psx_hooks.trace.parity_record, nullptr);
    EXPECT_EQ(g_psx_hooks.trace.parity_store, nullptr);
    EXPECT_EQ(g_psx_dispatch_watch & PSX_DISPATCH_WATCH_PARITY, 0u);
    EXPECT_EQ(g_parity_trace_active, 0);
    EXPECT_EQ(g_psx_hooks.trace.unknown_dispatch, unknown);
    record(1);
    EXPECT_EQ(parity_trace_total(), 0u);
}

// A read of a watched word goes to the read ring with the value, the address and the caller's
// word; a read elsewhere does not.
TEST_F(ParityTrace, AReadOfAWatchedWordIsKeptInTheReadRing) {
    parity_trace_note_read(kWatched + 8, 5, 0x1234u);
    parity_trace_note_read(kWatched, 5, 0x1234u);
    ASSERT_EQ(parity_trace_reads_total(), 1u);
    ParityRecord r{};
    ASSERT_EQ(parity_trace_reads_get(&r, 1), 1u);
    EXPECT_EQ(r.pc, 0x1234u);
    EXPECT_EQ(r.epc, kWatched);
    EXPECT_EQ(r.target, 5u);
    EXPECT_EQ(r.w[0], 5u);
    EXPECT_EQ(parity_trace_get(nullptr, 4), 0u);
    EXPECT_EQ(parity_trace_get(&r, 0), 0u);
}

TEST(TraceNames, KindsAndSourcesByNumber) {
    const std::vector<const char *> kinds = {"dispatch", "changethread", "rfe", "yield", "save", "restore", "trigger", "?"};
    for (unsigned k = 0; k < kinds.size(); k++) EXPECT_STREQ(parity_kind_str(k), kinds[k]) << k;
    const std::vector<const char *> sources = {"vblank", "gpu",    "cdrom", "dma", "timer0", "timer1",
                                               "timer2", "sio0",   "sio1",  "spu", "pio",    "?"};
    for (unsigned s = 0; s < sources.size(); s++) EXPECT_STREQ(device_source_str(s), sources[s]) << s;
}

class DeviceTrace : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(psx_test_boot(&m_cpu));
        device_trace_reset();
    }
    void TearDown() override {
        device_trace_arm(0);
        device_trace_reset();
    }
    CPUState m_cpu{};
};

// The ring keeps the newest 1048576 events: after one more, a request for more gets those,
// oldest first.
TEST_F(DeviceTrace, TheRingKeepsTheLast1048576Events) {
    device_trace_arm(1);
    for (uint32_t i = 0; i <= DEVICE_TRACE_EVENTS; i++) device_trace_note(i % 11, i);
    EXPECT_EQ(device_trace_total(), (uint64_t)DEVICE_TRACE_EVENTS + 1);
    std::vector<DeviceEvent> out(DEVICE_TRACE_EVENTS + 16);
    ASSERT_EQ(device_trace_get(out.data(), (unsigned)out.size()), (unsigned)DEVICE_TRACE_EVENTS);
    EXPECT_EQ(out[0].seq, 1u);
    EXPECT_EQ(out[0].detail, 1u);
    EXPECT_EQ(out[DEVICE_TRACE_EVENTS - 1].seq, (uint64_t)DEVICE_TRACE_EVENTS);
    EXPECT_EQ(out[DEVICE_TRACE_EVENTS - 1].source, DEVICE_TRACE_EVENTS % 11u);
    ASSERT_EQ(device_trace_get(out.data(), 2), 2u);
    EXPECT_EQ(out[1].seq, (uint64_t)DEVICE_TRACE_EVENTS) << "the newest two";
    device_trace_reset();
    EXPECT_EQ(device_trace_get(out.data(), 2), 0u);
}

// The interrupt controller's events reach the ring only while it is armed, with the source, the
// device's detail, the frame and the guest cycle.
TEST_F(DeviceTrace, InterruptsRaisedWhileArmedAreRecorded) {
    psx_irq_raise(DEVICE_CDROM, 3);
    EXPECT_EQ(device_trace_total(), 0u);
    EXPECT_EQ(g_psx_hooks.trace.device_note, nullptr);
    device_trace_arm(1);
    psx_frame_count_set(12);
    psx_irq_raise(DEVICE_CDROM, 3);
    psx_frame_count_reset();
    DeviceEvent e{};
    ASSERT_EQ(device_trace_get(&e, 1), 1u);
    EXPECT_EQ(e.source, (uint32_t)DEVICE_CDROM);
    EXPECT_EQ(e.detail, 3u);
    EXPECT_EQ(e.frame, 12u);
    EXPECT_EQ(e.cycle, parity_host_cycle());
    device_trace_arm(0);
    psx_irq_raise(DEVICE_CDROM, 3);
    EXPECT_EQ(device_trace_total(), 1u);
}

struct CtlCase {
    const char *name;
    const char *line;
    int armed;          // after the line, from armed with one event recorded
    uint64_t total;
};

// reset first, then arm with 0 or 1; any other "arm" leaves the state.
class TraceCtl : public ParityTrace, public ::testing::WithParamInterface<CtlCase> {};

TEST_P(TraceCtl, ParityAndDeviceRowsResetThenArm) {
    const CtlCase &c = GetParam();
    for (const char *row : {"parity_ctl", "devtrace_ctl"}) {
        const bool parity = row[0] == 'p';
        if (parity) {
            parity_trace_arm(1);
            record(1);
        } else {
            device_trace_arm(1);
            device_trace_note(DEVICE_VBLANK, 0);
        }
        const std::string reply = debug_run_line(row, c.line);
        const nlohmann::json j = nlohmann::json::parse(reply);
        EXPECT_EQ(j["ok"], true) << reply;
        EXPECT_EQ(j["armed"], c.armed) << row << " " << reply;
        EXPECT_EQ(j["total"], c.total) << row << " " << reply;
        EXPECT_EQ(parity ? parity_trace_is_armed() : device_trace_is_armed(), c.armed) << row;
        EXPECT_EQ(j.contains("frozen"), parity) << reply;
        if (parity) {
            EXPECT_EQ(j["frozen"], 0) << reply;
        }
        device_trace_arm(0);
        device_trace_reset();
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, TraceCtl,
                         ::testing::Values(CtlCase{"report", R"({"id":1})", 1, 1},
                                           CtlCase{"arm_2_changes_nothing", R"({"id":2,"arm":2})", 1, 1},
                                           CtlCase{"disarm", R"({"id":3,"arm":0})", 0, 1},
                                           CtlCase{"reset_then_arm", R"({"id":4,"reset":1,"arm":1})", 1, 0},
                                           CtlCase{"reset_keeps_armed", R"({"id":5,"reset":7})", 1, 0},
                                           CtlCase{"wrong_type_is_absent", R"({"id":6,"reset":"x","arm":"y"})", 1, 1}),
                         [](const auto &i) { return std::string(i.param.name); });

}  // namespace
