// The capture on the test machine: the region table, the preserve before a DMA, the capture JSON
// with its runs, windows and guards, and the commit's history files, store and addendum lines.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "capture_test_util.h"
#include "crc32.h"
#include "dirty_ram.h"
#include "dma.h"
#include "fntrace.h"
#include "overlay_capture.h"
#include "psx_dirty_dispatch.h"
#include "psx_memory.h"
#include "psx_native_guard.h"

namespace fs = std::filesystem;

namespace {

// Each test gets a new dir and pages, while cpu is static and shared by them all. TearDown resets
// the capture before dir is destroyed, so the capture no longer points into the folder by then.
class Capture : public ::testing::Test {
protected:
    void SetUp() override { cap_start(&cpu, dir, true); }
    void TearDown() override { overlay_capture_reset_for_test(); }

    // The live machine as a view whose written pages are those of [a, b) (plain form).
    OverlayCaptureView live(uint32_t a, uint32_t b) {
        // The view holds pointers to live RAM, the live marks and this fixture's pages, not
        // copies. Marks set later show through an older view, and another call to live() rewrites
        // pages under it, so a test that needs the earlier JSON has to build the text before it
        // changes anything.
        overlay_capture_exec_pages(g_dirty_marks.exec_pc, g_psx_ram_size, a, b, false, pages,
                                   dirty_ram_get_bitmap_word_count());
        return OverlayCaptureView{memory_get_ram_ptr(), g_psx_ram_size, g_dirty_marks.dispatch_pc,
                                  &g_dirty_marks.dispatch_seg[0][0], g_dirty_marks.exec_pc, pages,
                                  dirty_ram_get_bitmap_word_count()};
    }

