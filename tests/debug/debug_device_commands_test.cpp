// The disc, card, SIO and guest-kernel commands in process: bad input answers the clamp or the
// refusal and the next command still answers; the parity dump merges equal dispatches; the
// device-event dump's cycle and source filters; the s-register search and its window; the
// server's SIO control-register and card-manager rings through the injector; the event-block
// snapshot over a table written into guest RAM; the event ring written into the shots folder
// and refused elsewhere; the load switches through the host's settings.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>

#include "cpu_state.h"
#include "debug_command_run.h"
#include "debug_server.h"
#include "debug_trace_rings.h"
#include "device_trace.h"
#include "host_settings.h"
#include "parity_trace.h"
#include "psx_clock.h"
#include "psx_loadstore.h"
#include "psx_test_machine.h"
#include "psx_test_tempdir.h"

namespace {

using ojson = nlohmann::ordered_json;

// The reply, which must be one JSON object however many pieces carried it.
ojson ask(const char *name, const std::string &line = "{}") {
    const std::string text = debug_run_line(name, line);
    // The false argument turns exceptions off, so bad text comes back as a discarded value and the
    // failure can print the command's name and reply. Line breaks between pieces are plain
    // whitespace to the parser.
    ojson j = ojson::parse(text, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << name << ": " << text;
    return j;
}

// Gives each test a booted machine and emptied rings. The rings belong to the server, not to this
// object, so without the clearing a test would count entries left by an earlier one.
class DeviceCommands : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(psx_test_boot(&cpu_));
        // cpu_ is a new object for each test, so the server has to be given its address again.
        debug_server_set_cpu(&cpu_);
        debug_server_clear_rings();
        // These are the rings the tests inject into. Their numbering starts again from 0, which
        // the tests rely on: after ten injected entries the newest is expected as seq 9.
        for (int ring : {DTR_SREG, DTR_SIO_CTRL_REG, DTR_CARD_MGR}) debug_trace_ring_clear(ring);
    }
    CPUState cpu_{};
};

// One row: a request and the single member of its reply that matters.
struct BadInput {
    const char *name, *command, *line;
    const char *key;   // a member the answer must hold (with want), or "error"
    // Held as JSON so that one column can carry a number, a string, a boolean or an empty array.
    ojson want;
};

class DeviceBadInput : public DeviceCommands, public ::testing::WithParamInterface<BadInput> {};

// Each answers the clamp or the refusal, and a later frame request still answers.
TEST_P(DeviceBadInput, AnswersItsClampOrRefusal) {
    const BadInput &c = GetParam();
    const ojson r = ask(c.command, c.line);
    // This must stop the test when the member is absent, because operator[] on a const JSON object
    // requires the key to exist.
    ASSERT_TRUE(r.contains(c.key)) << r.dump();
    EXPECT_EQ(r[c.key], c.want) << r.dump();
    EXPECT_EQ(ask("frame")["ok"], true);
}

