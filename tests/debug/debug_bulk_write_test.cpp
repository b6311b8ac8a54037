// write_bulk's strict reader (its six refusals, in their order, nothing written on a refusal)
// and the memory commands around it: read_ram, write_ram, vram_peek, get_registers.
#include <gtest/gtest.h>

#include <cstring>

#include "cpu_state.h"
#include "debug_command_run.h"
#include "debug_frame_history.h"
#include "gpu.h"
#include "psx_memory.h"
#include "psx_test_machine.h"

namespace {

// Runs the debug server's memory commands in process on a booted machine and compares their exact
// reply text, then looks at the memory itself. SetUp boots and fills main RAM with a marker byte,
// debug_run_line carries one request to its handler, and ram_hex reads the result behind the
// commands' back. Two derived fixtures run tables of cases, while the remaining tests use this one
// directly. RAM and VRAM live outside the fixture, so the fill before each test is what hides the
// previous test's stores in RAM.
class DebugMemory : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(psx_test_boot(&m_cpu));
        // The fill comes after the boot so that it covers whatever the boot left in RAM. The
        // marker is not zero, so even a stray store of 00 shows as a change.
        memset(memory_get_ram_ptr(), 0xEE, g_psx_ram_size);
    }
    // Takes an offset from the start of RAM, not a guest address, and offset + n must stay within
    // g_psx_ram_size. The digits are lower case, so an expected string must be too: input aBcD is
    // compared as abcd.
    static std::string ram_hex(uint32_t offset, uint32_t n) {
        static const char kHex[] = "0123456789abcdef";
        std::string out;
        for (uint32_t i = 0; i < n; i++) {
            uint8_t b = memory_get_ram_ptr()[offset + i];
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
        return out;
    }
    // The boot receives this object's address, and a test may change registers here afterwards and
    // expect the commands to report them.
    CPUState m_cpu{};
};

// One row of the table. The error field picks which half of the test runs; offset and want_hex are
// read only for an accepted line, so refusals leave them 0 and empty.
struct BulkCase {
    const char *name;
    // Sent as raw text rather than built by a JSON library, which lets a row hold malformed input
    // such as an unterminated string.
    std::string line;
    const char *error;        // null: accepted
    uint32_t offset;          // where the accepted bytes land
    std::string want_hex;
};

class DebugBulkWrite : public DebugMemory, public ::testing::WithParamInterface<BulkCase> {};

TEST_P(DebugBulkWrite, WritesAllOrNothing) {
    const BulkCase &c = GetParam();
    // A copy of all of RAM, so a byte written anywhere by a refused line is noticed, not just one
    // at the target.
    std::vector<uint8_t> before(memory_get_ram_ptr(), memory_get_ram_ptr() + g_psx_ram_size);
    std::string reply = debug_run_line("write_bulk", c.line);
    if (c.error) {
        EXPECT_EQ(reply, std::string(R"({"id":0,"ok":false,"error":")") + c.error + "\"}");
        EXPECT_EQ(memcmp(before.data(), memory_get_ram_ptr(), before.size()), 0) << "memory changed";
        return;
    }
    EXPECT_EQ(reply, R"({"id":0,"ok":true})");
    // Two digits make one byte: the kilobyte row's 2048 digits check 1024 bytes.
    const size_t n = c.want_hex.size() / 2;
    EXPECT_EQ(ram_hex(c.offset, (uint32_t)n), c.want_hex);
    EXPECT_EQ(memcmp(before.data(), memory_get_ram_ptr(), c.offset), 0);
    // With the check before it, this proves that nothing around the target moved. For
    // last_byte_of_ram the remainder is 0x200000 - 0x1FFFFF - 1 = 0 bytes, which memcmp accepts as
    // equal.
    EXPECT_EQ(memcmp(before.data() + c.offset + n, memory_get_ram_ptr() + c.offset + n, before.size() - c.offset - n), 0);
}

// The neither_key row lacks both members and expects this text, which fixes the check of hex ahead
// of the check of addr.
const char kHexString[] = "missing or invalid hex string";
// For an addr that is present but unusable. A bare number is decimal and must fit 32 bits, so
// 4294967296 is one too many; quoted text is hexadecimal, and nine digits are refused.
const char kBadAddr[] = "bad addr";
const char kRange[] = "write outside contiguous main RAM";
// Rows odd_digits and too_long also aim at the scratchpad, yet expect this text, so length is
// judged before range.
const char kLength[] = "hex must contain 1 to 1024 complete bytes";

