// Save slots: folder and file names with their scopes, refusals, the one-time migration of
// root-level files, slot and thumbnail files.
#include <filesystem>
#include <string>

#include "boot_state.h"
#include "psx_test_tempdir.h"
#include "savestate.h"
#include "savestate_internal.h"
#include "savestate_menu.h"
#include "state_test_util.h"

namespace {

class Slots : public StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        savestate_set_disc_scope(0);
        savestate_set_content_scope(nullptr);
        savestate_set_title_blocked(0);
        root = (dir.path() / "states").string();
        savestate_configure(root.c_str(), kTestBios, kTestEntry, "scph1001", 0x600D);
    }
    void TearDown() override {
        savestate_set_disc_scope(0);
        savestate_set_content_scope(nullptr);
        StateTest::TearDown();
    }
    std::string path(int slot) {
        char buf[700];
        return savestate_slot_path(slot, buf, sizeof buf) ? buf : "";
    }
    PsxTempDir dir;
    std::string root;
};

const char kDigest[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST_F(Slots, NamesCarryEntryDiscAndContent) {
    EXPECT_EQ(path(3), root + "/scph1001/state_80010000_slot03.pst");
    savestate_set_disc_scope(2);
    ASSERT_EQ(savestate_set_content_scope(kDigest), 1);
    EXPECT_EQ(path(0), root + "/scph1001/state_80010000_disc2_mods_" + kDigest + "_slot00.pst");
    EXPECT_EQ(path(12), "") << "slot 12 is refused";
    EXPECT_EQ(path(-1), "");
}

TEST_F(Slots, BadDigestMakesEverySlotUnavailable) {
    for (const char *bad : {"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcde",   // 63
                            "0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef"}) {
        EXPECT_EQ(savestate_set_content_scope(bad), 0) << bad;
        EXPECT_EQ(path(0), "");
        EXPECT_EQ(savestate_request_save(0), 0);
    }
    EXPECT_EQ(savestate_set_content_scope(""), 1);
    EXPECT_NE(path(0), "");
}

TEST_F(Slots, RootSeparatorsAreStripped) {
    std::string r = (dir.path() / "other").string();
    savestate_configure((r + "///").c_str(), kTestBios, kTestEntry, "scph1001", 0);
    EXPECT_EQ(std::string(savestate_root_dir()), r);
    savestate_configure("/", kTestBios, kTestEntry, "", 0);
    EXPECT_EQ(std::string(savestate_root_dir()), "/") << "a lone separator stays";
}

TEST_F(Slots, OverLongFolderOrTokenTurnsStatesOff) {
    std::string r = dir.path().string();
    while (r.size() < 600) r += "/" + std::string(90, 'd');
    savestate_configure(r.c_str(), kTestBios, kTestEntry, "scph1001", 0);
    EXPECT_EQ(savestate_configured(), 0) << "a cut folder would be another folder";
    EXPECT_EQ(path(0), "");
    EXPECT_EQ(savestate_request_save(0), 0);
    savestate_configure(root.c_str(), kTestBios, kTestEntry, std::string(40, 'b').c_str(), 0);
    EXPECT_EQ(savestate_configured(), 0);
    EXPECT_EQ(path(0), "");
    savestate_configure(root.c_str(), kTestBios, kTestEntry, "scph1001", 0);
    EXPECT_EQ(path(0), root + "/scph1001/state_80010000_slot00.pst");
}

TEST_F(Slots, WriteReadCompatibleAndThumbnail) {
    EXPECT_EQ(savestate_slot_exists(1), 0);
    char reasons[256];
    EXPECT_EQ(savestate_slot_compatible(1, reasons, sizeof reasons), 0);
    EXPECT_STREQ(reasons, "missing");
    std::vector<uint8_t> blob = capture_raw();
    ASSERT_EQ(savestate_write_slot(1, blob.data(), blob.size()), 1);
    EXPECT_EQ(savestate_slot_exists(1), 1);
    int64_t t = 0;
    EXPECT_EQ(savestate_slot_mtime(1, &t), 1);
    EXPECT_GT(t, 0);
    EXPECT_EQ(savestate_slot_compatible(1, reasons, sizeof reasons), 1);
    uint8_t *data = nullptr;
    size_t len = 0;
    ASSERT_EQ(savestate_read_slot(1, &data, &len), 1);
    EXPECT_EQ(std::vector<uint8_t>(data, data + len), blob);
    std::free(data);
    blob_set_word(blob, 8, 1);
    ASSERT_EQ(savestate_write_slot(1, blob.data(), blob.size()), 1);
    EXPECT_EQ(savestate_slot_compatible(1, reasons, sizeof reasons), 0);
    EXPECT_STREQ(reasons, "bios=00000001(want 1234ABCD)");

    ASSERT_EQ(savestate_capture_thumb(1), 1);
    std::vector<uint32_t> px(128 * 96);
    ASSERT_EQ(savestate_read_thumb(1, px.data(), 128, 96), 1);
    for (uint32_t p : px) ASSERT_EQ(p >> 24, 0xFFu) << "opaque";
    EXPECT_EQ(savestate_read_thumb(1, px.data(), 64, 96), 0);
    std::string thumb = path(1);
    thumb.replace(thumb.size() - 3, 3, "thumb");
    EXPECT_EQ(std::filesystem::file_size(thumb), 49164u);
    std::string bytes = psx_test_read_file(thumb);
    bytes[4] = 64;   // width 64 in the header
    dir.write(std::filesystem::relative(thumb, dir.path()).string(), bytes);
    EXPECT_EQ(savestate_read_thumb(1, px.data(), 128, 96), 0);
}

TEST_F(Slots, LegacyFilesMoveOnceByTheirBios) {
    std::string r = (dir.path() / "legacy").string();
    std::filesystem::create_directories(r);
    std::vector<uint8_t> blob = capture_raw();
    blob_set_word(blob, 8, 0x600D);   // made under the built-in OpenBIOS
    dir.write("legacy/state_80010000_slot00.pst", std::string(blob.begin(), blob.end()));
    dir.write("legacy/state_80010000_slot01.pst", "not a state");
    savestate_configure(r.c_str(), kTestBios, kTestEntry, "scph1001", 0x600D);
    EXPECT_TRUE(std::filesystem::exists(r + "/openbios/state_80010000_slot00.pst"));
    EXPECT_TRUE(std::filesystem::exists(r + "/scph1001/state_80010000_slot01.pst"));
    EXPECT_EQ(psx_test_read_file(r + "/.pst_bios_isolated"), "psxzorvek-pst-bios-isolated-v1\nmoved=2\nskipped=0\n");
    dir.write("legacy/state_80010000_slot02.pst", "late");
    savestate_configure(r.c_str(), kTestBios, kTestEntry, "scph1001", 0x600D);
    EXPECT_TRUE(std::filesystem::exists(r + "/state_80010000_slot02.pst")) << "the migration runs once";
}

// The slot menu image over real slot files.
class SlotMenu : public Slots {
protected:
    void TearDown() override {
        psx_savestate_menu_set_state(0, 0);
        psx_savestate_menu_set_unavailable(nullptr);
        Slots::TearDown();
    }
    const uint32_t *image() {
        const uint32_t *px = nullptr;
        int w = 0, h = 0;
        EXPECT_EQ(psx_savestate_menu_overlay_image(&px, &w, &h), 1);
        EXPECT_EQ(w, 640);
        EXPECT_EQ(h, 480);
        return px;
    }
    static uint32_t at(const uint32_t *px, int x, int y) { return px[y * 640 + x]; }
    void write_thumb(int slot, uint32_t colour) {
        std::string thumb = path(slot);
        thumb.replace(thumb.size() - 3, 3, "thumb");
        std::vector<uint32_t> words = {SAVESTATE_THUMB_MAGIC, 128, 96};
        words.resize(3 + 128 * 96, colour);
        dir.write(std::filesystem::relative(thumb, dir.path()).string(),
                  std::string(reinterpret_cast<const char *>(words.data()), words.size() * 4));
    }
    void write_state(int slot) {
        std::vector<uint8_t> blob = capture_raw();
        ASSERT_EQ(savestate_write_slot(slot, blob.data(), blob.size()), 1);
    }
};

constexpr uint32_t kMenuGold = 0xFFFFD24D, kMenuOtherBorder = 0xFF303746;

struct MenuWindowCase {
    const char *name;
    int selected;
    int box;  // 0..2: which of the three boxes is the selected one
};

class SlotMenuWindow : public SlotMenu, public ::testing::WithParamInterface<MenuWindowCase> {};

TEST_P(SlotMenuWindow, ThreeSlotsAroundTheSelection) {
    const MenuWindowCase &c = GetParam();
    psx_savestate_menu_set_state(1, c.selected);
    const uint32_t *px = image();
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(at(px, 28, 58 + 114 * k), k == c.box ? kMenuGold : kMenuOtherBorder) << "box " << k;
}

INSTANTIATE_TEST_SUITE_P(Cases, SlotMenuWindow, ::testing::Values(
    MenuWindowCase{"first", 0, 0}, MenuWindowCase{"second", 1, 1}, MenuWindowCase{"middle", 6, 1},
    MenuWindowCase{"last", 11, 2}, MenuWindowCase{"clamped", 15, 2}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(SlotMenu, StateClampsAndClosedGivesNothing) {
    EXPECT_EQ(psx_savestate_menu_set_state(1, 15), 1);
    int open = 0, slot = 0, reason = 1;
    psx_savestate_menu_get_state(&open, &slot, &reason);
    EXPECT_EQ(open, 1);
    EXPECT_EQ(slot, 11);
    EXPECT_EQ(reason, 0);
    EXPECT_EQ(psx_savestate_menu_needs_present(), 1);
    EXPECT_EQ(psx_savestate_menu_set_state(0, -3), 0);
    const uint32_t *px = reinterpret_cast<const uint32_t *>(1);
    int w = 1, h = 1;
    EXPECT_EQ(psx_savestate_menu_overlay_image(&px, &w, &h), 0);
    EXPECT_EQ(px, nullptr);
    EXPECT_EQ(w + h, 0);
    psx_savestate_menu_get_state(nullptr, &slot, nullptr);
    EXPECT_EQ(slot, 0);
}

TEST_F(SlotMenu, ThumbnailDateAndNewBoxes) {
    write_state(0);
    write_thumb(0, 0x00123456);
    write_state(1);  // a state file without a thumbnail
    psx_savestate_menu_set_state(1, 1);
    const uint32_t *px = image();
    EXPECT_EQ(at(px, 146, 61), 0xFF123456u) << "thumbnail with alpha forced";
    EXPECT_EQ(at(px, 281, 162), 0xFF123456u);
    EXPECT_EQ(at(px, 146, 114 + 61), 0xFF3A4352u) << "slot 2 has no thumbnail: the NEW box";
    EXPECT_EQ(at(px, 150, 114 + 65), 0xFF242A35u);
    // A date begins with '2' (top row .####...), NEW SLOT with 'N' (top row ##...##.).
    EXPECT_EQ(at(px, 307, 100), 0xFFB2B8C2u) << "slot 1's date";
    EXPECT_EQ(at(px, 306, 100), 0xFF191D27u);
    EXPECT_EQ(at(px, 307, 114 + 100), 0xFFFFFFFFu) << "slot 2 (selected) has a file time too";
    EXPECT_EQ(at(px, 306, 228 + 100), 0xFFB2B8C2u) << "slot 3: NEW SLOT";
}

TEST_F(SlotMenu, ImageIsCachedUntilSomethingChanges) {
    write_state(0);
    write_thumb(0, 0x00111111);
    psx_savestate_menu_set_state(1, 0);
    EXPECT_EQ(at(image(), 146, 61), 0xFF111111u);
    write_thumb(0, 0x00222222);
    EXPECT_EQ(at(image(), 146, 61), 0xFF111111u) << "no redraw without a change";
    psx_savestate_menu_note_slots_changed();
    EXPECT_EQ(at(image(), 146, 61), 0xFF222222u);
    write_thumb(0, 0x00333333);
    EXPECT_EQ(psx_savestate_menu_set_unavailable(nullptr), 0) << "empty stays empty";
    psx_savestate_menu_set_state(1, 0);
    EXPECT_EQ(at(image(), 146, 61), 0xFF222222u) << "the same state is no change";
}

TEST_F(SlotMenu, ReasonGreysLoadAndSaveAndReplacesTheKeyHelp) {
    psx_savestate_menu_set_state(1, 0);
    const uint32_t *px = image();
    EXPECT_EQ(at(px, 156, 428), 0xFFE2E5EBu) << "LOAD";
    EXPECT_EQ(psx_savestate_menu_set_unavailable("Save states are off in netplay"), 30);
    EXPECT_EQ(psx_savestate_menu_set_unavailable("Save states are off in netplay"), 0);
    int reason = 0;
    psx_savestate_menu_get_state(nullptr, nullptr, &reason);
    EXPECT_EQ(reason, 1);
    px = image();
    EXPECT_EQ(at(px, 156, 428), 0xFF707887u) << "LOAD greyed";
    EXPECT_EQ(at(px, 255, 428), 0xFF707887u) << "SAVE greyed";
    EXPECT_EQ(at(px, 33, 454), kMenuGold) << "the reason's S";
    const std::string longer(120, 'x');
    EXPECT_EQ(psx_savestate_menu_set_unavailable(longer.c_str()), 120);
}

TEST_F(SlotMenu, TitleBandsAndControllerGlyphs) {
    psx_savestate_menu_set_state(1, 0);
    const uint32_t *px = image();
    EXPECT_EQ(at(px, 0, 0), 0xFF171B25u);
    EXPECT_EQ(at(px, 0, 47), 0xFF0F1118u);
    EXPECT_EQ(at(px, 28, 14), kMenuGold) << "S of the title at twice the size";
    EXPECT_EQ(at(px, 29, 15), kMenuGold);
    EXPECT_EQ(at(px, 41, 426), 0xFFD7DCE6u) << "d-pad";
    EXPECT_EQ(at(px, 34, 426), 0xFF171B25u);
    EXPECT_EQ(at(px, 135, 427), 0xFF5FA8FFu) << "cross";
    EXPECT_EQ(at(px, 233, 427), 0xFFFF7EB6u) << "square";
    EXPECT_EQ(at(px, 344, 433), 0xFFFF6B6Bu) << "circle ring";
    EXPECT_EQ(at(px, 337, 433), 0xFF171B25u) << "circle hole keeps the band";
    EXPECT_EQ(at(px, 0, 479), 0xFF171B25u);
}

}  // namespace
