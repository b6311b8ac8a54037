// The frame trace: records from a test clock, the ring's capacity and wrap, and the exports
// parsed back (JSON, CSV, also by Python's csv module, Chrome trace events), with the debug
// server's row.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "debug_command_run.h"
#include "frame_trace.h"
#include "psx_test_tempdir.h"

namespace {

uint64_t s_now;
uint64_t test_clock(void) { return s_now; }

class FrameTrace : public ::testing::Test {
protected:
    void SetUp() override {
        psx_frame_trace_set_enabled(1);
        psx_frame_trace_set_clock(test_clock);
        psx_frame_trace_reset();
        s_now = 100;
    }
    void TearDown() override {
        setenv("PSX_FRAME_TRACE_CAP", "2048", 1);
        unsetenv("PSX_FRAME_TRACE");
        psx_frame_trace_configure_from_env();
        unsetenv("PSX_FRAME_TRACE_CAP");
        psx_frame_trace_set_clock(nullptr);
        psx_frame_trace_reset();
    }
    // One frame opened at ms, with a stage time unless none, published or not.
    static void frame(uint64_t ms, bool published, uint64_t stage_us = 10) {
        s_now = ms;
        ASSERT_EQ(psx_frame_trace_open(), 1);
        if (stage_us) psx_frame_trace_add(PSX_FT_PAIR_TOTAL, stage_us);
        psx_frame_trace_result(published, 7, -1, nullptr);
        psx_frame_trace_commit();
    }
    static std::vector<PsxFrameTraceRecord> records(unsigned max = PSX_FRAME_TRACE_CAP_MAX) {
        std::vector<PsxFrameTraceRecord> out(max);
        out.resize(psx_frame_trace_read(out.data(), max));
        return out;
    }
    template <typename F> static std::string exported(F exporter, unsigned max = 0) {
        const int n = exporter(nullptr, 0, max);
        std::string text((size_t)n + 1, '\0');
        EXPECT_EQ(exporter(text.data(), n + 1, max), n);
        text.resize((size_t)n);
        return text;
    }
};

TEST_F(FrameTrace, ADisabledTraceOpensNothingAndRecordsNothing) {
    psx_frame_trace_set_enabled(0);
    EXPECT_EQ(psx_frame_trace_open(), 0);
    psx_frame_trace_add(1, 50);
    psx_frame_trace_flag(PSX_FT_SCENE);
    psx_frame_trace_result(1, 3, 0, "x");
    psx_frame_trace_commit();
    EXPECT_EQ(psx_frame_trace_committed(), 0u);
    EXPECT_EQ(psx_frame_trace_missing(), 0u);
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(nlohmann::json::parse(exported(psx_frame_trace_to_json))["records"].size(), 0u);
    // Per-frame calls without an open record do nothing either.
    psx_frame_trace_set_enabled(1);
    psx_frame_trace_commit();
    EXPECT_EQ(psx_frame_trace_committed(), 0u);
}

TEST_F(FrameTrace, TheSwitchAndTheCapacityComeFromTheEnvironment) {
    const struct {
        const char *cap;
        unsigned expected;
    } cases[] = {{"2048", 2048}, {"100", 128}, {"63", 128}, {"5000", 4096}, {"64", 64}, {"0x100", 256}, {"", 256}};
    setenv("PSX_FRAME_TRACE", "1", 1);
    for (const auto &c : cases) {
        setenv("PSX_FRAME_TRACE_CAP", c.cap, 1);
        psx_frame_trace_configure_from_env();
        EXPECT_EQ(psx_frame_trace_capacity(), c.expected) << c.cap;
    }
    EXPECT_EQ(psx_frame_trace_enabled(), 1);
    for (const char *off : {"0", "", "0yes"}) {
        setenv("PSX_FRAME_TRACE", off, 1);
        psx_frame_trace_configure_from_env();
        EXPECT_EQ(psx_frame_trace_enabled(), 0) << off;
    }
}

TEST_F(FrameTrace, RecordsCarryWhatTheFrameReported) {
    frame(100, true);
    frame(116, false);
    frame(133, true);
    s_now = 90;   // a clock that goes back: the trace's does not
    ASSERT_EQ(psx_frame_trace_open(), 1);
    psx_frame_trace_attempt(9, 2, 40);   // a shed frame is not missing its telemetry
    psx_frame_trace_ids(3, 4000);
    psx_frame_trace_result(0, 7, 1, "a reason of thirty characters");
    psx_frame_trace_draw(0, 11, 3);
    psx_frame_trace_draw(1, 12, 4);
    psx_frame_trace_draw(2, 99, 99);
    psx_frame_trace_eye_cycles(1, 500);
    psx_frame_trace_gpu(100, 0xFFFFFFF0u);
    psx_frame_trace_gpu(28, 0x20);
    psx_frame_trace_add(3, 0xFFFFFFF0ull);
    psx_frame_trace_add(3, 0x20);
    psx_frame_trace_add(29, 5);
    psx_frame_trace_xr_cadence(7, 0);
    psx_frame_trace_source(4);
    psx_frame_trace_source(5);
    psx_frame_trace_commit();
    ASSERT_EQ(psx_frame_trace_open(), 1);   // nothing reported at all
    psx_frame_trace_io("disc");
    psx_frame_trace_commit();

    const std::vector<PsxFrameTraceRecord> r = records();
    ASSERT_EQ(r.size(), 5u);
    const uint64_t ages[] = {0, 16, 0, 0, 0};
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(r[i].seq, i + 1);
        EXPECT_EQ(r[i].pair_age_ms, ages[i]) << i;
    }
    EXPECT_EQ(r[0].flags, PSX_FT_PUBLISHED);
    EXPECT_EQ(r[0].source, 1);
    EXPECT_EQ(r[1].flags, PSX_FT_STALE) << "no reason: stale, not failed";
    const PsxFrameTraceRecord &shed = r[3];
    EXPECT_EQ(shed.open_ms, 133u);
    EXPECT_EQ(shed.flags, PSX_FT_SHED | PSX_FT_STALE | PSX_FT_FAILED | PSX_FT_XR_REPEAT);
    EXPECT_STREQ(shed.failure, "a reason of thirty char");
    EXPECT_EQ(shed.eye_failed, 1);
    EXPECT_EQ(shed.attempt, 9u);
    EXPECT_EQ(shed.guest_frame, 3u);
    EXPECT_EQ(shed.guest_cycle, 4000u);
    EXPECT_EQ(shed.shed, 2u);
    EXPECT_EQ(shed.shed_ms, 40u);
    EXPECT_EQ(shed.prims_l, 11u);
    EXPECT_EQ(shed.prims_r, 12u);
    EXPECT_EQ(shed.prims, 12u) << "the last eye reported";
    EXPECT_EQ(shed.tex_prims, 4u);
    EXPECT_EQ(shed.cycles_r, 500u);
    EXPECT_EQ(shed.tex_bytes, 128u);
    EXPECT_EQ(shed.vram_leaks, 0xFFFFFFFFu);
    EXPECT_EQ(shed.stages_us[3], 0xFFFFFFFFu);
    EXPECT_EQ(shed.source, 4);
    EXPECT_EQ(shed.pair_age_ms, 0u) << "133 - 133";
    EXPECT_EQ(r[4].flags, PSX_FT_IO | PSX_FT_NO_TELEMETRY);
    EXPECT_STREQ(r[4].note, "disc");
    EXPECT_EQ(r[4].eye_failed, -1);
    EXPECT_EQ(psx_frame_trace_missing(), 1u);
}