// Decimal 2147549184 is 0x80010000, so the first two rows land at the same RAM offset, while
// quoted 1000 means 0x1000. In bad_hex_after_good the first byte is valid: a writer that stored as
// it decoded would turn an EE into 00 before failing, and the comparison of RAM would catch it.
INSTANTIATE_TEST_SUITE_P(Table, DebugBulkWrite, ::testing::Values(
    BulkCase{"two_bytes", R"({"addr":"0x80010000","hex":"0102"})", nullptr, 0x10000, "0102"},
    BulkCase{"decimal_addr", R"({"addr":2147549184,"hex":"ff"})", nullptr, 0x10000, "ff"},
    BulkCase{"no_prefix_upper_hex", R"({"addr" : "1000", "hex" : "aBcD"})", nullptr, 0x1000, "abcd"},
    BulkCase{"last_byte_of_ram", R"({"addr":"801FFFFF","hex":"5a"})", nullptr, 0x1FFFFF, "5a"},
    BulkCase{"kilobyte", R"({"addr":"0","hex":")" + std::string(2048, '7') + "\"}", nullptr, 0, std::string(2048, '7')},
    BulkCase{"neither_key", "{}", kHexString, 0, ""},
    BulkCase{"hex_not_string", R"({"addr":"0","hex":12})", kHexString, 0, ""},
    BulkCase{"hex_with_escape", R"({"addr":"0","hex":"0\u0031"})", kHexString, 0, ""},
    BulkCase{"no_addr", R"({"hex":"00"})", "missing or invalid addr", 0, ""},
    BulkCase{"addr_unterminated", R"({"hex":"00","addr":"12)", "missing or invalid addr", 0, ""},
    BulkCase{"leading_zero", R"({"addr":0123,"hex":"ff"})", kBadAddr, 0, ""},
    BulkCase{"above_32_bits", R"({"addr":4294967296,"hex":"ff"})", kBadAddr, 0, ""},
    BulkCase{"nine_digits", R"({"addr":"800100000","hex":"ff"})", kBadAddr, 0, ""},
    BulkCase{"not_hex_addr", R"({"addr":"80g1","hex":"ff"})", kBadAddr, 0, ""},
    BulkCase{"bad_terminator", R"({"addr":12x,"hex":"ff"})", kBadAddr, 0, ""},
    BulkCase{"odd_digits", R"({"addr":"1F800000","hex":"fff"})", kLength, 0, ""},
    BulkCase{"too_long", R"({"addr":"1F800000","hex":")" + std::string(2050, '0') + "\"}", kLength, 0, ""},
    BulkCase{"scratchpad", R"({"addr":"0x1F800000","hex":"00"})", kRange, 0, ""},
    BulkCase{"past_ram_end", R"({"addr":"801FFFFF","hex":"0102"})", kRange, 0, ""},
    BulkCase{"bad_hex_after_good", R"({"addr":"0","hex":"00zz"})", "bad hex", 0, ""}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(DebugMemory, ReadRamReadsQuotedHexAndBareDecimalAlike) {
    debug_run_line("write_bulk", R"({"addr":"80010000","hex":"deadbeef"})");
    const std::string want = R"({"id":0,"ok":true,"addr":"0x80010000","len":4,"hex":"deadbeef"})";
    EXPECT_EQ(debug_run_line("read_ram", R"({"addr":"80010000","len":4})"), want);
    EXPECT_EQ(debug_run_line("read_ram", R"({"addr":2147549184,"len":4})"), want);
    // A len of 0 is raised to 1, and the address is echoed as given although it names the same
    // byte as 0x80010000.
    EXPECT_EQ(debug_run_line("dump_ram", R"({"addr":"0x00010000","len":0})"),
              R"({"id":0,"ok":true,"addr":"0x00010000","len":1,"hex":"de"})");
    EXPECT_EQ(debug_run_line("read_ram", "{}"), R"({"id":0,"ok":false,"error":"missing addr"})");
}

