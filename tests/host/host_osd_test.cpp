// On-screen messages: image layout read back against the font, message priority over the
// status line, cuts, the volume bar, expiry and the extra clearing present, on a fake clock.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "host_osd.h"
#include "host_osd_font.h"
#include "host_volume.h"
#include "psx_fake_clock.h"

namespace {

// A view of pixels that the overlay code owns; nothing here frees them. Rows are packed without
// padding, so the pixel at x, y is at y * w + x.
struct Image {
    const uint32_t *px = nullptr;
    int w = 0, h = 0;
    uint32_t at(int x, int y) const { return px[y * w + x]; }
};

// A refused image becomes an empty one. read_back then computes zero lines, since (0 - 8) / 16
// truncates to 0, and never touches the null pointer.
Image text_image() {
    Image im;
    if (!host_osd_image(&im.px, &im.w, &im.h)) im = Image{};
    return im;
}

// The text the image shows, read back cell by cell against the font (2x blocks).
std::vector<std::string> read_back(const Image &im) {
    std::vector<std::string> lines;
    // A border of 4 pixels surrounds cells of 16 by 16. A single line of 18 characters is 296 by
    // 24 pixels, which gives 18 columns and 1 line.
    const int n = (im.h - 8) / 16, cols = (im.w - 8) / 16;
    for (int l = 0; l < n; l++) {
        std::string s;
        for (int c = 0; c < cols; c++) {
            uint8_t rows[8] = {};
            // Samples the top left pixel of each 2x2 block and counts pure white as ink. Bit 0 is
            // the leftmost column, which is the bit order the font rows are compared in.
            for (int j = 0; j < 8; j++)
                for (int i = 0; i < 8; i++)
                    if (im.at(4 + 16 * c + 2 * i, 4 + 16 * l + 2 * j) == 0xFFFFFFFF) rows[j] |= (uint8_t)(1 << i);
            std::string found = "#";
            // The font's 95 glyphs start at the space, 0x20. A cell that matches none of them
            // stays '#', so a misdrawn glyph shows up in the compared text.
            for (int g = 0; g < 95 && found == "#"; g++)
                if (!memcmp(rows, FONT8X8[g], 8)) found = std::string(1, (char)(0x20 + g));
            // Checked apart from the table, because the em dash is outside ASCII. It is returned
            // as its three UTF-8 bytes so that the result can be compared with the source string.
            if (!memcmp(rows, host_osd_glyph(0x2014), 8)) found = "\xE2\x80\x94";
            s += found;
        }
        while (!s.empty() && s.back() == ' ') s.pop_back();
        // Trailing blanks are gone by now. All lines share the width of the longest, so "line one"
        // under an 18 character status is followed by ten empty cells.
        lines.push_back(s);
    }
    return lines;
}

class HostOsd : public ::testing::Test {
protected:
    // Time moves by advance_us, so the tests can stop one millisecond before an expiry without
    // sleeping. As a member it is in place before SetUp and outlives TearDown.
    PsxFakeClock clock;
    void SetUp() override { host_osd_reset_for_test(); }
    void TearDown() override { host_osd_reset_for_test(); }
};

TEST_F(HostOsd, MessageImageReadsBackAndHasItsSize) {
    host_osd_push("Fast forward: 2.5x", 900);
    const Image im = text_image();
    EXPECT_EQ(im.w, 18 * 16 + 8);
    EXPECT_EQ(im.h, 24);
    // The corner belongs to the border, so it shows the background colour and no glyph pixel.
    EXPECT_EQ(im.at(0, 0), 0xFF202020u);
    EXPECT_EQ(read_back(im), std::vector<std::string>{"Fast forward: 2.5x"});
    char text[64];
    EXPECT_EQ(host_osd_message_text(text, sizeof text), 1);
    EXPECT_STREQ(text, "Fast forward: 2.5x");
}

TEST_F(HostOsd, UnknownCharactersAreDrawnAsQuestionMarks) {
    // The literal is split because "\x01b" would be read as the single escape 0x1b. The last byte
    // starts a UTF-8 sequence that never continues, and it still takes one cell.
    host_osd_push("a\x01" "b\xC3", 900);
    EXPECT_EQ(read_back(text_image()), std::vector<std::string>{"a?b?"});
}

// A character beyond ASCII is one cell with its own glyph, and a cut never splits one.
TEST_F(HostOsd, AnEmDashIsOneCellOfItsOwn) {
    const char *text = "Rewind is off \xE2\x80\x94 enable it in Settings";
    host_osd_push(text, 1800);
    const Image im = text_image();
    // 14 characters before the dash, the dash itself and 22 after it make 37 cells, although the
    // text is 39 bytes long.
    EXPECT_EQ(im.w, 37 * 16 + 8);
    EXPECT_EQ(read_back(im), std::vector<std::string>{text});
    const std::string long_text = std::string(62, 'x') + "\xE2\x80\x94";   // its dash would end past 63 bytes
    host_osd_push(long_text.c_str(), 900);
    // A cut at exactly 63 bytes would keep the first byte of the dash and draw it as '?'. The
    // whole character is dropped instead.
    EXPECT_EQ(read_back(text_image()), std::vector<std::string>{std::string(62, 'x')});
}

TEST_F(HostOsd, MessageTakesPriorityOverStatusUntilItExpires) {
    host_osd_set_status("Game 60 FPS  1.00x");
    host_osd_set_diagnostics("line one", "line two");
    EXPECT_EQ(read_back(text_image()), (std::vector<std::string>{"Game 60 FPS  1.00x", "line one", "line two"}));
    host_osd_push("Disc unavailable.", 500);
    // The message takes the place of the status line alone; the diagnostics stay below it.
    EXPECT_EQ(read_back(text_image()), (std::vector<std::string>{"Disc unavailable.", "line one", "line two"}));
    clock.advance_us(499 * 1000);
    EXPECT_EQ(read_back(text_image())[0], "Disc unavailable.");
    // This reaches exactly 500 ms, and the message is already gone: it shows while the elapsed
    // time is less than its duration.
    clock.advance_us(1000);
    EXPECT_EQ(read_back(text_image())[0], "Game 60 FPS  1.00x");
}

TEST_F(HostOsd, TextsAreCutAt63CharactersAndZeroDurationIsTwoSeconds) {
    const std::string seventy(70, 'x');
    host_osd_push(seventy.c_str(), 0);
    const Image im = text_image();
    EXPECT_EQ(read_back(im)[0], std::string(63, 'x'));
    // The result is the length of the text passed in, 70, not the 63 characters kept.
    EXPECT_EQ(host_osd_set_status(seventy.c_str()), 70);
    clock.advance_us(1999 * 1000);
    EXPECT_EQ(read_back(text_image())[0], std::string(63, 'x'));
    clock.advance_us(1000);
    EXPECT_EQ(read_back(text_image())[0], std::string(63, 'x')) << "the status line, cut likewise";
}

TEST_F(HostOsd, DiagnosticsReportChangesOnly) {
    EXPECT_EQ(host_osd_set_diagnostics(nullptr, nullptr), 0);
    EXPECT_NE(host_osd_set_diagnostics("a", nullptr), 0);
    // Null and an empty string both mean no line, so the second line has not changed here and 0
    // comes back.
    EXPECT_EQ(host_osd_set_diagnostics("a", ""), 0);
    EXPECT_EQ(read_back(text_image()), std::vector<std::string>{"a"});
    // Removing the lines also returns 0. The caller learns that the screen has to change from
    // host_osd_needs_present.
    EXPECT_EQ(host_osd_set_diagnostics("", nullptr), 0);
    EXPECT_EQ(host_osd_needs_present(), 1) << "the lines just disappeared";
    EXPECT_EQ(host_osd_image(nullptr, nullptr, nullptr), 0);
}

TEST_F(HostOsd, EmptyOrNullPushIsIgnored) {
    host_osd_push("", 900);
    host_osd_push(nullptr, 900);
    EXPECT_EQ(host_osd_needs_present(), 0);
    // Deliberately wrong starting values, never dereferenced: the checks below pass only if a
    // refused call clears all three outputs.
    const uint32_t *px = (const uint32_t *)1;
    int w = 5, h = 5;
    EXPECT_EQ(host_osd_image(&px, &w, &h), 0);
    EXPECT_EQ(px, nullptr);
    EXPECT_EQ(w + h, 0);
}

TEST_F(HostOsd, ExpiryNeedsOneClearingPresent) {
    host_osd_push("x", 100);
    EXPECT_EQ(host_osd_needs_present(), 1);
    EXPECT_EQ(host_osd_present_done(), 1);
    clock.advance_us(100 * 1000);
    EXPECT_EQ(host_osd_needs_present(), 1) << "needs-clear after the expiry";
    // Asking does not use up the request. It stays until host_osd_present_done reports that a
    // frame without the message went out.
    EXPECT_EQ(host_osd_needs_present(), 1);
    EXPECT_EQ(host_osd_present_done(), 0);
    EXPECT_EQ(host_osd_needs_present(), 0);
    EXPECT_EQ(host_osd_set_status("s"), 1);
    EXPECT_EQ(host_osd_set_status(nullptr), 1);
    EXPECT_EQ(host_osd_set_status(""), 0);
    // The status came and went with no present in between, and a clearing present is still due.
    EXPECT_EQ(host_osd_needs_present(), 1);
}

// The fill is percent * 232 / 100 rounded down, with the percentage held between 0 and 100: 1
// gives 2 rows (2.32), 50 gives 116, 140 gives all 232 and -3 gives none.
struct BarCase {
    int percent;
    int filled_rows;
};

// Gets the fake clock and the resets from HostOsd. WithParamInterface adds the parameter without
// bringing in a second Test base.
class VolumeBar : public HostOsd, public ::testing::WithParamInterface<BarCase> {};

TEST_P(VolumeBar, FillsItsShareOf232Rows) {
    const BarCase &c = GetParam();
    host_osd_show_volume(c.percent, 0);
    Image im;
    ASSERT_EQ(host_osd_volume_image(&im.px, &im.w, &im.h), 1);
    ASSERT_EQ(im.w, 32);
    ASSERT_EQ(im.h, 240);
    int filled = 0;
    // Column 15 runs through the middle of the 32 pixel bar. Rows 4 to 235 are the 232 that can
    // fill, inside a frame of 4 at the top and bottom.
    for (int y = 4; y < 236; y++) filled += im.at(15, y) == 0xFFFFFFFF;
    EXPECT_EQ(filled, c.filled_rows);
    if (c.filled_rows) {
        EXPECT_EQ(im.at(15, 235), 0xFFFFFFFFu) << "the fill grows from the bottom";
    }
    EXPECT_EQ(im.at(0, 100), 0xFFE0E0E0u);
    EXPECT_EQ(im.at(31, 239), 0xFFE0E0E0u);
    // The bar was shown with duration 0, which lasts two seconds as it does for messages.
    clock.advance_us(2000 * 1000);
    EXPECT_EQ(host_osd_volume_image(&im.px, &im.w, &im.h), 0);
}

// Cases are named by index, because a test name may hold only letters, digits and underscores and
// "-3" would be refused.
INSTANTIATE_TEST_SUITE_P(Cases, VolumeBar,
                         ::testing::Values(BarCase{0, 0}, BarCase{1, 2}, BarCase{50, 116}, BarCase{100, 232},
                                           BarCase{140, 232}, BarCase{-3, 0}),
                         [](const auto &i) { return "percent_" + std::to_string(i.index); });

TEST_F(HostOsd, VolumeAdjustClampsAndShowsTheBar) {
    host_volume_set(3);
    EXPECT_EQ(host_osd_volume_image(nullptr, nullptr, nullptr), 0) << "setting shows no bar";
    // The result is the level after clamping: 3 - 5 gives 0, and 0 + 150 then gives 100.
    EXPECT_EQ(host_volume_adjust(-5), 0);
    EXPECT_EQ(host_volume_adjust(150), 100);
    EXPECT_EQ(host_volume_get(), 100);
    EXPECT_EQ(host_osd_volume_image(nullptr, nullptr, nullptr), 1);
}

// Four threads push and set lines while a presenter builds images; the copy the presenter
// holds is never written by a pusher.
TEST(HostOsdThreads, FourPushersAndAPresenter) {
    host_osd_reset_for_test();
    std::vector<std::thread> pushers;
    std::atomic<int> done{0};
    for (int t = 0; t < 4; t++)
        pushers.emplace_back([t, &done] {
            char text[32];
            for (int i = 0; i < 2000; i++) {
                std::snprintf(text, sizeof text, "thread %d message %d", t, i);
                host_osd_push(text, 60000);   // long enough to outlast a slow presenter thread
                if (i % 7 == 0) host_osd_set_status(i % 2 ? "status" : nullptr);
                if (i % 11 == 0) host_osd_set_diagnostics(text, nullptr);
                if (i % 13 == 0) host_osd_show_volume(i % 101, 20);
            }
            done++;
        });
    bool saw_image = false;
    // Until the pushers are done and an image was seen: a presenter descheduled while all four
    // ran would otherwise end without one.
    for (int i = 0; (i < 2000 || done < 4 || !saw_image) && i < 10000000; i++) {
        Image im;
        if (host_osd_image(&im.px, &im.w, &im.h)) {
            saw_image = true;
            // The bounds are 64 cells plus the border, 64 * 16 + 8, and three lines plus the
            // border, 3 * 16 + 8.
            ASSERT_LE(im.w, 1032);
            ASSERT_LE(im.h, 56);
            // volatile keeps the compiler from dropping the loop, so each pixel is really read
            // while the pushers run.
            volatile uint32_t sum = 0;
            for (int p = 0; p < im.w * im.h; p++) sum = sum + im.px[p];
        }
        host_osd_volume_image(nullptr, nullptr, nullptr);
        host_osd_needs_present();
        host_osd_present_done();
    }
    // The pushers hold a reference to the local counter, so they must end before this function
    // does.
    for (std::thread &t : pushers) t.join();
    EXPECT_TRUE(saw_image);
    host_osd_reset_for_test();
}

}  // namespace
