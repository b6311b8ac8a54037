// Capture and replacement at dispatch on the machine's RAM: byte-exact scratch contents, the
// refusals, each redirected register's own slot, and the fixed-address passes.
#include "text_xlate_fixture.h"

using namespace xlate;

namespace {

constexpr uint32_t kText = 0x80100000u;
constexpr uint32_t kText2 = 0x80100100u;
constexpr uint32_t kSp = 0x801FFF00u;
constexpr uint32_t kSlot = (kSp - 0x900) & ~7u;

const std::vector<uint8_t> kAiu = {0x82, 0xa0, 0x82, 0xa2, 0x82, 0xa4};   // three hiragana
const std::vector<uint8_t> kKaki = {0x82, 0xa9, 0x82, 0xab};

std::string entry(const char *hex, const char *text, const char *term) {
    return std::string("[[entry]]\nsrc_hex = \"") + hex + "\"\nen = \"" + text + "\"\nterm = \"" + term + "\"\n";
}

}  // namespace

TEST_F(XlateTest, AHitIsWrittenAtTheScratchSlotAndTheRegisterPointsThere) {
    load(entry("82a082a282a4", "ABC", "ffff"));
    poke(kText, cat({kAiu, {0}}));
    cpu.gpr[R_A0] = kText;
    const uint64_t hits = xl_state().hits.load();
    text_xlate_on_dispatch(&cpu, 0x80010000u);
    EXPECT_EQ(cpu.gpr[R_A0], kSlot);
    EXPECT_EQ(peek(kSlot, 8), cat({code(0x8260), code(0x8261), code(0x8262), {0xFF, 0xFF}}));
    EXPECT_EQ(xl_state().hits.load(), hits + 1);
    EXPECT_EQ(peek(kText, 6), kAiu);   // the source stays
}

TEST_F(XlateTest, ALineFeedIsFeFfBeforeFfFfAndDroppedBeforeAZero) {
    load(entry("82a082a282a4", "A\\nB", "ffff") + entry("82a982ab", "A\\nB", "nul"));
    poke(kText, cat({kAiu, {0}}));
    poke(kText2, cat({kKaki, {0}}));
    cpu.gpr[R_A0] = kText;
    text_xlate_on_dispatch(&cpu, 0);
    EXPECT_EQ(peek(kSlot, 8), cat({code(0x8260), {0xFE, 0xFF}, code(0x8261), {0xFF, 0xFF}}));
    CPUState second = cpu;
    second.gpr[R_A0] = kText2;
    text_xlate_on_dispatch(&second, 0);
    EXPECT_EQ(peek(second.gpr[R_A0], 5), cat({code(0x8260), code(0x8261), {0}}));
}

TEST_F(XlateTest, RefusalsLeaveTheRegisterAndRamAlone) {
    load(entry("82a082a282a4", "ABC", "nul") + entry("6162016364", "ABC", "nul"));
    poke(kText, cat({kAiu, {0}}));
    // A stack below 0x80001000.
    cpu.gpr[R_SP] = 0x80000F00u;
    cpu.gpr[R_A0] = kText;
    text_xlate_on_dispatch(&cpu, 0);
    EXPECT_EQ(cpu.gpr[R_A0], kText);
    // A pointer into scratch an earlier redirection wrote.
    cpu.gpr[R_SP] = kSp;
    text_xlate_on_dispatch(&cpu, 0);
    ASSERT_EQ(cpu.gpr[R_A0], kSlot);
    poke(kSlot + 0x100, cat({kAiu, {0}}));
    cpu.gpr[R_A1] = kSlot + 0x100;
    text_xlate_on_dispatch(&cpu, 0);
    EXPECT_EQ(cpu.gpr[R_A1], kSlot + 0x100);
    // A zero-ended record holding a control byte.
    poke(kText2, {'a', 'b', 0x01, 'c', 'd', 0});
    cpu.gpr[R_A2] = kText2;
    text_xlate_on_dispatch(&cpu, 0);
    EXPECT_EQ(cpu.gpr[R_A2], kText2);
}

TEST_F(XlateTest, TwoRegistersInOneCallKeepTheirOwnTranslations) {
    load(entry("82a082a282a4", "ABC", "nul") + entry("82a982ab", "XY", "nul"));
    poke(kText, cat({kAiu, {0}}));
    poke(kText2, cat({kKaki, {0}}));
    cpu.gpr[R_A0] = kText;
    cpu.gpr[R_A1] = kText2;
    text_xlate_on_dispatch(&cpu, 0);
    ASSERT_NE(cpu.gpr[R_A0], kText);
    ASSERT_NE(cpu.gpr[R_A1], kText2);
    EXPECT_EQ(peek(cpu.gpr[R_A0], 7), cat({code(0x8260), code(0x8261), code(0x8262), {0}}));
    EXPECT_EQ(peek(cpu.gpr[R_A1], 5), cat({code(0x8277), code(0x8278), {0}}));
}

