/*
 * Checks the iso_ functions on a real disc image, both plain and with a fake mod view that appends
 * sectors, patches reads or replaces the CD audio layout. The fixture registers the fake and opens
 * the multi-file cue sheet; a test then sets the fake's fields and looks at what the same handle
 * returns. The view is shared state outside the handle, so teardown removes it again. The offer
 * test at the end opens its own handles without the fixture.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "cd_subq.h"
#include "disc_drive.h"
#include "disc_fixtures.h"
#include "fake_mod_disc_view.h"
#include "mod_disc_view.h"

namespace {

class DiscDrive : public ::testing::Test {
protected:
    void SetUp() override {
        fake_mod_disc_view_register();
        ASSERT_FALSE(disc_set().iso.empty()) << "genisoimage missing";
        h = iso_open(disc_set().multi_cue.string().c_str());
        ASSERT_NE(h, nullptr);
    }
    // Also runs after a fatal failure in SetUp, when h may still be null; iso_close accepts that.
    void TearDown() override {
        iso_close(h);
        psx_set_mod_disc_view(nullptr);
    }
    IsoHandle *h = nullptr;
};

}  // namespace

TEST_F(DiscDrive, ForwardsToTheReader) {
    const DiscSet &s = disc_set();
    char buf[2352];
    ASSERT_EQ(iso_read_raw_sector(h, 3, buf, sizeof buf), 1);
    EXPECT_EQ(0, memcmp(buf, s.data_bytes.data() + 3 * 2352, 2352));
    ASSERT_EQ(iso_read_sector(h, 3, buf, 2048), 1);
    EXPECT_EQ(0, memcmp(buf, s.iso_bytes.data() + 3 * 2048, 2048));
    // A buffer one byte short is refused, not filled in part.
    EXPECT_EQ(iso_read_sector(h, 3, buf, 2047), 0);
    EXPECT_EQ(iso_read_raw_sector(h, 3, buf, 2048), 0);
    EXPECT_EQ(iso_read_sector(h, 3, nullptr, 2048), 0);
    EXPECT_EQ(iso_sector_count(h), (int)kDataSectors + 650);
    EXPECT_EQ(iso_track_count(h), 3);
    // Track 2 starts at its INDEX 01; its pregap begins 20 sectors earlier.
    EXPECT_EQ(iso_track_start_lba(h, 2), (int)kDataSectors + 30);
    EXPECT_EQ(iso_track_pregap_lba(h, 2), (int)kDataSectors + 10);
    EXPECT_EQ(iso_track_is_audio(h, 2), 1);
    // With no replacement layout set, the CD audio calls give the image's own tracks and length.
    EXPECT_EQ(iso_cdda_track_count(h), 3);
    EXPECT_EQ(iso_cdda_sector_count(h), iso_sector_count(h));
    ASSERT_EQ(iso_read_cdda_sector(h, (int)kDataSectors + 30, buf, sizeof buf), 1);
    EXPECT_EQ(0, memcmp(buf, s.a2_bytes.data(), 2352));
}

TEST_F(DiscDrive, NullHandleAndShortBuffers) {
    char buf[2352];
    uint8_t q[12];
    memset(q, 0xEE, sizeof q);
    int gen = 0;
    EXPECT_EQ(iso_open("/nonexistent/x.cue"), nullptr);
    iso_close(nullptr);
    EXPECT_EQ(iso_read_sector(nullptr, 0, buf, 2048), 0);
    EXPECT_EQ(iso_sector_count(nullptr), 0);
    // Without a handle there is one track but no sectors.
    EXPECT_EQ(iso_track_count(nullptr), 1);
    EXPECT_EQ(iso_cdda_track_count(nullptr), 1);
    EXPECT_EQ(iso_track_start_lba(nullptr, 1), 0);
    // A refused read must leave the buffer as it was, which the 0xEE fill shows.
    EXPECT_EQ(iso_read_subq(h, 0, q, 11, &gen), 0);
    for (uint8_t b : q) EXPECT_EQ(b, 0xEE);
    ASSERT_EQ(iso_read_subq(h, 0, q, 12, &gen), 1);
    EXPECT_EQ(gen, 1);
    // Control 4 marks a data track and the low digit 1 a position entry. Byte 7 holds the absolute
    // seconds: LBA 0 lies at 00:02:00.
    EXPECT_EQ(q[0], 0x41);
    EXPECT_EQ(q[7], 0x02);
}

TEST_F(DiscDrive, AppendedExtentIsOneMoreDataTrack) {
    FakeModDiscView &v = fake_mod_disc_view();
    // The extent covers LBA 300000 to 300999 and becomes track 4, with no pregap of its own.
    v.extent_start = 300000;
    v.extent_count = 1000;
    v.extent_fill = 0x5C;
    EXPECT_EQ(iso_track_count(h), 4);
    EXPECT_EQ(iso_track_start_lba(h, 4), 300000);
    EXPECT_EQ(iso_track_pregap_lba(h, 4), 300000);
    EXPECT_EQ(iso_track_is_audio(h, 4), 0);
    EXPECT_GE(iso_sector_count(h), 301000);

    uint8_t q[12];
    int gen = 0;
    ASSERT_EQ(iso_read_subq(h, 300010, q, 12, &gen), 1);
    // Track 4, index 1, 10 frames into the track, in BCD. The absolute time is 300010 + 150 =
    // 300160 frames, which is 66:42:10.
    const uint8_t want[10] = {0x41, 0x04, 0x01, 0x00, 0x00, 0x10, 0x66, 0x42, 0x10, 0x00};
    EXPECT_EQ(0, memcmp(q, want, 10));
    // The CRC is stored inverted, here with its low byte first.
    const uint16_t crc = (uint16_t)~cd_subq_crc16(want, 10);
    EXPECT_EQ(q[10] | q[11] << 8, crc);

    // Extent sectors come from the mod view, never from the image, and are patched.
    char buf[2352];
    v.patch_xor = 0x01;
    ASSERT_EQ(iso_read_sector(h, 300500, buf, 2048), 1);
    // 0x5C ^ 0x01 = 0x5D: the patch changes the first byte and leaves the last at the fill value.
    EXPECT_EQ((uint8_t)buf[0], 0x5D);
    EXPECT_EQ((uint8_t)buf[2047], 0x5C);
    ASSERT_EQ(iso_read_raw_sector(h, 300500, buf, 2352), 1);
    EXPECT_EQ((uint8_t)buf[2351], 0x5C);
    EXPECT_EQ(v.patches, 2);
    // LBA 299999 lies between the image and the extent, so the read fails and no patch call is
    // counted.
    EXPECT_EQ(iso_read_sector(h, 299999, buf, 2048), 0);
    EXPECT_EQ(v.patches, 2);
}

// Without a registered view the reader is the plain image: no extra track, no patch call.
TEST_F(DiscDrive, NoViewIsThePlainImage) {
    FakeModDiscView &v = fake_mod_disc_view();
    // Every feature of the fake is set up before it is unregistered, so any effect seen below
    // would come from a view still in use.
    v.extent_start = 300000;
    v.extent_count = 10;
    v.patch_xor = 0x01;
    v.cdda_count = 3;
    psx_set_mod_disc_view(nullptr);
    const int own = iso_sector_count(h);
    // The image must end before the extent, or the failing read at 300005 would prove nothing.
    EXPECT_LT(own, 300000);
    EXPECT_EQ(iso_track_count(h), 3);
    EXPECT_EQ(iso_cdda_track_count(h), 3);
    char buf[2352];
    EXPECT_EQ(iso_read_sector(h, 300005, buf, 2048), 0);
    ASSERT_EQ(iso_read_raw_sector(h, 0, buf, 2352), 1);
    EXPECT_EQ(0, memcmp(buf, disc_set().data_bytes.data(), 2352));
    EXPECT_EQ(v.patches, 0);
}

TEST_F(DiscDrive, ReplacementCddaLayout) {
    FakeModDiscView &v = fake_mod_disc_view();
    v.cdda_count = 3;
    // Indexed by track number, with the end of the disc in slot 0: tracks 1 to 3 start at 0, 5000
    // and 7000, and the disc ends at 9000.
    v.cdda_starts = {9000, 0, 5000, 7000};
    v.cdda_remap_lba = 5500;
    EXPECT_EQ(iso_cdda_track_count(h), 3);
    // The layout comes from the view, so it is known without a handle; reading a sector still
    // needs one, as the last check shows.
    EXPECT_EQ(iso_cdda_track_count(nullptr), 3);
    EXPECT_EQ(iso_cdda_track_is_audio(nullptr, 1), 0);
    EXPECT_EQ(iso_cdda_track_is_audio(nullptr, 3), 1);
    EXPECT_EQ(iso_cdda_track_start_lba(h, 3), 7000);
    EXPECT_EQ(iso_cdda_track_pregap_lba(h, 3), 7000);
    EXPECT_EQ(iso_cdda_sector_count(h), 9000);
    char buf[2352];
    ASSERT_EQ(iso_read_cdda_sector(h, 6000, buf, sizeof buf), 1);
    EXPECT_EQ((uint8_t)buf[100], 0x77);
    ASSERT_EQ(iso_read_cdda_sector(h, 5100, buf, sizeof buf), 1);  // remapped to image LBA 0
    EXPECT_EQ(0, memcmp(buf, disc_set().data_bytes.data(), 2352));
    // CD audio reads do not go through the patch call, even when they end up at an image sector.
    EXPECT_EQ(v.patches, 0);
    EXPECT_EQ(iso_read_cdda_sector(nullptr, 6000, buf, sizeof buf), 0);
}

// The image checked before a start is the one the drive mounts: an offer goes once to an open of
// its own path, and an offer not taken is closed by the next one.
TEST(DiscDriveOffer, TakenOnceByAnOpenOfItsPath) {
    const DiscSet &s = disc_set();
    ASSERT_FALSE(s.iso.empty());
    IsoHandle *offered = iso_open(s.multi_cue.c_str());
    ASSERT_NE(offered, nullptr);
    iso_offer(offered, s.multi_cue.c_str());
    // Opening another path gets a handle of its own and leaves the offer waiting.
    IsoHandle *other = iso_open(s.split_cue.c_str());
    EXPECT_NE(other, offered);
    IsoHandle *taken = iso_open(s.multi_cue.c_str());
    EXPECT_EQ(taken, offered);
    // The offer is used up by now. The taken handle is still open, so a new one cannot have the
    // same address.
    IsoHandle *again = iso_open(s.multi_cue.c_str());
    EXPECT_NE(again, offered);
    EXPECT_EQ(iso_track_count(again), 3);
    iso_close(other);
    // This also closes the offered handle, as both are the same pointer.
    iso_close(taken);
    iso_close(again);

    iso_offer(iso_open(s.multi_cue.c_str()), s.multi_cue.c_str());
    iso_offer(nullptr, nullptr);  // closes it (the leak check holds)
    iso_offer(iso_open(s.split_cue.c_str()), nullptr);  // a handle with no path is closed at once
}