TEST_F(DebugMemory, ReadRamClampsToRamSizeAndReadsScratchpad) {
    std::string reply = debug_run_line("read_ram", R"({"addr":"0","len":99999999})");
    EXPECT_NE(reply.find("\"len\":2097152,"), std::string::npos);
    // The empty reply plus two digits for each byte, so a reply cut short fails even though its
    // len field is right.
    EXPECT_EQ(reply.size(), strlen(R"({"id":0,"ok":true,"addr":"0x00000000","len":2097152,"hex":""})") + 2 * 2097152);
    // Reading from one byte earlier shows both neighbours untouched. Their zeros come from the
    // booted scratchpad, since SetUp fills main RAM only.
    debug_run_line("write_ram", R"({"addr":"1F800010","val":"A5"})");
    EXPECT_EQ(debug_run_line("read_ram", R"({"addr":"1F80000F","len":3})"),
              R"({"id":0,"ok":true,"addr":"0x1F80000F","len":3,"hex":"00a500"})");
}

TEST_F(DebugMemory, WriteRamStoresTheLowByte) {
    // Quoted text wider than a byte keeps its low eight bits, 0x1FF giving 0xFF, whereas a bare
    // 256 is refused in the table below.
    EXPECT_EQ(debug_run_line("write_ram", R"({"addr":"80000100","val":"1FF"})"), R"({"id":0,"ok":true})");
    EXPECT_EQ(memory_get_ram_ptr()[0x100], 0xFF);
    // 0x00200101 less the 2 MiB of RAM is offset 0x101.
    EXPECT_EQ(debug_run_line("write_ram", R"({"addr":"00200101","val":255})"), R"({"id":0,"ok":true})");
    EXPECT_EQ(memory_get_ram_ptr()[0x101], 0xFF) << "a mirror of main RAM";
    EXPECT_EQ(debug_run_line("write_ram", R"({"addr":"80000100"})"), R"({"id":0,"ok":false,"error":"missing val"})");
}

struct RefusalCase {
    const char *name, *command;
    std::string line, reply;
};
class DebugMemoryRefusal : public DebugMemory, public ::testing::WithParamInterface<RefusalCase> {};

// What the memory commands cannot do they refuse, rather than answer ok for a store that went
// nowhere or a length they made up; nothing is written.
TEST_P(DebugMemoryRefusal, AnswersWhyAndWritesNothing) {
    EXPECT_EQ(debug_run_line(GetParam().command, GetParam().line), GetParam().reply);
    // Offset 0 is where a mishandled address would land: zz read as zero, or BFC00000 and C0000000
    // cut down to a RAM offset.
    EXPECT_EQ(ram_hex(0, 8), "eeeeeeeeeeeeeeee");
}