TEST_F(XlateTest, ANestedDispatchAtALowerStackLeavesItsCallersTextIntact) {
    load(entry("82a082a282a4", "ABC", "nul") + entry("82a982ab", "XY", "nul"));
    poke(kText, cat({kAiu, {0}}));
    poke(kText2, cat({kKaki, {0}}));
    cpu.gpr[R_A0] = kText;
    text_xlate_on_dispatch(&cpu, 0);
    const uint32_t outer = cpu.gpr[R_A0];
    CPUState inner = cpu;
    inner.gpr[R_SP] = kSp - 0x40;
    inner.gpr[R_A0] = kText2;
    text_xlate_on_dispatch(&inner, 0);
    EXPECT_EQ(peek(outer, 7), cat({code(0x8260), code(0x8261), code(0x8262), {0}}));
    EXPECT_EQ(peek(inner.gpr[R_A0], 5), cat({code(0x8277), code(0x8278), {0}}));
}

TEST(XlateRecord, ThreeAsciiLettersAreARecordAndTwoAreNot) {
    CPUState cpu{};
    ASSERT_TRUE(psx_test_boot(&cpu));
    uint8_t *ram = memory_get_ram_ptr();
    uint8_t out[512];
    size_t len = 0;
    uint8_t term = 0;
    std::memcpy(ram + 0x100000, "ab\0abc\0", 8);
    EXPECT_FALSE(sj_read_record(ram, 0x80100000u, out, &len, &term));
    ASSERT_TRUE(sj_read_record(ram, 0x80100003u, out, &len, &term));
    EXPECT_EQ(len, 3u);
    EXPECT_EQ(term, TERM_NUL);
    // Two pairs, ended by FF FF; a lone FF is an ordinary byte.
    const uint8_t pairs[] = {0x82, 0xa0, 0xFF, 0x82, 0xa2, 0xFF, 0xFF};
    std::memcpy(ram + 0x100010, pairs, sizeof pairs);
    ASSERT_TRUE(sj_read_record(ram, 0x80100010u, out, &len, &term));
    EXPECT_EQ(len, 5u);
    EXPECT_EQ(term, TERM_FFFF);
    // The end of RAM ends a record; outside RAM none starts.
    std::memcpy(ram + g_psx_ram_size - 3, "xyz", 3);
    ASSERT_TRUE(sj_read_record(ram, 0x80000000u + g_psx_ram_size - 3, out, &len, &term));
    EXPECT_EQ(len, 3u);
    EXPECT_FALSE(sj_read_record(ram, 0x1F800000u, out, &len, &term));
    // 512 bytes without a terminator.
    std::memset(ram + 0x110000, 'a', 600);
    EXPECT_FALSE(sj_read_record(ram, 0x80110000u, out, &len, &term));
    ram[0x110000 + 512] = 0;
    EXPECT_TRUE(sj_read_record(ram, 0x80110000u, out, &len, &term));
    EXPECT_EQ(len, 512u);
}

TEST_F(XlateTest, CaptureKeepsWorthyStringsUpToItsLimit) {
    setenv("PSX_XLATE_CAPTURE", "1", 1);
    load(entry("82a082a282a4", "ABC", "nul"));
    ASSERT_NE(text_xlate_dispatch_hook(), nullptr);
    // Three katakana pairs a string, distinct in their trail bytes; enough to fill the inventory.
    auto string_n = [](uint32_t n) {
        return std::vector<uint8_t>{0x83, (uint8_t)(0x40 + n % 60), 0x83, (uint8_t)(0x40 + n / 60 % 60), 0x83,
                                    (uint8_t)(0x40 + n / 3600), 0};
    };
    cpu.gpr[R_RA] = 0x80012345u;
    uint64_t first_hash = 0, last_hash = 0;
    for (uint32_t n = 0; n <= kInventoryMax; n++) {
        const std::vector<uint8_t> s = string_n(n);
        poke(kText + 1, s);
        ram()[kText & 0x1FFFFF] = 0;
        cpu.gpr[R_A0] = kText + 1;
        text_xlate_on_dispatch(&cpu, 0x80020000u);
        if (n == 0) first_hash = xl_source_hash(s.data(), 6);
        last_hash = xl_source_hash(s.data(), 6);
    }
    EXPECT_EQ(xl_state().inv.size(), kInventoryMax);
    EXPECT_EQ(xl_state().inv.count(last_hash), 0u);
    const uint64_t before = xl_state().inv.at(first_hash).count;
    poke(kText + 1, string_n(0));
    text_xlate_on_dispatch(&cpu, 0x80020004u);
    const Captured &c = xl_state().inv.at(first_hash);
    EXPECT_EQ(c.count, before + 1);
    EXPECT_EQ(c.pc, 0x80020004u);
    EXPECT_EQ(c.ra, 0x80012345u);
    EXPECT_EQ(c.addr, kText + 1);
    EXPECT_EQ(c.len, 6u);
}

