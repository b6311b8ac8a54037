// The renderer-side rows' own logic in-process: the PGXP word-miss listing's window over injected
// misses, the census CSV written to a stream, and the HD texture report's escaping of a pack root
// that holds a quote.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "debug_command_run.h"
#include "gpu_hd_textures.h"
#include "pgxp.h"
#include "pgxp_internal.h"
#include "psx_test_tempdir.h"
#include "ws_engine.h"

namespace {

using ojson = nlohmann::ordered_json;

struct MissCase {
    const char *name;
    int count;
    uint64_t injected;
    uint64_t want;   // entries listed
};

class PgxpMissRing : public ::testing::TestWithParam<MissCase> {};

TEST_P(PgxpMissRing, ListsTheNewestOldestFirst) {
    const MissCase &c = GetParam();
    for (uint64_t i = 0; i < c.injected; i++) {
        const PGXPValue shadow{};
        pgxp_note_word_miss(0x80100000u + (uint32_t)i * 4, 0xAB000000u | (uint32_t)i, &shadow, (uint8_t)(i % 6));
    }
    const uint64_t total = pgxp_word_miss_ring(nullptr, nullptr);
    const ojson r = ojson::parse(debug_run_line("pgxp_miss_ring", "{\"count\":" + std::to_string(c.count) + "}"));
    EXPECT_EQ(r["total"], total);
    ASSERT_EQ(r["entries"].size(), c.want);
    static const char *const kReasons[6] = {"?", "untracked", "mismatch", "partial", "no_z", "?"};
    for (size_t k = 0; k < c.want; k++) {
        const ojson &e = r["entries"][k];
        const uint64_t seq = total - c.want + k;
        EXPECT_EQ(e["seq"], seq);
        const uint64_t i = c.injected - c.want + k;   // this run's injection index
        char addr[16];
        std::snprintf(addr, sizeof addr, "0x%08X", 0x80100000u + (uint32_t)i * 4);
        EXPECT_EQ(e["addr"], addr);
        EXPECT_EQ(e["reason"], kReasons[i % 6]);
        EXPECT_EQ(e["live"], i % 6 == 1 ? 0 : 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, PgxpMissRing, ::testing::Values(
    MissCase{"negative_count_lists_none", -1, 3, 0},
    MissCase{"zero_lists_none", 0, 3, 0},
    MissCase{"newest_three", 3, 10, 3},
    MissCase{"at_most_the_ring", 100000, PGXP_WORD_MISS_RING_SIZE + 5, PGXP_WORD_MISS_RING_SIZE}),
    [](const auto &i) { return std::string(i.param.name); });

// The frames asked for, in recording order, under the CSV header.
TEST(WsCensusStream, WritesTheFramesAskedFor) {
    const uint64_t before = gpu_ws_census_seq();
    for (uint32_t frame : {700000u, 700001u, 700002u, 700001u}) {
        WsCensusNote n{};
        n.frame = frame;
        n.src_addr = 0x80012340u + frame % 16;
        n.x = 10;
        n.y = -4;
        n.xmin = 2;
        n.xmax = 30;
        n.opcode = 0x28;
        n.tagged = 1;
        gpu_ws_census_note(n);
    }
    ASSERT_EQ(gpu_ws_census_seq(), before + 4);
    char *bytes = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&bytes, &size);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(gpu_ws_census_write(700001, 700001, f), 2);
    std::fclose(f);
    const std::string text(bytes, size);
    std::free(bytes);
    const std::string head = "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n";
    ASSERT_EQ(text.rfind(head, 0), 0u) << text;
    std::vector<std::string> rows;
    for (size_t p = head.size(); p < text.size();) {
        const size_t end = text.find('\n', p);
        rows.push_back(text.substr(p, end - p));
        p = end + 1;
    }
    ASSERT_EQ(rows.size(), 2u);
    for (const std::string &row : rows) {
        EXPECT_EQ(row.rfind("700001,0x80012341,", 0), 0u) << row;
        EXPECT_NE(row.find(",10,-4,2,30,0,0x28,1"), std::string::npos) << row;
    }
}

// A root with a quote and a backslash stays one JSON text in the report.
TEST(HdTexturesReport, EscapesThePackRoot) {
    PsxTempDir dir;
    const std::filesystem::path root = dir.path() / "pa\"ck\\1";
    ASSERT_TRUE(std::filesystem::create_directories(root));
    char err[512] = "";
    ASSERT_EQ(gpu_hd_textures_configure(root.c_str(), 1, 0, err, sizeof err), 1) << err;
    const ojson r = ojson::parse(debug_run_line("hd_textures", "{\"replacements\":0}"));
    EXPECT_EQ(r["root"], root.string());
    EXPECT_EQ(r["replacements"], false);
    EXPECT_EQ(gpu_hd_textures_configure("", 0, 0, err, sizeof err), 1) << err;
    EXPECT_EQ(ojson::parse(debug_run_line("hd_textures", "{\"replacements\":1}"))["error"],
              "no texture pack is configured; enable the mod and click Play");
}

}  // namespace
