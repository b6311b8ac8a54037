#include <gtest/gtest.h>

#include <cstring>

#include "cd_sector_writer.h"

TEST(SectorWriter, EdcMatchesTheCatalogueCheckValue) {
    const char *text = "123456789";
    EXPECT_EQ(cd_test_edc((const uint8_t *)text, 9), 0x6EC2EDC4u);
}

TEST(SectorWriter, Form1SectorHasHeaderEdcAndCleanParity) {
    uint8_t user[2048], s[2352];
    for (int i = 0; i < 2048; i++) user[i] = (uint8_t)(i * 31 + 5);
    cd_test_write_mode2_form1(s, 16, user);
    EXPECT_EQ(s[0], 0x00);
    EXPECT_EQ(s[11], 0x00);
    EXPECT_EQ(s[12], 0x00);  // 00:02:16
    EXPECT_EQ(s[13], 0x02);
    EXPECT_EQ(s[14], 0x16);
    EXPECT_EQ(s[15], 2);
    EXPECT_EQ(s[18], 0x08);
    EXPECT_EQ(0, memcmp(s + 24, user, 2048));
    uint32_t edc = cd_test_edc(s + 16, 2056);
    EXPECT_EQ(edc, (uint32_t)s[2072] | s[2073] << 8 | s[2074] << 16 | (uint32_t)s[2075] << 24);
    EXPECT_TRUE(cd_test_parity_ok(s));
    // The header is outside a Form 1 sector's parity; user data is inside.
    s[12] ^= 0x40;
    EXPECT_TRUE(cd_test_parity_ok(s));
    s[1000] ^= 0x01;
    EXPECT_FALSE(cd_test_parity_ok(s));
}

TEST(SectorWriter, Mode1ParityCoversTheHeader) {
    uint8_t user[2048], s[2352];
    memset(user, 0xA5, sizeof user);
    cd_test_write_mode1(s, 1234, user);
    EXPECT_EQ(s[15], 1);
    EXPECT_TRUE(cd_test_parity_ok(s));
    s[13] ^= 0x01;
    EXPECT_FALSE(cd_test_parity_ok(s));
}
