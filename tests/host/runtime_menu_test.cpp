// The runtime disc menu on a booted machine with two ISO images made here: opening with the
// mounted disc, choosing and inserting through the menu's own inputs (the tray, the session's
// hook and settings.toml), re-inserting, an image that cannot be opened, refusals under netplay
// and with the fallback off, and its image.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cdrom.h"
#include "disc_tray.h"
#include "host_osd.h"
#include "host_session_hooks.h"
#include "psx_hot_flags.h"
#include "psx_runtime_menu.h"
#include "runtime_ui_image.h"
#include "savestate_menu.h"
#include "state_test_util.h"
#include "two_disc_title.h"
#include "user_settings.h"
#include "zorvek_runtime_ui.h"

namespace fs = std::filesystem;

namespace {

// Drives the runtime disc menu through its numeric input codes and direct calls, then checks the
// result in the tray's log, the on-screen message, the saved settings and the rendered 640x480
// picture. Menu, tray, netplay flag and message are process-wide state, so the fixture resets them
// before and after each test. The disc roster has to be set before psx_runtime_menu_init, because
// that call decides whether a menu model exists. Picture checks read glyph cells in one of the
// three colours below, so a line drawn in another colour reads as blank or cut short.
constexpr uint32_t kAccent = 0x2D7CFF, kDimText = 0x7D89A2, kSelectedText = 0xE8EBF5;

class RuntimeMenu : public StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        ASSERT_TRUE(title.make());
        title.set_roster(2);
        // The tray is reset once the roster stands and before the menu is initialised, so no log
        // entry or mounted state of an earlier test shows through.
        psx_disc_tray_reset_session();
        psx_runtime_menu_init();
        host_osd_reset_for_test();
    }
    void TearDown() override {
        psx_set_netplay_active(0);
        // The hook's record is a local of the test that set it and is gone by now, so the hook is
        // removed before the remaining clean-up.
        psx_disc_tray_set_host_hook(nullptr, nullptr);
        TwoDiscTitle::clear();
        psx_runtime_menu_init();   // no roster: no model
        host_osd_reset_for_test();
        StateTest::TearDown();
    }
    static std::vector<std::string> rows() {
        std::vector<std::string> out;
        ZorvekRuntimeUi *ui = psx_runtime_menu_model();
        for (size_t i = 0; i < zorvek_runtime_ui_view_row_count(ui); i++) {
            ZorvekRuntimeUiRow r;
            // A row without an item is a section or folder and gives its bare label, such as
            // "Disc"; an item gives "label=value".
            zorvek_runtime_ui_view_row(ui, i, &r);
            out.push_back(std::string(r.label) + (r.item ? std::string("=") + r.value : "") + (r.enabled ? "" : " (off)"));
        }
        return out;
    }
    static UiImage image() {
        const uint32_t *px = nullptr;
        int w = 0, h = 0;
        UiImage img(640, 480);
        // EXPECT is used because ASSERT cannot return from a function with a result. On failure
        // the caller gets an opaque black picture and its text checks fail in turn.
        EXPECT_EQ(psx_runtime_menu_overlay_image(&px, &w, &h), 1);
        EXPECT_EQ(w, 640);
        EXPECT_EQ(h, 480);
        // The pixels are copied, so the picture stays as it was when the menu changes later.
        if (px) img.px.assign(px, px + 640 * 480);
        return img;
    }
    static const PsxDiscTrayLogEntry &last_entry() {
        const PsxDiscTrayLogEntry *ring = nullptr;
        const uint64_t total = psx_disc_tray_log(&ring);
        // The log counts entries without end and the ring holds the latest ones: after the first
        // entry total is 1 and the index is 0. Call this only once something has been logged, as
        // total - 1 would wrap at 0.
        return ring[(total - 1) % PSX_DISC_TRAY_LOG_SIZE];
    }
    static std::string osd_text() {
        char text[64];
        return host_osd_message_text(text, sizeof text) ? text : "";
    }
    TwoDiscTitle title;
};