    static CPUState cpu;
    PsxTempDir dir;
    uint32_t pages[DIRTY_RAM_BITMAP_WORDS];
};
CPUState Capture::cpu;

// The table is keyed by address: new bytes at a known address replace the old copy and its CRC,
// and the count stays at one.
TEST_F(Capture, RegionTableKeepsOneCopyPerAddressUpToItsLimit) {
    std::string bytes(256, 'a');
    overlay_capture_on_dma(0xA0000, 256, bytes.data());
    const uint32_t crc = overlay_capture_get_region_crc(0xA0000, 256);
    EXPECT_EQ(crc, crc32_compute(bytes.data(), 256));
    overlay_capture_on_dma(0xA0000, 256, bytes.data());   // an identical reload changes nothing
    EXPECT_EQ(overlay_capture_count(), 1);
    EXPECT_EQ(overlay_capture_get_region_crc(0xA0000, 256), crc);
    bytes[7] = 'b';
    overlay_capture_on_dma(0xA0000, 256, bytes.data());
    EXPECT_EQ(overlay_capture_count(), 1);
    EXPECT_EQ(overlay_capture_get_region_crc(0xA0000, 256), crc32_compute(bytes.data(), 256));
    // 0xA0000 already holds one slot, so this loop offers one address more than fits and only its
    // last one is refused.
    for (uint32_t i = 1; i < OVERLAY_CAPTURE_MAX_REGIONS + 1; i++) overlay_capture_on_dma(0x100000 + 4 * i, 4, "wxyz");
    EXPECT_EQ(overlay_capture_count(), (int)OVERLAY_CAPTURE_MAX_REGIONS) << "the 4097th address is not recorded";
    // The refused address answers with the CRC of four zero bytes, not of "wxyz", so the bytes
    // offered for it were not kept.
    EXPECT_EQ(overlay_capture_get_region_crc(0x100000 + 4 * OVERLAY_CAPTURE_MAX_REGIONS, 4), crc32_compute("\0\0\0\0", 4));
}

TEST_F(Capture, HostLoadsAsCdromDmaReachTheCaptureOutsideTheReservedWindow) {
    const uint32_t words[4] = {1, 2, 3, 4};
    // The addresses are the first of the window, one inside it and its last 16 bytes. The writes
    // themselves succeed; they are just not recorded.
    for (uint32_t addr : {0x801C0000u, 0x801D0000u, 0x801FFFF0u}) ASSERT_EQ(dma_host_cdrom_write(addr, words, 16, -1), 1);
    EXPECT_EQ(overlay_capture_count(), 0) << "0x1C0000..0x1FFFFF is left out";
    ASSERT_EQ(dma_host_cdrom_write(0x800A0000u, words, 16, -1), 1);
    // These 16 bytes end exactly at 0x801C0000, so a load that touches the window's start without
    // entering it is still recorded.
    ASSERT_EQ(dma_host_cdrom_write(0x801BFFF0u, words, 16, -1), 1);
    EXPECT_EQ(overlay_capture_count(), 2);
    // The load went to 0x800A0000 and is looked up as 0xA0000: regions are keyed by RAM offset,
    // without the segment bits.
    EXPECT_EQ(overlay_capture_get_region_crc(0xA0000, 16), crc32_compute(words, 16));
}

TEST_F(Capture, NothingIsCapturedBeforeTheGameStartsOrWhileDisabled) {
    overlay_capture_reset_for_test();
    PsxTempDir other;
    // Starts again on a second store, because SetUp has already made a capture active on dir.
    cap_start(&cpu, other, true);
    // Each switch is tried alone: first enabled with the game not started, then started with the
    // capture disabled. Either one being off is enough to record nothing.
    fntrace_set_game_started(0);
    overlay_capture_on_dma(0xA0000, 4, "abcd");
    EXPECT_EQ(overlay_capture_active(), 0);
    overlay_capture_set_enabled(0);
    fntrace_set_game_started(1);
    overlay_capture_on_dma(0xA0000, 4, "abcd");
    EXPECT_EQ(overlay_capture_count(), 0);
    EXPECT_EQ(overlay_capture_active(), 0);
}

TEST_F(Capture, ADmaOverCodeThatRanPreservesItsEvidenceAndClearsIt) {
    overlay_capture_on_dma(0x10, 4, "abcd");   // capture becomes active
    // A DMA into pages that never ran writes and clears nothing.
    cap_mark_executed(0xA0000, true);
    cap_mark_executed(0xA0004);
    overlay_capture_before_dma(0xB0000, 0x800);
    overlay_capture_wait_pending();
    EXPECT_TRUE(cap_history(dir).empty());
    // The byte index is the offset shifted right by 5: 2 for the word and 3 for the bit within its
    // byte.
    EXPECT_NE(g_dirty_marks.exec_pc[0xA0000 >> 5], 0);

    // Known bytes go into RAM before the DMA is announced, so the saved region can be checked
    // against what the page held at that moment.
    std::memcpy(memory_get_ram_ptr() + 0xA0000, "\x21\x10\x00\x00", 4);
    overlay_capture_before_dma(0x800A0000u, 0x800);
    // The marks are checked before the wait: they are cleared by the time the call returns, so
    // code loaded by the DMA starts with no evidence. The files are read only after the wait.
    EXPECT_EQ(g_dirty_marks.exec_pc[0xA0000 >> 5], 0) << "the page's evidence is cleared";
    EXPECT_EQ(g_dirty_marks.dispatch_pc[0xA0000 >> 5], 0);
    EXPECT_EQ(g_dirty_marks.dispatch_seg[1][0xA0000 >> 5], 0);
    EXPECT_EQ(g_dirty_marks.dispatch_page[0xA0 >> 5] & (1u << (0xA0 & 31)), 0u);
    EXPECT_EQ(g_dirty_marks.exec_page[0xA0 >> 5] & (1u << (0xA0 & 31)), 0u);
    overlay_capture_wait_pending();

    const auto history = cap_history(dir);
    ASSERT_EQ(history.size(), 1u);
    const std::string text = psx_test_read_file(history[0]);
    // With a single commit the store and the history file hold the same text.
    EXPECT_EQ(psx_test_read_file(cap_store(dir)), text);
    EXPECT_TRUE(cap_json_ok(text));
    // The DMA covers only 0x800 bytes, yet the whole page is saved: 4096 bytes and a 4-byte guard
    // make 4100.
    EXPECT_NE(text.find("\"load_addr\": \"0x800A0000\",\n    \"size\": 4100,\n    \"guard_bytes\": 4,"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\"executed_pcs\": [\"0x800A0000\", \"0x800A0004\"],"), std::string::npos);
    EXPECT_NE(text.find("\"dispatch_entry_segments\": {\"kuseg\": [], \"kseg0\": [\"0x800A0000\"], \"kseg1\": []},"),
              std::string::npos);
    // The length 4 is given because the expected bytes contain zeros, at which a plain C string
    // would stop.
    EXPECT_EQ(cap_base64_decode(cap_string_field(text, "bytes_b64")).substr(0, 4), std::string("\x21\x10\x00\x00", 4));

    const auto lines = cap_addendum_lines(dir);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(cap_json_ok(lines[0])) << lines[0];
    // The space in "TEST GAME" is written as an underscore.
    EXPECT_EQ(lines[0].rfind("{\"schema\":\"psxzorvek overlay capture addendum v1\",\"game\":\"TEST_GAME\",", 0), 0u);
    // The fnv64 field repeats the history file's name without its extension, which ties the line
    // to its file.
    EXPECT_NE(lines[0].find("\"sequence\":1,\"reason\":\"preserve-outgoing\",\"fnv64\":\"" +
                            history[0].stem().string() + "\",\"captures\":[{\"schema\":"),
              std::string::npos);
    std::string compact;
    ASSERT_TRUE(overlay_capture_json_compact(text, &compact));
    EXPECT_EQ(lines[0].substr(lines[0].find("\"captures\":")), "\"captures\":" + compact + "}");
}

TEST_F(Capture, JsonRunsStayInsideTheirWindowsWithGuardsInsideRam) {
    EXPECT_EQ(overlay_capture_json(live(0, 0)), "[\n\n]\n") << "an empty capture";
    const uint32_t floor = g_overlay_region_floor & ~0xFFFu;
    // Pages 15 and 16 touch, as do the two around the floor, yet each must come out as its own
    // region: a run is cut at 0x10000 and at the region floor. The last page ends with RAM, so it
    // has no room for a guard and its size is 4096 instead of 4100.
    for (uint32_t off : {15u * 4096, 16u * 4096, floor - 4096, floor, g_psx_ram_size - 4096}) cap_mark_executed(off);
    const std::string text = overlay_capture_json(live(0, g_psx_ram_size));
    EXPECT_TRUE(cap_json_ok(text));
    char want[5][96];
    std::snprintf(want[0], 96, "\"load_addr\": \"0x8000F000\",\n    \"size\": 4100,");
    std::snprintf(want[1], 96, "\"load_addr\": \"0x80010000\",\n    \"size\": 4100,");
    std::snprintf(want[2], 96, "\"load_addr\": \"0x%08X\",\n    \"size\": 4100,", 0x80000000u | (floor - 4096));
    std::snprintf(want[3], 96, "\"load_addr\": \"0x%08X\",\n    \"size\": 4100,", 0x80000000u | floor);
    std::snprintf(want[4], 96, "\"load_addr\": \"0x%08X\",\n    \"size\": 4096,\n    \"guard_bytes\": 0,",
                  0x80000000u | (g_psx_ram_size - 4096));
    size_t at = 0;
    for (const char *w : want) {
        const size_t found = text.find(w, at);
        ASSERT_NE(found, std::string::npos) << w << "\n" << text.substr(0, 2000);
        // Each search starts after the previous match, so the regions must also appear in rising
        // address order.
        at = found + 1;
    }
}

TEST_F(Capture, CommitsStoreEachContentOnceAndKeepTheNewestStore) {
    overlay_capture_on_dma(0x10, 4, "abcd");
    cap_mark_executed(0xA0000, true);
    const OverlayCaptureView first = live(0, g_psx_ram_size);
    // Taken now, because the view follows the live marks and would include 0xC0000 once that is
    // marked below.
    const std::string first_text = overlay_capture_json(first);
    const uint64_t sig = overlay_capture_commit_view(&first, "autocap", 6);
    ASSERT_NE(sig, 0u);
    // Equal content returns the same signature but adds neither a history file nor a line, even
    // under a new sequence number.
    EXPECT_EQ(overlay_capture_commit_view(&first, "autocap", 7), sig) << "the same capture twice";
    EXPECT_EQ(cap_history(dir).size(), 1u);
    EXPECT_EQ(cap_addendum_lines(dir).size(), 1u);

    // Sequence 5 after 7: history and a line, the store keeps the newer content.
    cap_mark_executed(0xC0000);
    const OverlayCaptureView second = live(0, g_psx_ram_size);
    ASSERT_NE(overlay_capture_commit_view(&second, "autocap", 5), 0u);
    EXPECT_EQ(cap_history(dir).size(), 2u);
    EXPECT_EQ(cap_addendum_lines(dir).size(), 2u);
    // The sequence number decides what the store holds, not the order of the calls, so a commit
    // that arrives late cannot replace newer content.
    EXPECT_EQ(psx_test_read_file(cap_store(dir)), first_text);
}

TEST_F(Capture, ASignatureClashTakesTheCounterNameAndATornLineIsClosed) {
    overlay_capture_on_dma(0x10, 4, "abcd");
    cap_mark_executed(0xA0000);
    const OverlayCaptureView view = live(0, g_psx_ram_size);
    const std::string text = overlay_capture_json(view);
    char name[32];
    // A history file is named by its signature as 16 upper-case hex digits. Putting other bytes
    // under that name first forces the commit to compare contents: it must leave that file alone
    // and add "-1" to its own name.
    std::snprintf(name, sizeof name, "%016llX", (unsigned long long)overlay_capture_signature(text.data(), text.size()));
    fs::create_directories(cap_store(dir).string() + ".d");
    std::ofstream(cap_store(dir).string() + ".d/" + name + ".json") << "other bytes";
    // This leaves a line without its newline. The commit has to end it before it appends, or the
    // new record would join the torn one and neither could be parsed. The temporary stream closes
    // at the end of the statement, so the bytes are in the file before the commit.
    std::ofstream(cap_store(dir).parent_path() / "overlay_captures.addendum.jsonl") << "{\"torn\":";

    ASSERT_NE(overlay_capture_commit_view(&view, "autocap", 1), 0u);
    EXPECT_EQ(psx_test_read_file(cap_store(dir).string() + ".d/" + name + "-1.json"), text);
    const auto lines = cap_addendum_lines(dir);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "{\"torn\":");
    EXPECT_TRUE(cap_json_ok(lines[1]));
}

