#include "ps1_exe_parser.h"
#include "psx_test_tempdir.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using PSXZorvek::PS1Executable;
using PSXZorvek::PS1ExeHeader;
using PSXZorvek::PS1ExeParser;

namespace {

struct ExeSpec {
    uint32_t load = 0x80010000;
    uint32_t entry = 0x80010000;
    uint32_t size = 0x1000;
    uint32_t bss = 0;
    uint32_t bss_size = 0;
};

void put(std::vector<uint8_t> &b, size_t off, uint32_t v) {
    for (int i = 0; i < 4; i++) b[off + i] = (uint8_t)(v >> (8 * i));
}

// A header and a payload of `payload` bytes (default: as the header says), filled with 0x11.
std::vector<uint8_t> make_exe(const ExeSpec &s, int64_t payload = -1) {
    const size_t n = payload < 0 ? s.size : (size_t)payload;
    std::vector<uint8_t> b(2048 + n, 0x11);
    std::memset(b.data(), 0, 2048);
    std::memcpy(b.data(), "PS-X EXE", 8);
    put(b, 0x10, s.entry);
    put(b, 0x18, s.load);
    put(b, 0x1C, s.size);
    put(b, 0x28, s.bss);
    put(b, 0x2C, s.bss_size);
    return b;
}

struct BufferCase {
    const char *name;
    std::function<std::vector<uint8_t>()> make;
    bool ok;
    std::string error;  // the whole error text afterwards ("" when none)
};

class ExeBuffer : public ::testing::TestWithParam<BufferCase> {};

TEST_P(ExeBuffer, VerdictAndMessage) {
    const BufferCase &c = GetParam();
    std::string error;
    auto exe = PS1ExeParser::parse_buffer(c.make(), error);
    EXPECT_EQ(exe.has_value(), c.ok);
    EXPECT_EQ(error, c.error);
}

ExeSpec with(std::function<void(ExeSpec &)> f) {
    ExeSpec s;
    f(s);
    return s;
}

const char *kBadLoad = "Invalid load address 0x%08X. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, KSEG0 "
                       "0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF";

std::string bad_load(uint32_t addr) {
    char t[256];
    snprintf(t, sizeof t, kBadLoad, addr);
    return t;
}

std::vector<uint8_t> with_bss_byte(uint32_t bss, size_t nonzero_at) {
    ExeSpec s;
    s.bss = bss;
    s.bss_size = 0x100;
    auto b = make_exe(s);
    std::memset(b.data() + 2048 + 0x800, 0, 0x800);
    if (nonzero_at) b[2048 + nonzero_at] = 1;
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExeBuffer,
    ::testing::Values(
        BufferCase{"smallest", [] { return make_exe(with([](ExeSpec &s) { s.size = 4; })); }, true, ""},
        BufferCase{"too_small",
                   [] {
                       auto b = make_exe(with([](ExeSpec &s) { s.size = 4; }));
                       b.pop_back();
                       return b;
                   },
                   false, "Buffer too small: 2051 bytes (minimum 2052 bytes)"},
        BufferCase{"bad_magic",
                   [] {
                       auto b = make_exe(ExeSpec{});
                       b[7] = 'F';
                       return b;
                   },
                   false, "Invalid magic identifier. Expected 'PS-X EXE', got 'PS-X EXF'"},
        BufferCase{"magic_stops_at_zero",
                   [] {
                       auto b = make_exe(ExeSpec{});
                       b[2] = 0;
                       return b;
                   },
                   false, "Invalid magic identifier. Expected 'PS-X EXE', got 'PS'"},
        BufferCase{"scratchpad_load", [] { return make_exe(with([](ExeSpec &s) { s.load = 0x1F800000; })); }, false,
                   bad_load(0x1F800000)},
        BufferCase{"kseg2_load", [] { return make_exe(with([](ExeSpec &s) { s.load = 0xC0010000; })); }, false,
                   bad_load(0xC0010000)},
        BufferCase{"segment_001", [] { return make_exe(with([](ExeSpec &s) { s.load = 0x20010000; })); }, false,
                   bad_load(0x20010000)},
        BufferCase{"segment_011", [] { return make_exe(with([](ExeSpec &s) { s.load = 0x60010000; })); }, false,
                   bad_load(0x60010000)},
        BufferCase{"segment_111", [] { return make_exe(with([](ExeSpec &s) { s.load = 0xE0010000; })); }, false,
                   bad_load(0xE0010000)},
        BufferCase{"zero_size", [] { return make_exe(with([](ExeSpec &s) { s.size = 0; }), 4); }, false,
                   "Invalid file size: 0 bytes"},
        BufferCase{"oversize", [] { return make_exe(with([](ExeSpec &s) { s.size = 0x800004; }), 4); }, false,
                   "Suspicious file size: 8388612 bytes (> 8 MiB main-RAM window)"},
        BufferCase{"ends_at_ram_end",
                   [] {
                       return make_exe(with([](ExeSpec &s) { s.load = s.entry = 0x807FF000; }));
                   },
                   true, ""},
        BufferCase{"overflows_ram",
                   [] {
                       return make_exe(with([](ExeSpec &s) {
                           s.load = s.entry = 0x807FF000;
                           s.size = 0x2000;
                       }));
                   },
                   false, "Load region overflows RAM: 0x807FF000-0x80801000 (beyond 0x80800000)"},
        BufferCase{"kseg1_overflow",
                   [] {
                       return make_exe(with([](ExeSpec &s) {
                           s.load = s.entry = 0xA07FFFF0;
                           s.size = 0x20;
                       }));
                   },
                   false, "Load region overflows RAM: 0xA07FFFF0-0xA0800010 (beyond 0xA0800000)"},
        BufferCase{"bad_entry", [] { return make_exe(with([](ExeSpec &s) { s.entry = 0x80800000; })); }, false,
                   "Invalid entry point 0x80800000. Must be in main RAM (KUSEG, KSEG0 or KSEG1)"},
        BufferCase{"split_segments", [] { return make_exe(with([](ExeSpec &s) { s.entry = 0x00010000; })); }, false,
                   "Entry point 0x00010000 (KUSEG) and load address 0x80010000 (KSEG0) are in different segments; an "
                   "image has one link segment"},
        BufferCase{"entry_outside_payload", [] { return make_exe(with([](ExeSpec &s) { s.entry = 0x80020000; })); },
                   true,
                   "Warning: Entry point 0x80020000 is outside loaded range [0x80010000, 0x80011000). This may "
                   "indicate overlay-based loading."},
        BufferCase{"trailing_bytes", [] { return make_exe(ExeSpec{}, 0x1004); }, false,
                   "File size mismatch: header specifies 6144 bytes total (2048 + 4096), got 6148"},
        BufferCase{"short_payload", [] { return make_exe(ExeSpec{}, 0x800); }, false,
                   "File size mismatch: header specifies 6144 bytes total (2048 + 4096), got 4096"},
        BufferCase{"bss_after_payload",
                   [] {
                       return make_exe(with([](ExeSpec &s) {
                           s.bss = 0x80011000;
                           s.bss_size = 0x1000;
                       }));
                   },
                   true, ""},
        BufferCase{"bss_before_code",
                   [] {
                       return make_exe(with([](ExeSpec &s) {
                           s.bss = 0x80000000;
                           s.bss_size = 0x100;
                       }));
                   },
                   false, "BSS section [0x80000000, 0x80000100) begins before code [0x80010000, 0x80011000)"},
        BufferCase{"bss_over_zero_tail", [] { return with_bss_byte(0x80010800, 0); }, true, ""},
        BufferCase{"bss_uncached_alias_over_zero_tail", [] { return with_bss_byte(0xA0010800, 0); }, true, ""},
        BufferCase{"bss_over_nonzero_byte", [] { return with_bss_byte(0x80010800, 0xFFF); }, false,
                   "BSS section [0x80010800, 0x80010900) overlaps non-zero code/data [0x80010000, 0x80011000)"}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(ExeParser, KeepsPayloadAndHeaderFields) {
    ExeSpec s;
    auto bytes = make_exe(s);
    bytes[2048] = 0xAB;
    put(bytes, 0x38, 0x801FFF00);
    std::string error;
    auto exe = PS1ExeParser::parse_buffer(bytes, error);
    ASSERT_TRUE(exe);
    EXPECT_EQ(exe->code.size(), 0x1000u);
    EXPECT_EQ(exe->code[0], 0xAB);
    EXPECT_EQ(exe->header.load_address(), 0x80010000u);
    EXPECT_EQ(exe->header.reserved_word(), 0x801FFF00u);
}

TEST(ExeParser, ValidateChecksPayloadSize) {
    std::string error;
    auto exe = PS1ExeParser::parse_buffer(make_exe(ExeSpec{}), error);
    ASSERT_TRUE(exe);
    exe->code.pop_back();
    EXPECT_FALSE(exe->validate(error));
    EXPECT_EQ(error, "Code data size mismatch: header specifies 4096 bytes, got 4095");
}

TEST(ExeParser, ErrorStringKeptOnCleanSuccess) {
    std::string error = "earlier";
    EXPECT_TRUE(PS1ExeParser::parse_buffer(make_exe(ExeSpec{}), error));
    EXPECT_EQ(error, "earlier");
}

struct GuardCase {
    const char *name;
    bool magic;
    uint32_t count;
    uint32_t payload;
    uint32_t want;
};

class ExeGuard : public ::testing::TestWithParam<GuardCase> {};

TEST_P(ExeGuard, DecodesCount) {
    const GuardCase &c = GetParam();
    ExeSpec s;
    s.size = c.payload;
    auto bytes = make_exe(s);
    if (c.magic) std::memcpy(bytes.data() + 0x7E0, "PSXZGRD1", 8);
    put(bytes, 0x7E8, c.count);
    PS1ExeHeader h;
    std::memcpy(h.bytes, bytes.data(), 2048);
    EXPECT_EQ(PSXZorvek::decode_analysis_guard_bytes(h, c.payload), c.want);
    std::string error;
    auto exe = PS1ExeParser::parse_buffer(bytes, error);
    ASSERT_TRUE(exe) << error;
    EXPECT_EQ(exe->analysis_guard_bytes, c.want);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExeGuard,
                         ::testing::Values(GuardCase{"max_count", true, 4096, 4100, 4096},
                                           GuardCase{"payload_too_short", true, 4096, 4099, 0},
                                           GuardCase{"unaligned_count", true, 6, 4100, 0},
                                           GuardCase{"zero_count", true, 0, 4100, 0},
                                           GuardCase{"count_too_large", true, 4100, 8192, 0},
                                           GuardCase{"no_magic", false, 16, 4100, 0}),
                         [](const auto &i) { return std::string(i.param.name); });

struct BoundCase {
    const char *name;
    uint32_t file_size;
    uint32_t entry;
    uint32_t text_size;
    bool ok;
    uint32_t want_size;  // payload and header size afterwards
    std::string error;
};

class ExeBound : public ::testing::TestWithParam<BoundCase> {};

TEST_P(ExeBound, NarrowsOrRefuses) {
    const BoundCase &c = GetParam();
    ExeSpec s;
    s.size = c.file_size;
    s.entry = c.entry;
    auto bytes = make_exe(s);
    std::memcpy(bytes.data() + 0x7E0, "PSXZGRD1", 8);
    put(bytes, 0x7E8, 16);
    std::string error;
    auto exe = PS1ExeParser::parse_buffer(bytes, error);
    ASSERT_TRUE(exe);
    ASSERT_EQ(exe->analysis_guard_bytes, 16u);
    error.clear();
    EXPECT_EQ(PSXZorvek::apply_static_analysis_bound(*exe, c.text_size, error), c.ok);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(exe->code.size(), c.want_size);
    EXPECT_EQ(exe->header.file_size(), c.want_size);
    EXPECT_EQ(exe->analysis_guard_bytes, c.want_size == c.file_size ? 16u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExeBound,
    ::testing::Values(
        BoundCase{"page_rounded_reservation", 0x1234, 0x80010000, 0x2000, true, 0x1234, ""},
        BoundCase{"equal", 0x1234, 0x80010000, 0x1234, true, 0x1234, ""},
        BoundCase{"truncate_to_page", 0x1234, 0x80010000, 0x1000, true, 0x1000, ""},
        BoundCase{"truncate_unaligned", 0x1234, 0x80010000, 0x1200, false, 0x1234,
                  "truncated game.text_size 0x1200 must be 4 KiB page-aligned"},
        BoundCase{"exceeds", 0x1234, 0x80010000, 0x1800, false, 0x1234,
                  "game.text_size 0x1800 exceeds PS-X EXE size 0x1234 and is not its canonical page-rounded "
                  "reservation"},
        BoundCase{"zero", 0x1234, 0x80010000, 0, false, 0x1234, "game.text_size must be nonzero"},
        BoundCase{"unaligned", 0x1234, 0x80010000, 0x1002, false, 0x1234,
                  "game.text_size 0x1002 is not instruction-aligned"},
        BoundCase{"past_ram", 0x1234, 0x80010000, 0x800000, false, 0x1234, "game.text_size 0x800000 extends past PS1 RAM"},
        BoundCase{"excludes_entry", 0x3000, 0x80012000, 0x1000, false, 0x3000,
                  "game.text_size 0x1000 excludes entry_pc 0x80012000"}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(ExeParserFile, MessagesAndSuccess) {
    PsxTempDir dir;
    std::string error;
    EXPECT_FALSE(PS1ExeParser::parse_file(dir.path() / "missing.exe", error));
    EXPECT_EQ(error, "Failed to open file: " + (dir.path() / "missing.exe").string());

    auto bytes = make_exe(with([](ExeSpec &s) { s.size = 4; }));
    const auto good = dir.write("good.exe", std::string(bytes.begin(), bytes.end()));
    error.clear();
    auto exe = PS1ExeParser::parse_file(good, error);
    ASSERT_TRUE(exe) << error;
    EXPECT_EQ(exe->code.size(), 4u);

    const auto small = dir.write("small.exe", std::string(bytes.begin(), bytes.end() - 1));
    EXPECT_FALSE(PS1ExeParser::parse_file(small, error));
    EXPECT_EQ(error, "File too small: 2051 bytes (minimum 2052 bytes)");

    auto big = make_exe(ExeSpec{}, 0x1000 + 64);
    const auto padded = dir.write("padded.exe", std::string(big.begin(), big.end()));
    EXPECT_FALSE(PS1ExeParser::parse_file(padded, error));
    EXPECT_EQ(error, "File size mismatch: header specifies 6144 bytes total (2048 + 4096), got 6208");
}

// A folder or a pipe is not an executable: refused at the open, never waited on.
TEST(ExeParserFile, RefusesWhatIsNotARegularFile) {
    PsxTempDir dir;
    const std::filesystem::path folder = dir.path() / "folder.exe";
    const std::filesystem::path pipe = dir.path() / "pipe.exe";
    std::filesystem::create_directories(folder);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    for (const std::filesystem::path &p : {folder, pipe}) {
        std::string error;
        EXPECT_FALSE(PS1ExeParser::parse_file(p, error));
        EXPECT_EQ(error, "Failed to open file: " + p.string());
    }
}

}  // namespace