TEST_F(RuntimeMenu, OpensOnItsSectionsWithTheMountedDisc) {
    ASSERT_NE(psx_runtime_menu_model(), nullptr);
    ASSERT_EQ(psx_runtime_menu_is_open(), 0);
    ASSERT_EQ(psx_runtime_menu_open(), 1);
    EXPECT_EQ(psx_runtime_menu_selected_disc(), 1);
    EXPECT_EQ(rows(), (std::vector<std::string>{"Disc", "Game"}));
    // Cells at scale 2 are 12 pixels wide, so the 15 characters of the mounted line start at 548 -
    // 180 = 368 and end at the right edge, 548. The corner pixel is worked out in whole numbers:
    // 16, 21 and 28 times 125 / 255 give 7, 10 and 13, so 0xFF070A0D.
    const UiImage img = image();
    EXPECT_EQ(ui_read_text(img, 92, 28, 2, kAccent, 9), "GAME MENU");
    EXPECT_EQ(ui_read_text(img, 548 - 15 * 12, 28, 2, kDimText, 15), "MOUNTED: DISC 1");
    EXPECT_EQ(ui_read_text(img, 92, 76, 2, kSelectedText, 4), "DISC");
    // The opaque backdrop under the image's own: 0x10151C dimmed by 130.
    EXPECT_EQ(img.at(0, 0), 0xFF000000u | (0x10 * 125 / 255) << 16 | (0x15 * 125 / 255) << 8 | (0x1C * 125 / 255));
    EXPECT_EQ(img.rgb(76, 12), kAccent);
    // Code 6 accepts the highlighted row, here "Disc", and the rows then come from that section's
    // page.
    psx_runtime_menu_input(6, 0);
    EXPECT_EQ(rows(), (std::vector<std::string>{"Selected disc=1", "Insert disc and resume=>"}));
}

TEST_F(RuntimeMenu, ChoosingDiscTwoAndInsertingMountsItAndCloses) {
    int selected = 1;
    fs::path current = title.disc1;
    // The record holds the addresses of selected and current, so both must live as long as the
    // hook may be called.
    HostDiscChangeRecord rec{&selected, nullptr, &current, title.dir.path() / "settings.toml"};
    // The settings file already holds another table, so the disc number is stored into a file in
    // use and read back from it below.
    title.dir.write("settings.toml", "[video]\nrenderer = \"software\"\n");
    psx_disc_tray_set_host_hook(host_disc_tray_hook, &rec);
    ASSERT_EQ(psx_runtime_menu_open(), 1);
    // Whatever the insertion prints is captured and dropped to keep the test log readable.
    testing::internal::CaptureStdout();
    for (int code : {6, 5, 3, 6}) psx_runtime_menu_input(code, 0);   // Disc, disc 2, Insert, accept
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(psx_runtime_menu_is_open(), 0);
    EXPECT_EQ(psx_disc_tray_mounted_disc(), 2);
    EXPECT_EQ(psx_runtime_menu_selected_disc(), 2);
    const PsxDiscTrayLogEntry &e = last_entry();
    EXPECT_EQ(e.origin, PSX_DISC_TRAY_MENU);
    EXPECT_EQ(e.requested, 2);
    EXPECT_EQ(e.result, PSX_DISC_TRAY_OK);
    EXPECT_EQ(osd_text(), "Disc 2 inserted");
    EXPECT_EQ(PSXZorvekV4::load_user_settings(rec.settings_path).disc_selected, 2);
    const uint32_t *px;
    int w, h;
    EXPECT_EQ(psx_runtime_menu_overlay_image(&px, &w, &h), 0) << "closed: no image";
}

