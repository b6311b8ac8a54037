// The execution rows in process: the function-entry and function-exit windows over injected
// records, the function overrides' credit, the dispatch freeze on a named candidate, the
// interpreter's counters table, and bad input answered with the rows' clamps.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "cpu_state.h"
#include "debug_command_run.h"
#include "debug_trace_rings.h"
#include "fntrace.h"
#include "func_override.h"
#include "interp_watches.h"
#include "overlay_debug_services.h"
#include "psx_dirty_dispatch.h"

namespace {

using ojson = nlohmann::ordered_json;

ojson ask(const char *name, const std::string &line = "{}") {
    const std::string reply = debug_run_line(name, line);
    EXPECT_TRUE(ojson::accept(reply)) << name << " " << line << ": " << reply;
    return ojson::parse(reply, nullptr, false);
}

class FunctionRings : public ::testing::Test {
protected:
    void SetUp() override {
        debug_server_clear_rings();
        debug_trace_ring_clear(DTR_FN_ENTRY);
        debug_trace_ring_clear(DTR_FN_EXIT);
    }
    void TearDown() override {
        debug_trace_ring_clear(DTR_FN_ENTRY);
        debug_trace_ring_clear(DTR_FN_EXIT);
    }
    static void inject_entries(uint64_t n) {
        for (uint64_t i = 0; i < n; i++) {
            FnEntryRecord e{};
            e.func = 0x80010000u + (uint32_t)(i % 64) * 16;
            e.exit_seq = i;
            e.depth = (uint32_t)(i % 7);
            e.frame = (uint32_t)(i / 100);
            ASSERT_TRUE(debug_trace_ring_inject(DTR_FN_ENTRY, &e));
        }
    }
};

TEST_F(FunctionRings, DumpWindowStartsAtTheOldestHeldRecord) {
    inject_entries(300000);
    ojson r = ask("fn_entry_dump");
    EXPECT_EQ(r["total"], 300000u);
    EXPECT_EQ(r["oldest"], 37856u);
    EXPECT_EQ(r["seq_lo"], 37856u);
    EXPECT_EQ(r["seq_hi"], 300000u);
    ASSERT_EQ(r["emitted"], 256);
    ASSERT_EQ(r["entries"].size(), 256u);
    EXPECT_EQ(r["entries"][0]["seq"], 37856u);
    EXPECT_EQ(r["entries"][255]["seq"], 37856u + 255);
    std::string keys;
    for (auto it = r["entries"][0].begin(); it != r["entries"][0].end(); ++it) keys += it.key() + " ";
    EXPECT_EQ(keys, "seq func ra a0 a1 a2 a3 t1 s0 s1 s2 s3 depth frame exit_seq ");

    EXPECT_EQ(ask("fn_entry_tail", R"({"count":1000})")["emitted"], 256) << "the tail holds at most 256";
    ojson tail = ask("fn_entry_tail", R"({"count":3})");
    ASSERT_EQ(tail["entries"].size(), 3u);
    EXPECT_EQ(tail["entries"][2]["seq"], 299999u);
    EXPECT_FALSE(tail["entries"][0].contains("depth"));

    ojson cut = ask("fn_entry_dump", R"({"seq_lo":"299990","seq_hi":"999999999","count":"0x800"})");
    EXPECT_EQ(cut["seq_hi"], 300000u) << "seq_hi beyond the total is cut to it";
    EXPECT_EQ(cut["emitted"], 10);
    ojson filtered = ask("fn_entry_dump", R"({"addr_lo":"80010010","addr_hi":"0x80010020","count":4})");
    ASSERT_EQ(filtered["emitted"], 4);
    for (const auto &e : filtered["entries"]) EXPECT_EQ(e["func"], "0x80010010");
    ojson none = ask("fn_entry_dump", R"({"addr_lo":"90000000"})");
    EXPECT_EQ(none["emitted"], 0);
    EXPECT_EQ(ask("fn_entry_dump", R"({"seq_lo":5,"seq_hi":5})")["entries"].size(), 0u);
}

TEST_F(FunctionRings, ExitRingTakesItsOwnRecords) {
    FnExitRecord x{};
    x.entry_seq = 41;
    x.func = 0x80012340u;
    x.v0 = 7;
    x.depth = 2;
    x.frame = 9;
    ASSERT_TRUE(debug_trace_ring_inject(DTR_FN_EXIT, &x));
    EXPECT_EQ(debug_run_line("fn_exit_dump", R"({"id":3})"),
              "{\"id\":3,\"ok\":true,\"total\":1,\"oldest\":0,\"seq_lo\":0,\"seq_hi\":1,\"entries\":[{\"seq\":0,"
              "\"entry_seq\":41,\"func\":\"0x80012340\",\"v0\":\"0x00000007\",\"v1\":\"0x00000000\",\"depth\":2,"
              "\"frame\":9}],\"emitted\":1}");
}

int credit_fn(CPUState *) { return 0; }

TEST(ExecProbes, OverrideWithNegativeCreditPrintsSelf) {
    psx_runtime_install();
    func_override_reset();
    ASSERT_EQ(func_override_add("fake \"quoted\" override", 0x80012000u, credit_fn, FUNC_OVERRIDE_CREDIT_SELF), 0);
    ASSERT_EQ(func_override_add("counted", 0x80013000u, credit_fn, 12), 0);
    ojson r = ask("func_override");
    func_override_reset();
    ASSERT_EQ(r["count"], 2);
    EXPECT_EQ(r["overrides"][0]["id"], "fake \"quoted\" override");
    EXPECT_EQ(r["overrides"][0]["credit"], "self");
    EXPECT_EQ(r["overrides"][1]["credit"], 12);
    EXPECT_EQ(r["overrides"][1]["addr"], "0x00013000");
}

TEST(InterpWatches, FreezeCountsOnlyANamedCandidateAndHoldsAtTheNth) {
    psx_runtime_install();
    ask("insn_freeze", R"({"addr":"0x8009A000","nth":2})");
    insn_freeze_note(0x9A000);   // not a candidate yet
    EXPECT_EQ(interp_watches().insn_freeze_count, 0u);
    overlay_loader_test_name_candidate(0x8009A000u);
    insn_freeze_note(0x9B000);
    insn_freeze_note(0x9A000);
    insn_freeze_note(0x9A000);
    insn_freeze_note(0x9A000);
    ojson s = ask("insn_freeze_status");
    EXPECT_EQ(s["freeze_addr"], "0x0009A000");
    EXPECT_EQ(s["count"], 2u);
    EXPECT_EQ(s["frozen"], 1);
    ask("insn_freeze", R"({"addr":"0"})");
    overlay_loader_test_name_candidate(0);
    EXPECT_EQ(g_fntrace.insn_log_frozen, 0);
}

TEST(DirtyRamStats, FiltersSkipsAndCountsTheTable) {
    psx_runtime_install();
    DirtyRamPcSlot *slots = dirty_ram_pc_table_slots();
    slots[5] = {0x000A0000u, 9, 90, 1, 0xABCD0123u, 1, 0x80010008u};
    slots[6] = {0x000A0100u, 3, 30, 0, 0, 0, 0};
    slots[7] = {0x000A0200u, 0, 0, 0, 0, 0, 0};   // no hits: never listed
    ojson all = ask("dirty_ram_stats", R"({"lo":"800A0000","hi":"0x800A1000"})");
    EXPECT_EQ(all["per_pc_matching"], 2u);
    ASSERT_EQ(all["per_pc"].size(), 2u);
    EXPECT_EQ(all["per_pc"][0]["occ_crc"], "0xABCD0123");
    ojson skipped = ask("dirty_ram_stats", R"({"lo":"800A0000","hi":"800A1000","skip":1000000000})");
    EXPECT_EQ(skipped["per_pc_skipped"], 2u);
    EXPECT_EQ(skipped["per_pc_emitted"], 0u);
    for (int i : {5, 6, 7}) slots[i] = DirtyRamPcSlot{};
}

// Bad input: each row answers its clamp or its text and stays valid JSON.
struct BadInput {
    const char *command, *line, *key;
    std::string want;
};

class BadInputs : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadInputs, AnswerTheirClamp) {
    const BadInput &c = GetParam();
    debug_server_clear_rings();
    ojson r = ask(c.command, c.line);
    ASSERT_FALSE(r.is_discarded());
    EXPECT_EQ(r[c.key].dump(), c.want) << r.dump();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BadInputs,
    ::testing::Values(BadInput{"insn_freeze", R"({"addr":"zz","nth":-1})", "freeze_addr", "\"0x00000000\""},
                      BadInput{"insn_freeze", R"({"nth":-1})", "nth", "4294967295"},
                      BadInput{"s3_smear_watch", R"({"lo":"80000010"})", "armed", "false"},
                      BadInput{"overlay_irq_ratelimit", R"({"n":-3})", "ratelimit", "1"},
                      BadInput{"idle_skip", R"({"enable":2})", "ok", "true"},
                      BadInput{"event_ring_tail", R"({"n":0})", "ok", "true"},
                      BadInput{"event_ring_tail", R"({"n":1000000})", "ok", "true"},
                      BadInput{"fn_entry_tail", R"({"count":1000})", "emitted", "0"},
                      BadInput{"fn_exit_dump", R"({"seq_hi":"99999999999"})", "seq_hi", "0"},
                      BadInput{"lockstep", R"({"lo":100})", "ok", "true"},
                      BadInput{"xlate", R"({"sub":"tables"})", "xlate", "[]"},   // the capture inventory, empty
                      BadInput{"record_frame", R"({})", "armed_frame", "-1"},
                      BadInput{"overlay_dump", R"({"dir":"../x"})", "error",
                               "\"path must stay inside the shots folder\""}),
    [](const auto &i) { return std::to_string(i.index) + "_" + i.param.command; });

}  // namespace