TEST_F(XlateTest, GlyphLabelsFillTheirWidthAndStayPendingWithoutRoom) {
    load(R"(
[[glyph_label]]
addr = 0x80100000
src_hex = "8140"
en = "ABCD"
width = 7
[[glyph_label]]
addr = 0x80100010
src_hex = "41"
en = "A"
width = 1
[[glyph_label]]
addr = 0x80100020
src_hex = "8140"
en = "A"
width = 6
)");
    poke(0x80100000u, {0x81, 0x40, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11});
    poke(0x80100010u, {0x41, 0x11});
    poke(0x80100020u, {0x81, 0x40, 0x11, 0x11, 0x11, 0x11, 0x11});
    run_fixed_passes();
    EXPECT_EQ(peek(0x80100000u, 8), (std::vector<uint8_t>{0x60, 0x82, 0x61, 0x82, 0x62, 0x82, 0x11, 0x11}));
    EXPECT_EQ(peek(0x80100010u, 2), (std::vector<uint8_t>{0x41, 0x11}));
    EXPECT_EQ(peek(0x80100020u, 7), (std::vector<uint8_t>{0x60, 0x82, 0x40, 0x81, 0x40, 0x81, 0x11}));
    EXPECT_EQ(xl_state().glyph_pending.load(), 1u);
}

TEST_F(XlateTest, SeparatorsTurnAFullWidthSpaceIntoFfFfOnly) {
    load("[[msg_sep]]\naddr = 0x80100000\n[[msg_sep]]\naddr = 0x80100010\n");
    poke(0x80100000u, {0x40, 0x81});
    poke(0x80100010u, {0x81, 0x40});
    run_fixed_passes();
    EXPECT_EQ(peek(0x80100000u, 2), (std::vector<uint8_t>{0xFF, 0xFF}));
    EXPECT_EQ(peek(0x80100010u, 2), (std::vector<uint8_t>{0x81, 0x40}));
    EXPECT_EQ(xl_state().msg_sep_pending.load(), 1u);
}

struct InplaceCase {
    const char *name, *text, *term;
    std::vector<uint8_t> want;   // the 8 bytes at the address afterwards (source 6 bytes, then AA AA)
};
class XlateInplace : public XlateTest, public ::testing::WithParamInterface<InplaceCase> {};
TEST_P(XlateInplace, CutsOrPadsToTheSourceAndWritesItsTerminator) {
    const InplaceCase &c = GetParam();
    load(std::string("[[entry]]\nsrc_hex = \"82a082a282a4\"\nram_addr = 0x80100000\nen = \"") + c.text +
         "\"\nterm = \"" + c.term + "\"\n");
    poke(0x80100000u, cat({kAiu, {0xAA, 0xAA}}));
    run_fixed_passes();
    EXPECT_EQ(peek(0x80100000u, 8), c.want);
    EXPECT_EQ(xl_state().msg_inplace_pending.load(), 0u);
}
INSTANTIATE_TEST_SUITE_P(Cases, XlateInplace, ::testing::Values(
    InplaceCase{"longer_is_cut", "ABCDE", "nul", {0x60, 0x82, 0x61, 0x82, 0x62, 0x82, 0x00, 0xAA}},
    InplaceCase{"shorter_nul_is_padded", "A", "nul", {0x60, 0x82, 0x40, 0x81, 0x40, 0x81, 0x00, 0xAA}},
    InplaceCase{"shorter_ffff_is_padded", "A", "ffff", {0x60, 0x82, 0x40, 0x81, 0x40, 0x81, 0xFF, 0xFF}},
    InplaceCase{"shorter_none_is_padded_too", "A", "none", {0x60, 0x82, 0x40, 0x81, 0x40, 0x81, 0xAA, 0xAA}},
    InplaceCase{"line_feed_is_fe_ff", "A\\nB", "none", {0x60, 0x82, 0xFE, 0xFF, 0x61, 0x82, 0xAA, 0xAA}}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(XlateTest, WithNothingOnADispatchReturnsAtOnce) {
    load("");
    const uint64_t calls = xl_state().calls.load();
    cpu.gpr[R_A0] = kText;
    text_xlate_on_dispatch(&cpu, 0);
    EXPECT_EQ(xl_state().calls.load(), calls);
    EXPECT_EQ(text_xlate_dispatch_hook(), nullptr);
}