TEST_F(RuntimeMenu, ReinsertingTheMountedDiscSucceeds) {
    ASSERT_EQ(psx_runtime_menu_open(), 1);
    // A null ring pointer asks for the count alone. Inserting the disc that is already mounted
    // still adds one entry, while the refused call on the closed menu adds none.
    const uint64_t before = psx_disc_tray_log(nullptr);
    EXPECT_EQ(psx_runtime_menu_insert(), 1);
    EXPECT_EQ(psx_runtime_menu_is_open(), 0);
    EXPECT_EQ(psx_disc_tray_log(nullptr), before + 1);
    EXPECT_EQ(last_entry().requested, 1);
    EXPECT_EQ(psx_runtime_menu_insert(), 0) << "a closed menu inserts nothing";
    EXPECT_EQ(psx_disc_tray_log(nullptr), before + 1);
}

TEST_F(RuntimeMenu, AnImageThatCannotOpenKeepsTheMenuWithTheReason) {
    // The file goes after the roster was set, so disc 2 can still be chosen and the failure comes
    // only when the tray opens it.
    fs::remove(title.disc2);
    ASSERT_EQ(psx_runtime_menu_open(), 1);
    ASSERT_EQ(psx_runtime_menu_select_disc(2), 1);
    EXPECT_EQ(psx_runtime_menu_insert(), 0);
    EXPECT_EQ(psx_runtime_menu_is_open(), 1);
    EXPECT_STREQ(psx_runtime_menu_status(), "Could not open that disc. Check its image files and try again.");
    EXPECT_EQ(last_entry().result, PSX_DISC_TRAY_OPEN_FAILED);
    ASSERT_EQ(psx_disc_tray_mounted_disc(), 0) << "the old image was closed first";
    // Sixteen characters start at 548 - 192 = 356. The status line starts at 92 and fits 38 cells,
    // as 92 + 38 * 12 = 548, so the reading stops in the middle of "IMAGE".
    const UiImage img = image();
    EXPECT_EQ(ui_read_text(img, 548 - 16 * 12, 28, 2, kDimText, 16), "NO DISC INSERTED");
    // The status line keeps the model's 47 characters, inside the panel from L.
    EXPECT_EQ(ui_read_text(img, 92, 468 - 24, 2, kAccent, 38), "COULD NOT OPEN THAT DISC. CHECK ITS IM");
    ASSERT_EQ(psx_runtime_menu_open(), 1) << "opening again";
    EXPECT_STREQ(psx_runtime_menu_status(), "") << "clears the status line";
    EXPECT_EQ(psx_runtime_menu_selected_disc(), 1) << "nothing mounted: disc 1 preselected";
}

TEST_F(RuntimeMenu, NothingMountedPreselectsDiscOne) {
    // The roster array points into these strings, so they are kept in locals for the whole test.
    const std::string paths[2] = {title.disc1.string(), title.disc2.string()};
    const char *roster[2] = {paths[0].c_str(), paths[1].c_str()};
    cdrom_insert(nullptr);
    cdrom_disc_roster_set(roster, 2, 0);
    ASSERT_EQ(psx_disc_tray_mounted_disc(), 0);
    ASSERT_EQ(psx_runtime_menu_open(), 1);
    EXPECT_EQ(psx_runtime_menu_selected_disc(), 1);
    EXPECT_EQ(ui_read_text(image(), 548 - 16 * 12, 28, 2, kDimText, 16), "NO DISC INSERTED");
}

