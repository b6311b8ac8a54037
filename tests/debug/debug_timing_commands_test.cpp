// The host timing, profiling and fingerprint rows: where frame_wall_ring and host_span_ring
// start and what they list, host_profile's empty sampler and its module names, the fingerprint
// listing and its reset on load, gcp_ring's head, groups and CSV file in the shots folder, and the
// starvation ring's empty reply; every reply, refusals and clamped inputs included, is JSON.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "cpu_state.h"
#include "debug_command_run.h"
#include "debug_frame_history.h"
#include "debug_server.h"
#include "debug_reply_buffer.h"
#include "debug_server_input.h"
#include "debug_timing_commands.h"
#include "guest_cycle_profile.h"
#include "host_span.h"
#include "psx_env.h"
#include "psx_test_machine.h"
#include "psx_test_tempdir.h"
#include "psx_translated_shape.h"

namespace {

nlohmann::json ask(const char *row, const std::string &line) {
    const std::string reply = debug_run_line(row, line);
    nlohmann::json j = nlohmann::json::parse(reply, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << row << " " << line << ": " << reply;
    return j;
}

std::string from_line(uint64_t from, int n) {
    return "{\"id\":1,\"from\":" + std::to_string(from) + ",\"n\":" + std::to_string(n) + "}";
}

// The stamps are listed from "from", six numbers each; a start older than the ring, or none,
// is the oldest stamp held, and the reply says where it started.
TEST(HostTimingRows, FrameWallRingListsSixNumbersPerStampFromItsStart) {
    const uint64_t first = host_frame_stamp_total();
    for (int k = 0; k < 3; k++) host_frame_stamp(900 + k, k, 7);
    const nlohmann::json j = ask("frame_wall_ring", from_line(first, 3));
    EXPECT_EQ(j["total"], first + 3);
    EXPECT_EQ(j["from"], first);
    EXPECT_EQ(j["stride"], 6);
    ASSERT_EQ(j["f"].size(), 18u) << j.dump();
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(j["f"][6 * k], 900 + k);
        EXPECT_EQ(j["f"][6 * k + 2], k);
        EXPECT_EQ(j["f"][6 * k + 3], 7);
    }
    EXPECT_LE(j["f"][1], j["f"][7]) << "host times in order";
    for (const char *line : {R"({"id":2,"from":-5,"n":1})", R"({"id":3,"n":0})"}) {
        const nlohmann::json o = ask("frame_wall_ring", line);
        EXPECT_EQ(o["from"], o["oldest"]) << line;
        EXPECT_EQ(o["f"].size(), 6u) << line << ": n at least 1";
    }
    const nlohmann::json late = ask("frame_wall_ring", R"({"id":4,"from":1099511627776,"n":1000000000})");
    EXPECT_EQ(late["from"], 2147483647) << "saturated, newer than every stamp";
    EXPECT_TRUE(late["f"].empty());
}

// "n" 1 lists only the oldest readable span from the start.
TEST(HostTimingRows, HostSpanRingWithOneListsTheOldestSpanFromTheStart) {
    const uint64_t first = host_span_total();
    host_span_record(HOST_SPAN_DISC_READ, 1000, 60, 16);
    host_span_record(HOST_SPAN_MOD_WORK, 2000, 70, 17);
    const nlohmann::json j = ask("host_span_ring", from_line(first, 1));
    ASSERT_EQ(j["events"].size(), 1u) << j.dump();
    const nlohmann::json &e = j["events"][0];
    ASSERT_EQ(e.size(), 7u);
    EXPECT_EQ(e[0], first);
    EXPECT_EQ(e[1], "disc_read");
    EXPECT_EQ(e[2], 1000);
    EXPECT_EQ(e[3], 60);
    EXPECT_EQ(e[6], 16);
    const nlohmann::json all = ask("host_span_ring", R"({"id":2,"n":0})");
    ASSERT_EQ(all["events"].size(), 1u);
    EXPECT_EQ(all["events"][0][0], all["oldest"]);
    EXPECT_TRUE(ask("host_span_ring", R"({"id":3,"from":1099511627776})")["events"].empty());
}

// The sampler records nothing: the reply is its empty profile whatever the filters.
TEST(HostTimingRows, HostProfileOfTheEmptySampler) {
    for (const char *line : {R"({"id":1})", R"({"id":2,"top":0,"frames":5,"pass":1})",
                             R"({"id":3,"top":1000,"frame_lo":100,"frame_hi":99,"since":-3})"}) {
        const nlohmann::json j = ask("host_profile", line);
        EXPECT_EQ(j, nlohmann::json::parse(R"({"id":)" + j["id"].dump() +
                                           R"(,"ok":true,"supported":0,"seq":0,"image_base":"0x0","samples":0,)"
                                           R"("unbinned":0,"top":[],"modules":[]})"))
            << line;
    }
}

int in_the_program(void) { return 1; }

TEST(HostTimingRows, ModuleNamesOfAddresses) {
    char name[96];
    debug_host_module_name(reinterpret_cast<uintptr_t>(&in_the_program), name, sizeof name);
    EXPECT_STREQ(name, "(exe)");
    debug_host_module_name(reinterpret_cast<uintptr_t>(dlsym(RTLD_DEFAULT, "dladdr")), name, sizeof name);
    EXPECT_STREQ(name, "libc.so.6");
    debug_host_module_name(0, name, sizeof name);
    EXPECT_STREQ(name, "(non-image pc)");
    debug_host_module_name(8, name, sizeof name);
    EXPECT_STREQ(name, "(unknown)");
}

// A listing cut at its buffer's limit: a piece that does not fit is left out whole, and the
// closing text still fits, so the cut reply parses.
TEST(HostTimingRows, AListingCutAtItsLimitIsStillJson) {
    DebugReplyBuffer out(64);
    ASSERT_TRUE(out.ok());
    ASSERT_TRUE(out.put("{\"id\":1,\"ok\":true,\"f\":["));
    int listed = 0;
    while (out.put("%s%d", listed ? "," : "", 1000000 + listed)) listed++;
    EXPECT_LT(out.room(), 9u) << "stopped at the first piece that does not fit";
    out.close("]}");
    const nlohmann::json j = nlohmann::json::parse(out.text());
    EXPECT_EQ(j["f"].size(), (size_t)listed);
    EXPECT_GT(listed, 0);
}

TEST(HostTimingRows, StarvationRingAnswersItsEmptyReply) {
    for (const char *line : {R"({"id":7})", R"({"id":7,"count":0,"kind":3})"})
        EXPECT_EQ(debug_run_line("starv_ring", line), R"({"id":7,"ok":true,"total":0,"returned":0,"entries":[]})");
}

// 130 recorded frames in the fingerprint ring, frames 1 to 130.
class FingerprintRow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(psx_test_boot(&m_cpu));
        ASSERT_TRUE(debug_frame_history_start());
        debug_server_set_cpu(&m_cpu);
        debug_fp_reset();
        for (uint64_t f = 1; f <= 130; f++) {
            psx_frame_count_set(f);
            debug_server_record_frame();
        }
        psx_frame_count_reset();
    }
    void TearDown() override {
        debug_server_set_cpu(nullptr);
        debug_input_reset();
    }
    static std::vector<int> frames(const nlohmann::json &j) {
        std::vector<int> out;
        for (const auto &e : j["entries"]) out.push_back(e["frame"]);
        return out;
    }
    CPUState m_cpu{};
};