TEST_F(FrameTrace, TheRingKeepsTheNewestRecordsOnceItWraps) {
    setenv("PSX_FRAME_TRACE_CAP", "64", 1);
    psx_frame_trace_configure_from_env();
    psx_frame_trace_set_enabled(1);
    for (uint64_t i = 0; i < 70; i++) frame(1000 + i, true);
    EXPECT_EQ(psx_frame_trace_committed(), 70u);
    EXPECT_EQ(psx_frame_trace_dropped(), 6u);
    std::vector<PsxFrameTraceRecord> r = records();
    ASSERT_EQ(r.size(), 64u);
    for (size_t i = 0; i < r.size(); i++) EXPECT_EQ(r[i].seq, 7 + i) << "oldest first";
    r = records(3);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].seq, 68u);
    const nlohmann::json j = nlohmann::json::parse(exported(psx_frame_trace_to_json, 2));
    ASSERT_EQ(j["records"].size(), 2u);
    EXPECT_EQ(j["records"][1]["seq"], 70);
    EXPECT_EQ(j["dropped"], 6);
    EXPECT_EQ(j["count"], 70);
    psx_frame_trace_reset();
    EXPECT_TRUE(records().empty());
    frame(5, true);
    EXPECT_EQ(records()[0].seq, 1u) << "numbered from 1 again";
}