TEST_F(RuntimeMenu, SelectionsOutsideTheRosterOrUnderNetplayAreRefused) {
    EXPECT_EQ(psx_runtime_menu_select_disc(2), 0) << "the menu is closed";
    ASSERT_EQ(psx_runtime_menu_open(), 1);
    // The roster has two discs, so 1 and 2 are valid; 0, 3 and -1 cover both sides of that range.
    for (int n : {0, 3, -1}) EXPECT_EQ(psx_runtime_menu_select_disc(n), 0) << n;
    EXPECT_EQ(psx_runtime_menu_select_disc(2), 1);
    // Netplay starts while the menu is open with disc 2 chosen: the menu stays open and keeps the
    // choice, but refuses to change or insert it.
    psx_set_netplay_active(1);
    EXPECT_EQ(psx_runtime_menu_select_disc(1), 0);
    EXPECT_EQ(psx_runtime_menu_selected_disc(), 2);
    psx_runtime_menu_input(6, 0);
    EXPECT_EQ(rows(), (std::vector<std::string>{"Selected disc=2 (off)", "Insert disc and resume=> (off)"}))
        << "the media items are off while netplay runs";
    EXPECT_EQ(psx_runtime_menu_insert(), 0);
    EXPECT_STREQ(psx_runtime_menu_status(), "Disc changes are unavailable in this game mode.");
    EXPECT_EQ(psx_disc_tray_mounted_disc(), 1);
    // Opening an open menu succeeds, as an earlier test shows, so it is closed first to make the
    // next call a real opening.
    psx_runtime_menu_close();
    EXPECT_EQ(psx_runtime_menu_open(), 0) << "never opens under netplay";
}

TEST_F(RuntimeMenu, ResumeClosesAndTheFallbackSwitch) {
    ASSERT_EQ(psx_runtime_menu_open(), 1);
    for (int code : {3, 6, 6}) psx_runtime_menu_input(code, 0);   // Game, Resume, accept
    EXPECT_EQ(psx_runtime_menu_is_open(), 0);
    EXPECT_EQ(psx_disc_tray_mounted_disc(), 1);
    ASSERT_EQ(psx_runtime_menu_open(), 1);
    psx_runtime_menu_input(7, 0);
    psx_runtime_menu_input(-1, 0);
    EXPECT_EQ(psx_runtime_menu_is_open(), 1) << "codes outside 0..6 are ignored";
    psx_runtime_menu_set_fallback_enabled(0);
    EXPECT_EQ(psx_runtime_menu_is_open(), 0) << "turning the fallback off closes it";
    EXPECT_EQ(psx_runtime_menu_open(), 0);
    psx_runtime_menu_init();
    EXPECT_EQ(psx_runtime_menu_fallback_enabled(), 1) << "a new session turns it on again";
    EXPECT_EQ(psx_runtime_menu_open(), 1);
    // Initialising while the menu is open replaces the session: it ends up closed, and the
    // selected disc reads 0 until the next opening preselects one.
    psx_runtime_menu_init();
    EXPECT_EQ(psx_runtime_menu_is_open(), 0) << "a new session's menu starts closed";
    EXPECT_EQ(psx_runtime_menu_selected_disc(), 0);
}

TEST_F(RuntimeMenu, ASingleDiscTitleHasNoMenu) {
    title.set_roster(1);
    // The fixture initialised the menu for two discs, so it has to run again to see the shorter
    // roster.
    psx_runtime_menu_init();
    EXPECT_EQ(psx_runtime_menu_model(), nullptr);
    EXPECT_EQ(psx_runtime_menu_open(), 0);
    const uint32_t *px = nullptr;
    // The sizes start at -1 so that the 0 written by a call without an image can be told from an
    // untouched variable.
    int w = -1, h = -1;
    EXPECT_EQ(psx_runtime_menu_overlay_image(&px, &w, &h), 0);
    EXPECT_EQ(px, nullptr);
    EXPECT_EQ(w, 0);
    psx_savestate_menu_set_state(1, 4);
    const uint32_t *slots = nullptr, *host = nullptr;
    ASSERT_EQ(psx_savestate_menu_overlay_image(&slots, &w, &h), 1);
    ASSERT_EQ(psx_host_menu_overlay_image(&host, &w, &h), 1) << "the host image falls through to the slot menu";
    // Equal pointers show that the host hands on the slot menu's own picture and makes no copy.
    EXPECT_EQ(host, slots);
    // The slot menu's state is global and TearDown does not touch it, so it is hidden again here.
    psx_savestate_menu_set_state(0, 0);
}

}  // namespace