TEST_F(FingerprintRow, ListsTheOldestEntriesOrThoseOfAFrameRange) {
    const nlohmann::json all = ask("frame_fingerprint", R"({"id":1,"count":3})");
    EXPECT_EQ(all["total"], 130);
    EXPECT_EQ(all["available"], 130);
    EXPECT_EQ(frames(all), (std::vector<int>{1, 2, 3}));
    const nlohmann::json &e = all["entries"][0];
    EXPECT_EQ(e["wr"], "0x14650fb0739d0383");
    EXPECT_EQ(e["wc"], 0);
    for (const char *k : {"pc", "mmio", "sp"}) EXPECT_EQ(e[k], "0x14650fb0739d0383") << k;
    EXPECT_EQ(e["ws"], "0x0000000000000000");
    EXPECT_EQ(frames(ask("frame_fingerprint", R"({"id":2,"frame_lo":100,"frame_hi":99})")), std::vector<int>{});
    EXPECT_EQ(frames(ask("frame_fingerprint", R"({"id":3,"frame_lo":100,"count":2})")), (std::vector<int>{100, 101}));
    EXPECT_EQ(frames(ask("frame_fingerprint", R"({"id":4,"frame_hi":2})")), (std::vector<int>{1, 2}));
    EXPECT_EQ(ask("frame_fingerprint", R"({"id":5,"count":0})")["entries"].size(), 1u);
    EXPECT_EQ(ask("frame_fingerprint", R"({"id":6,"count":1000000000})")["entries"].size(), 130u);
}

// The request only arms the reset; the next loaded save state resets the state and empties the ring.
TEST_F(FingerprintRow, ResetOnLoadEmptiesTheRingAtTheNextLoad) {
    EXPECT_EQ(ask("frame_fingerprint", R"({"id":9,"reset_on_load":1})"),
              nlohmann::json::parse(R"({"id":9,"ok":true,"armed":1})"));
    EXPECT_EQ(ask("frame_fingerprint", R"({"id":10})")["total"], 130);
    EXPECT_EQ(debug_server_note_savestate_loaded(), 1);
    EXPECT_EQ(ask("frame_fingerprint", R"({"id":11})")["total"], 0);
    EXPECT_EQ(debug_server_note_savestate_loaded(), 0) << "once";
}