TEST_F(FrameTrace, TheJsonExportParsesBackWithItsTextsEscaped) {
    psx_frame_trace_session("xr \"runtime\"", 13889);
    frame(100, true);
    ASSERT_EQ(psx_frame_trace_open(), 1);
    psx_frame_trace_note("a\"b\\c\nd\x01");
    psx_frame_trace_result(0, 2, 0, "eye_abort");
    psx_frame_trace_commit();
    const std::string text = exported(psx_frame_trace_to_json);
    const nlohmann::json j = nlohmann::json::parse(text);
    EXPECT_EQ(j["enabled"], 1);
    EXPECT_EQ(j["capacity"], 2048);
    EXPECT_EQ(j["missing"], 1);
    EXPECT_EQ(j["runtime"], "xr \"runtime\"");
    EXPECT_EQ(j["target_period_us"], 13889);
    ASSERT_EQ(j["records"].size(), 2u);
    const nlohmann::json &r = j["records"][1];
    EXPECT_EQ(r["note"], "a\"b\\c\nd\x01");
    EXPECT_EQ(r["failure"], "eye_abort");
    EXPECT_EQ(r["flags"], PSX_FT_STALE | PSX_FT_FAILED | PSX_FT_NO_TELEMETRY);
    EXPECT_EQ(r["pair_age_ms"], 0);
    EXPECT_EQ(r["eye_failed"], 0);
    EXPECT_EQ(r["stages_us"].size(), (size_t)PSX_FRAME_TRACE_STAGES);
    EXPECT_EQ(j["records"][0]["stages_us"]["pair_total"], 10);
    EXPECT_EQ(j["records"][0]["stages_us"]["game_select"], 0);
    EXPECT_STREQ(psx_frame_trace_stage_name(28), "game_select");
    EXPECT_STREQ(psx_frame_trace_stage_name(29), "?");
    char names[96];
    EXPECT_EQ(psx_frame_trace_flag_names(0x3FF, names, sizeof names), 84u);
    EXPECT_STREQ(names, "published|stale|shed|failed|xr_empty|scene|io|no_telemetry|baseline_reused|xr_repeat");
    EXPECT_EQ(psx_frame_trace_flag_names(0x3FF, names, 10), 9u);
    EXPECT_STREQ(names, "published");
}

TEST_F(FrameTrace, ExportsReportTheirFullLengthWhateverTheBuffer) {
    frame(100, true);
    const int n = psx_frame_trace_to_json(nullptr, 0, 0);
    const std::string whole = exported(psx_frame_trace_to_json);
    ASSERT_EQ((int)whole.size(), n);
    char small[16];
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(psx_frame_trace_to_json(small, sizeof small, 0), n);
    EXPECT_EQ(std::string(small), whole.substr(0, 15));
    EXPECT_EQ(psx_frame_trace_to_csv(small, -1, 0), 0);
    EXPECT_EQ(psx_frame_trace_to_chrome_json(small, 0, 0), 0);
    EXPECT_GT(psx_frame_trace_to_chrome_json(nullptr, 0, 0), 0);
}