const std::string kBadVal = R"({"id":0,"ok":false,"error":"val must be a byte: a number 0 to 255 or hexadecimal text"})";
const std::string kNotHexAddr = R"({"id":0,"ok":false,"error":"addr must be a hexadecimal address"})";
const std::string kBadLen = R"({"id":0,"ok":false,"error":"len must be a whole number of bytes, 0 or more"})";
// The reply prints the address with 0x and eight upper-case digits however it was sent, so pass
// that form: 01000000 is expected back as 0x01000000.
std::string nowhere(const char *addr) {
    return std::string(R"({"id":0,"ok":false,"error":"addr )") + addr +
           R"( is outside RAM, scratchpad and I/O; nothing would be written"})";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DebugMemoryRefusal,
    ::testing::Values(RefusalCase{"write_val_256", "write_ram", R"({"addr":"80000000","val":256})", kBadVal},
                      RefusalCase{"write_val_minus_one", "write_ram", R"({"addr":"80000000","val":-1})", kBadVal},
                      RefusalCase{"write_val_text", "write_ram", R"({"addr":"80000000","val":"zz"})", kBadVal},
                      RefusalCase{"write_addr_text", "write_ram", R"({"addr":"zz","val":"1"})", kNotHexAddr},
                      RefusalCase{"write_bios_rom", "write_ram", R"({"addr":"BFC00000","val":"1"})", nowhere("0xBFC00000")},
                      RefusalCase{"write_kseg2", "write_ram", R"({"addr":"C0000000","val":"1"})", nowhere("0xC0000000")},
                      RefusalCase{"write_unmapped", "write_ram", R"({"addr":"01000000","val":"1"})", nowhere("0x01000000")},
                      RefusalCase{"write_past_scratchpad", "write_ram", R"({"addr":"1F800400","val":"1"})",
                                  nowhere("0x1F800400")},
                      RefusalCase{"read_len_minus_one", "read_ram", R"({"addr":"0","len":-1})", kBadLen},
                      RefusalCase{"read_len_text", "read_ram", R"({"addr":"0","len":"zz"})", kBadLen},
                      RefusalCase{"read_len_exponent", "read_ram", R"({"addr":"0","len":1e30})", kBadLen},
                      RefusalCase{"read_len_fraction", "read_ram", R"({"addr":"0","len":2.5})", kBadLen},
                      RefusalCase{"read_addr_text", "read_ram", R"({"addr":"zz","len":4})", kNotHexAddr}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(DebugMemory, VramPeekReadsZeroPastTheRightEdge) {
    uint16_t *vram = gpu_get_vram_ptr();
    // Each pixel's value names its column: x 1020 is 0x3FC and holds 0x13FC. Eight pixels from
    // there give four real values, then zeros instead of the start of the next row.
    for (int x = 1016; x < 1024; x++) vram[x] = (uint16_t)(0x1000 + x);
    EXPECT_EQ(debug_run_line("vram_peek", R"({"x":1020,"w":8})"),
              R"({"id":0,"ok":true,"x":1020,"y":0,"w":8,"h":1,"hex":"13fc13fd13fe13ff0000000000000000"})");
    // Width is capped at 128 and a height of 0 is raised to 1.
    std::string big = debug_run_line("vram_peek", R"({"w":500,"h":0})");
    EXPECT_NE(big.find("\"w\":128,\"h\":1,"), std::string::npos);
    vram[511 * 1024 + 1023] = 0x7FFF;
    EXPECT_EQ(debug_run_line("vram_peek", R"({"x":1023,"y":511,"w":2,"h":2})"),
              R"({"id":0,"ok":true,"x":1023,"y":511,"w":2,"h":2,"hex":"7fff000000000000"})")
        << "the last pixel, then nothing past either edge";
}

TEST_F(DebugMemory, RegistersAndGteComeFromTheCpuContext) {
    m_cpu.gpr[16] = 0x5A5A0000;
    // The last control register and the first data register are set, so the searches below also
    // pin where each array ends and begins.
    m_cpu.gte_ctrl[31] = 0x80000000;
    m_cpu.gte_data[0] = 0x00110022;
    std::string regs = debug_run_line("get_registers", "{}");
    EXPECT_NE(regs.find("\"0x5A5A0000\""), std::string::npos) << regs;
    std::string gte = debug_run_line("gte_state", "{}");
    EXPECT_NE(gte.find("\"gte_data\":[\"0x00110022\""), std::string::npos) << gte;
    EXPECT_NE(gte.find("\"0x80000000\"],\"gte_data\""), std::string::npos) << gte;
}

TEST_F(DebugMemory, SnapshotSlotsAndEmptyRecords) {
    // The j delimiter is needed because the message itself contains a parenthesis followed by a
    // quote, which would end a plain raw string.
    EXPECT_EQ(debug_run_line("set_snapshot", R"({"slot":4,"addr":"80010000"})"),
              R"j({"id":0,"ok":false,"error":"invalid slot (0-3)"})j");
    EXPECT_EQ(debug_run_line("set_snapshot", R"({"slot":3,"addr":"80010000"})"),
              R"({"id":0,"ok":true,"slot":3,"addr":"0x80010000"})");
    debug_frame_history_start();   // an empty history: no frame is held
    EXPECT_EQ(debug_run_line("read_frame_ram", R"({"frame":5,"addr":"80010000"})"),
              R"({"id":0,"ok":false,"error":"frame not in buffer"})");
    // A negative offset is answered as 0, and frame -1 goes with an empty record.
    EXPECT_EQ(debug_run_line("record_frame_dump", R"({"offset":-4})"),
              R"({"id":0,"ok":true,"frame":-1,"total":0,"overflow":0,"offset":0,"entries":[]})");
}

}  // namespace