// Four samples of a frame of their own (the profile keeps every test's samples) in a private
// state folder.
class GcpRow : public ::testing::Test {
protected:
    void SetUp() override {
        static uint32_t s_frame = 5000;
        m_frame = s_frame++;
        setenv("PSX_STATE_DIR", m_dir.path().c_str(), 1);
        psx_env_forget_all();
        ASSERT_TRUE(psx_test_boot(&m_cpu));
        debug_server_set_cpu(&m_cpu);
        psx_frame_count_set(m_frame);
        const uint32_t ra[4] = {0x80001000u, 0x80001000u, 0x80002000u, 0x80001000u};
        const uint32_t weight[4] = {1, 2, 10, 3};
        for (int i = 0; i < 4; i++) {
            m_cpu.gpr[31] = ra[i];
            g_psx_last_fn_entry = 0x80030000u + 0x100u * (uint32_t)(i & 1);
            gcp_record(100 + (uint64_t)i, weight[i]);
        }
        psx_frame_count_reset();
    }
    void TearDown() override {
        debug_server_set_cpu(nullptr);
        unsetenv("PSX_STATE_DIR");
        psx_env_forget_all();
    }
    std::filesystem::path shots(void) const { return m_dir.path() / "shots"; }
    // The request line with the sample's frame as its range.
    std::string line(const std::string &keys) const {
        const std::string f = std::to_string(m_frame);
        return "{" + keys + ",\"frame_lo\":" + f + ",\"frame_hi\":" + f + "}";
    }
    uint32_t m_frame = 0;
    PsxTempDir m_dir;
    CPUState m_cpu{};
};

TEST_F(GcpRow, KeyGroupsByItsFirstLetterHeaviestFirst) {
    const nlohmann::json ra = ask("gcp_ring", line(R"("id":1,"key":"ra")"));
    EXPECT_EQ(ra["key"], "ra");
    EXPECT_EQ(ra["rows"], 4);
    EXPECT_EQ(ra["weight"], 16);
    EXPECT_EQ(ra["drops"], 0);
    EXPECT_EQ(ra["top"], nlohmann::json::parse(R"([{"addr":"0x80002000","weight":10,"share":0.625},
                                                   {"addr":"0x80001000","weight":6,"share":0.375}])"));
    const nlohmann::json fn = ask("gcp_ring", line(R"("id":2,"key":"x","top":0)"));
    ASSERT_EQ(fn["top"].size(), 1u) << "top at least 1";
    EXPECT_EQ(fn["top"][0]["addr"], "0x80030000");
    EXPECT_EQ(fn["top"][0]["weight"], 11);
    const nlohmann::json longkey = ask("gcp_ring", line(R"("id":3,"key":"returnaddressxxxxxxx")"));
    EXPECT_EQ(longkey["key"], "returnaddressxx") << "15 characters";
    EXPECT_EQ(longkey["top"][0]["addr"], "0x80002000");
}

TEST_F(GcpRow, WithoutKeyOrPathOnlyTheHead) {
    for (const char *request : {R"({"id":4})", R"({"id":4,"path":"","key":""})"}) {
        const nlohmann::json j = ask("gcp_ring", request);
        std::vector<std::string> keys;
        for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
        EXPECT_EQ(keys.size(), 9u) << j.dump();
        for (const char *k : {"id", "ok", "period", "total", "capacity", "oldest_frame", "newest_frame",
                              "oldest_cycle", "newest_cycle"})
            EXPECT_TRUE(j.contains(k)) << k;
        EXPECT_EQ(j["newest_frame"], m_frame);
        EXPECT_EQ(j["newest_cycle"], 103);
        EXPECT_EQ(j["capacity"], 524288);
    }
}

// The CSV goes under the shots folder, its rows those of the range; a path that leaves the folder,
// names a file that cannot be made, or is too long a text, is refused and leaves nothing behind.
TEST_F(GcpRow, PathWritesTheRangeAsCsvInTheShotsFolder) {
    const nlohmann::json j = ask("gcp_ring", line(R"("id":5,"path":"p.csv")"));
    EXPECT_EQ(j["rows"], 4);
    EXPECT_EQ(j["weight"], 16);
    std::ifstream in(shots() / "p.csv");
    std::string l;
    int lines = 0;
    while (std::getline(in, l)) lines++;
    EXPECT_EQ(lines, 5) << "the header and a row per sample";
    struct Refusal {
        std::string path;
        const char *error;
    };
    for (const Refusal &r : {Refusal{"../p.csv", "path must stay inside the shots folder"},
                             Refusal{"/tmp/p.csv", "path must stay inside the shots folder"},
                             Refusal{"nope/p.csv", "cannot open path"},
                             Refusal{std::string(600, 'a') + ".csv", "path must be a text of at most 511 bytes"}}) {
        const nlohmann::json no = ask("gcp_ring", R"({"id":6,"path":")" + r.path + R"("})");
        EXPECT_EQ(no, nlohmann::json::parse(std::string(R"({"id":6,"ok":false,"error":")") + r.error + "\"}"))
            << r.path.substr(0, 20);
    }
    int files = 0;
    for (const auto &e : std::filesystem::directory_iterator(shots())) files += e.path().filename() != "p.csv";
    EXPECT_EQ(files, 0);
    EXPECT_FALSE(std::filesystem::exists(m_dir.path() / "p.csv"));
}

}  // namespace