TEST_F(Capture, AnImmutableCopyGivesAVersionTwoLine) {
    PsxTempDir keep;
    // Replaces the settings SetUp made, now with a folder for the copies. The quote in the game
    // name becomes an underscore, G"1 to G_1, so it cannot end the JSON string early.
    overlay_capture_configure_history(1, keep.path().c_str(), "G\"1");
    overlay_capture_on_dma(0x10, 4, "abcd");
    cap_mark_executed(0xA0000);
    const OverlayCaptureView view = live(0, g_psx_ram_size);
    const uint64_t sig = overlay_capture_commit_view(&view, "autocap", 1);
    ASSERT_NE(sig, 0u);
    const auto lines = cap_addendum_lines(dir);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(cap_json_ok(lines[0])) << lines[0];
    EXPECT_EQ(lines[0].rfind("{\"schema\":\"psxzorvek overlay capture addendum v2\",\"game\":\"G_1\",", 0), 0u);
    // The line names the copy by its path, which must lie directly in keep and hold the full
    // capture text.
    const std::string copy = cap_string_field(lines[0], "snapshot");
    EXPECT_EQ(fs::path(copy).parent_path(), keep.path());
    EXPECT_EQ(psx_test_read_file(copy), overlay_capture_json(view));
}

// 767 characters is the longest path taken. No fixture is used here, so the test resets the
// capture itself, which also brings back the default path.
TEST(CaptureStore, APathOverItsLimitIsRefused) {
    EXPECT_EQ(overlay_capture_set_path(std::string(768, 'p').c_str()), 0);
    EXPECT_EQ(overlay_capture_set_path(std::string(767, 'p').c_str()), 1);
    overlay_capture_reset_for_test();
    EXPECT_STREQ(overlay_capture_path(), "overlay_captures.json");
}

}  // namespace