// Split one CSV line at commas outside quotes.
std::vector<std::string> csv_fields(const std::string &line) {
    std::vector<std::string> out(1);
    bool quoted = false;
    for (char c : line) {
        if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted)
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

TEST_F(FrameTrace, TheCsvExportHasOneRowPerRecordUnderItsHeader) {
    frame(100, true);
    ASSERT_EQ(psx_frame_trace_open(), 1);
    psx_frame_trace_attempt(4, 3, 25);
    psx_frame_trace_flag(PSX_FT_BASELINE_REUSED);
    psx_frame_trace_result(0, 1, 1, "pair_publish");
    psx_frame_trace_note("n");
    psx_frame_trace_commit();
    std::istringstream in(exported(psx_frame_trace_to_csv));
    std::string line;
    std::vector<std::vector<std::string>> rows;
    while (std::getline(in, line)) rows.push_back(csv_fields(line));
    ASSERT_EQ(rows.size(), 3u);
    const std::vector<std::string> &head = rows[0];
    ASSERT_EQ(head.size(), 24u + PSX_FRAME_TRACE_STAGES + 2u);
    for (const auto &row : rows) EXPECT_EQ(row.size(), head.size());
    auto column = [&](const char *name) {
        for (size_t i = 0; i < head.size(); i++)
            if (head[i] == name) return i;
        ADD_FAILURE() << name;
        return (size_t)0;
    };
    const std::vector<std::string> &r = rows[2];
    EXPECT_EQ(r[column("seq")], "2");
    EXPECT_EQ(r[column("attempt")], "4");
    EXPECT_EQ(r[column("flags")], "stale|shed|failed|baseline_reused");
    EXPECT_EQ(r[column("streak_ms")], "25");
    EXPECT_EQ(r[column("eye_failed")], "1");
    EXPECT_EQ(r[column("failure")], "pair_publish");
    EXPECT_EQ(r[column("note")], "n");
    EXPECT_EQ(r[column("guest_sim")], "0");
    EXPECT_EQ(rows[1][column("pair_total")], "10");
    EXPECT_EQ(rows[1][column("flags")], "published");
}

// The failure and the note, quoted with their quotes doubled, come back whole through Python's
// csv module: quotes, commas and a line break inside a field.
TEST_F(FrameTrace, PythonsCsvReaderGetsTheFailureAndTheNoteBackWhole) {
    ASSERT_EQ(psx_frame_trace_open(), 1);
    psx_frame_trace_result(0, 1, 0, "x\"y,z\"");
    psx_frame_trace_note("a \"b\", c\nd");
    psx_frame_trace_commit();
    PsxTempDir dir;
    const std::string csv = dir.write("trace.csv", exported(psx_frame_trace_to_csv)).string();
    const std::string command = std::string(PYTHON3_BIN) +
                                " -c 'import csv, json, sys; rows = list(csv.DictReader(open(sys.argv[1], newline=\"\")));"
                                " print(json.dumps([len(rows), len(rows[0]), rows[0][\"failure\"], rows[0][\"note\"]]))' " +
                                csv;
    FILE *p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    ASSERT_EQ(pclose(p), 0) << out;
    const nlohmann::json got = nlohmann::json::parse(out);
    EXPECT_EQ(got, nlohmann::json::parse(R"([1, 55, "x\"y,z\"", "a \"b\", c\nd"])"));
}

TEST_F(FrameTrace, ChromeEventsLieEndToEndFromTheOpenTime) {
    s_now = 50;
    ASSERT_EQ(psx_frame_trace_open(), 1);
    psx_frame_trace_add(0, 5);
    psx_frame_trace_add(3, 7);
    psx_frame_trace_attempt(2, 0, 0);
    psx_frame_trace_result(1, 2, -1, nullptr);
    psx_frame_trace_commit();
    const nlohmann::json j = nlohmann::json::parse(exported(psx_frame_trace_to_chrome_json));
    const nlohmann::json &ev = j["traceEvents"];
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0]["name"], "guest_sim");
    EXPECT_EQ(ev[0]["ts"], 50000);
    EXPECT_EQ(ev[0]["dur"], 5);
    EXPECT_EQ(ev[1]["name"], "eye_guest_l");
    EXPECT_EQ(ev[1]["ts"], 50005);
    EXPECT_EQ(ev[1]["ph"], "X");
    EXPECT_EQ(ev[1]["args"]["seq"], 1);
    EXPECT_EQ(ev[1]["args"]["pair_id"], 2);
    EXPECT_EQ(ev[1]["args"]["flags"], "published");
}

TEST_F(FrameTrace, TheDebugRowAnswersWithTheCountersAndTheChosenExport) {
    frame(100, true);
    frame(116, false, 0);
    struct {
        const char *request, *format;
        bool chrome;
    } cases[] = {{R"({"id":5})", "json", false},
                 {R"({"id":5,"format":"chrome","max":1})", "chrome", true},
                 {R"({"id":5,"format":"csv","max":-3})", "csv", false}};
    for (const auto &c : cases) {
        const nlohmann::json j = nlohmann::json::parse(debug_run_line("frame_trace", c.request));
        EXPECT_EQ(j["id"], 5);
        EXPECT_EQ(j["ok"], true);
        EXPECT_EQ(j["enabled"], 1);
        EXPECT_EQ(j["count"], 2);
        EXPECT_EQ(j["missing"], 1);
        EXPECT_EQ(j["dropped"], 0);
        EXPECT_EQ(j["format"], c.format);
        EXPECT_EQ(j["trace"].contains("traceEvents"), c.chrome) << c.request;
        if (!c.chrome) {
            EXPECT_EQ(j["trace"]["records"].size(), 2u) << "max 0 or less: all";
        }
    }
    EXPECT_EQ(nlohmann::json::parse(debug_run_line("frame_trace", "{}"))["max"], 240);
}

}  // namespace