// Rows rest on the state SetUp leaves: sreg_window_500 finds nothing because its ring is empty. In
// buffer_slot_first the slot, offset and length are all bad and the answer names the slot, so that
// check comes first. An instant rate of 10000 is clamped to 4096, while card_trace_echo expects
// its count of -5 returned unchanged.
INSTANTIATE_TEST_SUITE_P(Cases, DeviceBadInput, ::testing::Values(
    BadInput{"bursts_count_0", "cdrom_bursts", R"({"count":0})", "total", 0},
    BadInput{"read_log_empty_range", "cd_read_log", R"({"lba_lo":100,"lba_hi":99})", "entries", ojson::array()},
    BadInput{"timing_reset_2", "cdrom_timing", R"({"reset":2})", "ok", true},
    BadInput{"instant_rate_10000", "cdrom_instant_rate", R"({"n":10000})", "instant_max_per_frame", 4096},
    BadInput{"disc_select_no_roster", "disc_select", R"({"n":99})", "error", "no multi-disc roster registered"},
    BadInput{"txn_slot_5", "card_txn_dump", R"({"slot":5})", "emitted", 0},
    BadInput{"buffer_slot_first", "card_buffer_dump", R"({"slot":-1,"offset":-4,"len":0})", "error", "bad slot"},
    BadInput{"buffer_offset_negative", "card_buffer_dump", R"({"offset":-4})", "error", "bad offset"},
    BadInput{"buffer_offset_beyond", "card_buffer_dump", R"({"offset":200000})", "error", "bad offset"},
    BadInput{"buffer_len_0", "card_buffer_dump", R"({"len":0})", "error", "bad len"},
    BadInput{"buffer_no_card", "card_buffer_dump", R"({"slot":1})", "error", "slot empty or read failed"},
    BadInput{"sector_len_5000", "cdrom_sector_dump", R"({"len":5000})", "ok", true},
    BadInput{"trace_window_beyond", "sio_trace_window", R"({"seq":999999})", "emitted", 0},
    BadInput{"trace_window_missing", "sio_trace_window", "{}", "error", "missing seq"},
    BadInput{"irq_window_negative", "sio_irq_window", R"({"byte_seq":-1})", "error", "missing byte_seq"},
    BadInput{"pc_window_missing", "sio_pc_window", "{}", "error", "missing byte_seq"},
    BadInput{"devtrace_empty_span", "devtrace_dump", R"({"cyc_lo":"100","cyc_hi":"100"})", "emitted", 0},
    BadInput{"sreg_window_500", "sreg_trace_find", R"({"window":500})", "found", false},
    BadInput{"card_trace_echo", "card_trace_dump", R"({"count":-5,"addr_lo":"0"})", "count", -5},
    BadInput{"burst_reason", "sio_burst_stats", "{}", "last_break_reason", "n/a"},
    BadInput{"overwrites_zero", "cd_overwrite", "{}", "overwrites", 0}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(DeviceCommands, SectorDumpCopiesAtMostOneRawSector) {
    const ojson r = ask("cdrom_sector_dump", R"({"len":5000})");
    // Only an upper bound is required, so the test also holds when less than a full sector is
    // copied; the next check ties the digits to the reported length.
    EXPECT_LE(r["len"].get<unsigned>(), 2340u);
    EXPECT_EQ(r["hex"].get<std::string>().size(), 2 * r["len"].get<size_t>());
}

TEST_F(DeviceCommands, ParityTransitionsMergeEqualDispatches) {
    parity_trace_config(0, 0, 136, 0, nullptr, 0);
    parity_trace_arm(1);
    parity_trace_reset();
    // Stands in for the reader of guest words. Answering 0 to every request makes the sampled
    // words equal, so the five dispatches differ in nothing and can merge.
    auto zero = [](void *, uint32_t) -> uint32_t { return 0; };
    // These take seq 0 to 4, and the yield after them is seq 5.
    for (int i = 0; i < 5; i++) parity_trace_record(PARITY_DISPATCH, 0x80012000u, 0x80011111u, 0x801FFF00u, 0x80012000u, zero, nullptr);
    parity_trace_record(PARITY_YIELD, 0x80013000u, 0, 0, 0, zero, nullptr);
    const ojson merged = ask("parity_dump", R"({"transitions":1})");
    ASSERT_EQ(merged["emitted"], 2) << merged.dump();
    EXPECT_EQ(merged["entries"][0]["reps"], 5);
    // A merged entry carries the seq of its last repeat, 4, not of its first.
    EXPECT_EQ(merged["entries"][0]["seq"], 4);
    EXPECT_EQ(merged["entries"][1]["kind"], "yield");
    EXPECT_EQ(merged["entries"][0]["w"].size(), 6u);
    const ojson all = ask("parity_dump");
    EXPECT_EQ(all["emitted"], 6);
    // Without transitions all six records are listed singly, so index 4 is the fifth dispatch with
    // one repeat.
    EXPECT_EQ(all["entries"][4]["reps"], 1);
    // Recording is switched off and emptied again because the recorder is shared by the whole
    // process, not owned by the fixture.
    parity_trace_arm(0);
    parity_trace_reset();
}

TEST_F(DeviceCommands, DeviceEventsFilterBySourceAndCycle) {
    device_trace_reset();
    device_trace_arm(1);
    // Each round notes two events and then moves the clock, so the three vblanks get different
    // cycles for the range filter to separate.
    for (int i = 0; i < 3; i++) {
        device_trace_note(DEVICE_VBLANK, 0);
        device_trace_note(DEVICE_CDROM, 3);
        psx_advance_cycles_slow(1000);
    }
    const ojson vblanks = ask("devtrace_dump", R"({"src":0})");
    // The total counts all six events before filtering; emitted counts the three that passed.
    EXPECT_EQ(vblanks["total"], 6);
    EXPECT_EQ(vblanks["armed"], 1);
    ASSERT_EQ(vblanks["emitted"], 3) << vblanks.dump();
    for (size_t i = 0; i < 3; i++) EXPECT_EQ(vblanks["events"][i]["src"], "vblank");
    EXPECT_LT(vblanks["events"][0]["cycle"].get<uint64_t>(), vblanks["events"][1]["cycle"].get<uint64_t>());
    const uint64_t second = vblanks["events"][1]["cycle"];
    // The lower bound is inclusive: starting at the second vblank's own cycle keeps the second and
    // third. The cycle is sent as quoted decimal text.
    const ojson from = ask("devtrace_dump", "{\"src\":0,\"cyc_lo\":\"" + std::to_string(second) + "\"}");
    EXPECT_EQ(from["emitted"], 2);
    device_trace_arm(0);
    device_trace_reset();
}

// Builds an entry with the fields the search looks at; the braces zero the others.
SregTraceEntry sreg(uint32_t tcb, uint32_t func, uint32_t s0, uint32_t frame) {
    SregTraceEntry e{};
    e.tcb = tcb;
    e.func = func;
    e.s[0] = s0;
    e.frame = frame;
    return e;
}

TEST_F(DeviceCommands, SregSearchFindsItsMatchAndListsTheWindow) {
    for (uint32_t i = 0; i < 10; i++) {
        // Entry 3 alone has a zero s0 and the function 0x800223E0. Odd entries carry one tcb and
        // even entries the other.
        const SregTraceEntry e = sreg(i % 2 ? 0x800A0000u : 0x800B0000u, i == 3 ? 0x800223E0u : 0x80040000u, i == 3 ? 0 : 1, i);
        ASSERT_TRUE(debug_trace_ring_inject(DTR_SREG, &e));
    }
    // With both filters off every entry qualifies, so newest picks seq 9, and a window of 0 lists
    // the match alone.
    const ojson newest = ask("sreg_trace_find", R"({"yield_only":0,"zero":0,"newest":1,"window":0})");
    EXPECT_EQ(newest["found"], true);
    EXPECT_EQ(newest["match_seq"], 9);
    EXPECT_EQ(newest["entries"].size(), 1u);
    // Both filters are on by default and leave only entry 3. A window of 2 reaches from seq 1 to
    // seq 5, so the match sits at index 2.
    const ojson yield = ask("sreg_trace_find", R"({"window":2})");
    EXPECT_EQ(yield["match_seq"], 3);
    EXPECT_EQ(yield["match_frame"], 3);
    ASSERT_EQ(yield["entries"].size(), 5u) << yield.dump();
    EXPECT_EQ(yield["entries"][0]["seq"], 1);
    EXPECT_EQ(yield["entries"][2]["func"], "0x800223E0");
    // Without newest the oldest match wins, which is seq 1 for this tcb. The listing is filtered
    // as well: even entries inside the window are left out.
    const ojson thread = ask("sreg_trace_find", R"({"window":2,"tcb":"800A0000","yield_only":0,"zero":0})");
    EXPECT_EQ(thread["match_seq"], 1);
    for (const auto &e : thread["entries"]) EXPECT_EQ(e["tcb"], "0x800A0000");
    // The injected frames run from 0 to 9, so the lower limit shuts out all of them.
    EXPECT_EQ(ask("sreg_trace_find", R"({"frame_lo":"20"})")["found"], false);
}

TEST_F(DeviceCommands, ServerRingsListInjectedEntriesAndEmptyOnClear) {
    for (uint32_t i = 0; i < 4; i++) {
        SioCtrlRegEntry c{};
        // The byte numbers run from 10 to 13 beside values 0x1003 to 0x1006, so a reply's value
        // tells which entry it came from.
        c.byte_seq = 10 + i;
        c.value = 0x1003u + i;
        c.width = 2;
        ASSERT_TRUE(debug_trace_ring_inject(DTR_SIO_CTRL_REG, &c));
        CardMgrTraceEntry m{};
        m.func = 0x80050000u + i;
        m.s756c = 0xABCD0000u + i;
        m.src = 1;
        ASSERT_TRUE(debug_trace_ring_inject(DTR_CARD_MGR, &m));
    }
    // One before 12 and none after selects bytes 11 and 12, hence 0x1004 as the first value.
    const ojson window = ask("sio_ctrl_reg_window", R"({"byte_seq":12,"before":1,"after":0})");
    ASSERT_EQ(window["emitted"], 2) << window.dump();
    EXPECT_EQ(window["entries"][0]["value"], "0x00001004");
    EXPECT_EQ(window["entries"][1]["width"], 2);
    EXPECT_EQ(ask("sio_ctrl_reg_trace", R"({"count":3})")["entries"].size(), 3u);
    // Newest reverses the listing, so the first entry is the last one injected, seq 3.
    const ojson mgr = ask("card_mgr_trace", R"({"newest":1,"count":2})");
    ASSERT_EQ(mgr["entries"].size(), 2u);
    EXPECT_EQ(mgr["entries"][0]["seq"], 3);
    EXPECT_EQ(mgr["entries"][0]["s756c"], "0xABCD0003");
    // The before bound is exclusive: 0 leaves nothing, and 2 ends the list at seq 1.
    EXPECT_EQ(ask("card_mgr_trace", R"({"before":0})")["entries"].size(), 0u);
    EXPECT_EQ(ask("card_mgr_trace", R"({"before":2})")["entries"].back()["seq"], 1);
    ask("sio_ctrl_reg_clear");
    ask("card_mgr_clear");
    EXPECT_EQ(ask("sio_ctrl_reg_trace")["total"], 0);
    EXPECT_EQ(ask("card_mgr_trace")["entries"].size(), 0u);
}

TEST_F(DeviceCommands, EventBlockSnapshotWalksTheKernelTable) {
    constexpr uint32_t kTable = 0x80009000u;
    psx_host_write_word(0x80000120u, kTable);
    // The kernel words at 0x80000120 and 0x80000124 give the table's address and its size in
    // bytes, not in blocks; a block takes 28 bytes.
    psx_host_write_word(0x80000124u, 3 * 28);
    // Each word encodes its place as 16 * block + word, so block 2 holds 0xF0000020 in word 0 and
    // 0xF0000024 in word 4, the ones reported as class and fhandler.
    for (uint32_t i = 0; i < 3; i++)
        for (uint32_t w = 0; w < 5; w++) psx_host_write_word(kTable + 28 * i + 4 * w, 0xF0000000u + 16 * i + w);
    // The snapshot is copied out as a value because the reply it sits in is a temporary.
    const ojson s = ask("evcb_snapshot")["snapshot"];
    EXPECT_EQ(s["entry_count"], 3);
    EXPECT_EQ(s["evcb_base"], "0x80009000");
    EXPECT_EQ(s["tag"], "entry");
    ASSERT_EQ(s["entries"].size(), 3u);
    EXPECT_EQ(s["entries"][2]["class"], "0xF0000020");
    EXPECT_EQ(s["entries"][2]["fhandler"], "0xF0000024");
    // Twenty bytes are less than one block, so the count rounds down to 0.
    psx_host_write_word(0x80000124u, 20);
    const ojson small = ask("evcb_snapshot")["snapshot"];
    EXPECT_EQ(small["entry_count"], 0);
    EXPECT_EQ(small["entries"].size(), 0u);
    // A table near the end of RAM: the walk stops at the first block that would pass it.
    psx_host_write_word(0x80000120u, 0x801FFFD0u);
    psx_host_write_word(0x80000124u, 3 * 28);
    // From 0x801FFFD0 to the end of RAM there are 48 bytes: one block of 28 fits, a second would
    // need 56.
    EXPECT_EQ(ask("evcb_snapshot")["snapshot"]["entry_count"], 1);
    EXPECT_EQ(ask("evcb_walk_dump")["shown"], 0);
}

TEST_F(DeviceCommands, EventRingFileStaysInsideTheShotsFolder) {
    PsxTempDir dir;
    const char *was = std::getenv("PSX_STATE_DIR");
    // The value is copied before setenv, which may invalidate the pointer getenv returned;
    // afterwards the pointer is only tested for null.
    const std::string before = was ? was : "";
    setenv("PSX_STATE_DIR", dir.path().c_str(), 1);
    const ojson r = ask("event_ring_dump");
    ASSERT_EQ(r["ok"], true) << r.dump();
    const std::string file = r["file"];
    // Finding the folder at position 0 means the file's path starts with it.
    EXPECT_EQ(file.rfind(dir.path().string(), 0), 0u) << file;
    const ojson written = ojson::parse(psx_test_read_file(file));
    EXPECT_EQ(written.size(), r["entries"].get<size_t>());
    // The file name contains a quote, so the reply must escape it again or ask could not parse the
    // answer.
    const ojson quoted = ask("event_ring_dump", R"({"path":"a\"b.json"})");
    EXPECT_EQ(quoted["ok"], true) << quoted.dump();
    for (const char *path : {"../e.json", "/tmp/e.json"}) {
        const ojson refused = ask("event_ring_dump", std::string("{\"path\":\"") + path + "\"}");
        EXPECT_EQ(refused["error"], "path must stay inside the shots folder") << path;
    }
    // Taken from a folder directly under dir, ../e.json would have landed here.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "e.json"));
    // A variable that was unset is removed again rather than left as an empty string.
    if (was) setenv("PSX_STATE_DIR", before.c_str(), 1);
    else unsetenv("PSX_STATE_DIR");
}

TEST_F(DeviceCommands, LoadSwitchesAreHostSettings) {
    EXPECT_EQ(ask("turbo_loads", R"({"n":1})")["enabled"], 1);
    // Reads the setting itself, so a reply that merely echoes n would not pass.
    EXPECT_EQ(host_settings().turbo_loads_enabled, 1);
    // While the switch is on, an n of 2 still answers 1.
    EXPECT_EQ(ask("turbo_loads", R"({"n":2})")["enabled"], 1);
    // Ends with the switch off, since the settings outlive this test.
    EXPECT_EQ(ask("turbo_loads", R"({"n":0})")["enabled"], 0);
    EXPECT_EQ(ask("turbo_audio_sink", R"({"n":1})")["enabled"], 1);
    EXPECT_EQ(host_settings().turbo_audio_sink_enabled, 1);
    EXPECT_EQ(ask("turbo_audio_sink", R"({"n":0})")["enabled"], 0);
}

// A reply in pieces: each piece is a line of its own and the whole is one object.
TEST_F(DeviceCommands, PiecedRepliesParseWhole) {
    const std::string wire = debug_run_wire_line("sio_arm_audit", "{}");
    // Five or more line breaks show that the reply really was sent in pieces.
    EXPECT_GE(std::count(wire.begin(), wire.end(), '\n'), 5) << wire;
    // This parse throws on bad text, unlike the one in ask, and the test then fails on the
    // exception.
    const ojson r = ojson::parse(wire);
    EXPECT_TRUE(r["by_device"].contains("none"));
    EXPECT_EQ(ask("mc_status")["slot1"]["present"], false);
}

}  // namespace
