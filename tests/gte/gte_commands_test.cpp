// Command arithmetic against hand-computed results. Every case runs twice: through the
// per-command function on a working copy and through the untimed entry on a CPU context.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "gte.h"

using PSXZorvek::GTE::GTEState;

namespace {

// SF is bit 19: with it a command shifts its sums right by 12 before they reach MAC1..3. In the
// gpf case 0x800 * 0x100 = 0x80000 becomes 0x80, while gpf_sf0 expects the full 0x80000. LM is bit
// 10 and raises the lower clamp of the final IR1..3 from -0x8000 to 0. COP2 holds the coprocessor
// opcode and the command bit.
constexpr uint32_t SF = 1u << 19, LM = 1u << 10, COP2 = 0x4A000000;
// mx picks RT, L, LC or, for 3, a substitute matrix; v picks V0..V2 or, for 3, IR; cv picks TR,
// BK, FC or, for 3, nothing. Arguments are not masked, so a value above 3 would spill into the
// next field. mvmva(1, 3, 1) adds 0x3A000. The substitute's first row is -(R << 4), R << 4, IR0:
// with R 0x10, IR0 0x200 and V0 (1, 2, 3) that is -0x100 + 0x200 + 0x600 = 1792; its other rows
// repeat RT13 and RT22.
constexpr uint32_t mvmva(uint32_t mx, uint32_t v, uint32_t cv) {
    return COP2 | GTE_OP_MVMVA | (mx << 17) | (v << 15) | (cv << 13);
}

// Each check_ switch turns on a whole group, so fields that a case leaves at their zero default
// are compared as zero. A case that checks IR and starts with IR0 = 0x800 must therefore state
// ir[0] as well, and one that checks MAC also claims MAC0.
struct Expect {
    bool check_mac = false; int32_t mac[4] = {0, 0, 0, 0};       // MAC0..3
    bool check_ir = false;  int16_t ir[4] = {0, 0, 0, 0};        // IR0..3
    bool check_rgb = false; uint32_t rgb[3] = {0, 0, 0};
    bool check_otz = false; uint16_t otz = 0;
    // Covers the full screen and depth FIFOs, so an entry that should not have moved, or an older
    // one pushed to the wrong place, shows up too.
    bool check_screen = false; uint32_t sxy[3] = {0, 0, 0}; uint16_t sz[4] = {0, 0, 0, 0};
    // Has no switch: FLAG is compared in every case, and leaving it at 0 claims that the command
    // raises nothing.
    uint32_t flag = 0;
};

// One row of the table. setup runs twice, each time on a zeroed state, so it has to give the same
// state each time and set whatever the command reads that is not zero. name becomes part of the
// test's name and must be unique, with letters, digits and underscores only.
struct CmdCase {
    const char *name;
    std::function<void(GTEState &)> setup;
    uint32_t instruction;
    std::function<void(Expect &)> expect;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failure messages;
// without it the parameter would appear as raw bytes.
void PrintTo(const CmdCase &c, std::ostream *os) { *os << c.name; }

// Shared by both ways of running a command; path goes into the scoped trace, so a failure tells
// which of the two disagreed with the hand result.
void check(const GTEState &g, const Expect &e, const char *path) {
    SCOPED_TRACE(path);
    EXPECT_EQ(g.flag, e.flag) << std::hex << "flag 0x" << g.flag;
    for (int k = 0; k < 4; ++k) {
        if (e.check_mac) { EXPECT_EQ(g.mac[k], e.mac[k]) << "MAC" << k; }
        if (e.check_ir) { EXPECT_EQ(g.ir[k], e.ir[k]) << "IR" << k; }
    }
    for (int k = 0; k < 3; ++k) {
        if (e.check_rgb) { EXPECT_EQ(g.rgb[k], e.rgb[k]) << std::hex << "RGB" << k << " 0x" << g.rgb[k]; }
    }
    if (e.check_otz) { EXPECT_EQ(g.otz, e.otz); }
    // The switch sits in the loop condition, so the loop is skipped when the screen results are
    // not wanted. There are four depths but three screen points to compare, hence the inner test
    // on k.
    for (int k = 0; k < 4 && e.check_screen; ++k) {
        if (k < 3) { EXPECT_EQ(g.sxy[k], e.sxy[k]) << std::hex << "SXY" << k << " 0x" << g.sxy[k]; }
        EXPECT_EQ(g.sz[k], e.sz[k]) << "SZ" << k;
    }
}

class GteCommand : public ::testing::TestWithParam<CmdCase> {};

// One expectation judges two runs. The first calls gte_run_command directly on a GTEState; the
// second packs an equal start state into CPU registers, executes through psx_hle_gte_execute and
// unpacks the outcome. The second half thus also checks that the fields a case uses survive the
// trip through the register layout.
TEST_P(GteCommand, WorkingCopyAndEntryGiveHandResults) {
    const CmdCase &c = GetParam();
    Expect e;
    c.expect(e);

    GTEState g{};
    g.flag = 0x7FFFF000;   // a stale FLAG is not carried into the command
    c.setup(g);
    // An ASSERT, since comparing results makes no sense if the command was not accepted; the
    // second half is then skipped as well.
    ASSERT_EQ(gte_run_command(&g, c.instruction), 1);
    check(g, e, "working copy");

    // Built afresh because the command has already changed g: its FIFOs have moved and its MAC and
    // IR hold results, which commands such as GPL would take as input.
    GTEState start{};
    c.setup(start);
    CPUState cpu;
    std::memset(&cpu, 0, sizeof cpu);
    gte_pack(&start, &cpu);
    // Written after gte_pack, so it replaces whatever FLAG packing stored. Bits 12 to 31 are all
    // set, and any that outlived the command would break the exact FLAG comparison.
    cpu.gte_ctrl[31] = 0xFFFFF000;
    psx_hle_gte_execute(&cpu, c.instruction);
    GTEState after;
    gte_unpack(&cpu, &after);
    // FLAG is taken through the control register read and replaces the unpacked value, so the
    // comparison uses what a read of register 31 returns.
    after.flag = gte_read_ctrl(&cpu, 31);
    check(after, e, "cpu entry");
}

// 0x1000 is 1.0 with 12 fraction bits, and the nine entries are stored row by row. It clears the
// matrix first, so fixtures must call it before they set entries of their own.
void identity(int16_t *m) { std::memset(m, 0, 9 * sizeof *m); m[0] = m[4] = m[8] = 0x1000; }

// Lighting fixture: L rows (1,1,0) (0,1,0) (0,0,1); LC rows (1,.5,0) (0,1,0) (0,0,1);
// BK (0x10,0x20,0x30); FC (0x100,0x200,0x300); IR0 one half; RGBC code 0xAA, B 0xFF, G 0x40, R 0x80.
void lights(GTEState &g) {
    // Overwriting entry 1 after this call gives the first row (1, 1, 0). V0 then lights to (0xC00,
    // 0x400, -0x400), the vector that the CC and CDP cases feed in directly with its third part
    // already clamped to 0.
    identity(g.l);
    g.l[1] = 0x1000;
    identity(g.lc);
    g.lc[1] = 0x800;
    g.bk[0] = 0x10; g.bk[1] = 0x20; g.bk[2] = 0x30;
    g.fc[0] = 0x100; g.fc[1] = 0x200; g.fc[2] = 0x300;
    g.ir[0] = 0x800;
    g.rgbc = 0xAAFF4080;
    // One vector per row, as x, y, z. V0 has a negative z so that the LM clamp on the light vector
    // is exercised, and V1 is bright enough to overrun two colour channels in NCT.
    const int16_t v[3][3] = {{0x800, 0x400, -0x400}, {0, 0x1000, 0x200}, {0x100, 0, 0x100}};
    std::memcpy(g.v, v, sizeof v);
}

// Far colours at the ends of the 32-bit range: (FC << 12) fills the 44-bit accumulator.
void far_colours(GTEState &g) { g.fc[0] = 0x7FFFFFFF; g.fc[1] = int32_t(0x80000000u); g.fc[2] = 0x7FFFF800; }

// Projection with H = 0, so Q = 0 and the screen point is the offset: identity rotation,
// TRZ 0x1000, V0 (0x100, -0x100, 0x200), V1 (0, 0x10, 0x100), V2 (-0x10, 0, 0x300).
void projection(GTEState &g) {
    identity(g.rt);
    g.tr[2] = 0x1000;
    const int16_t v[3][3] = {{0x100, -0x100, 0x200}, {0, 0x10, 0x100}, {-0x10, 0, 0x300}};
    std::memcpy(g.v, v, sizeof v);
    // The offsets have 16 fraction bits: 0x00A00000 is 160 and 0x00500000 is 80, which gives the
    // packed point 0x005000A0 with Y in the high half. DQA stays 0, so MAC0 is DQB itself and IR0
    // is 0x01000000 >> 12 = 0x1000.
    g.ofx = 0x00A00000; g.ofy = 0x00500000;
    g.dqb = 0x01000000;
}

// Depths at the ends of the 44-bit accumulator: only row 3 of the rotation (RT31, RT33) and TRZ
// are set, V0 = (VX, 0, VZ); H 0x100 and DQA 0x100, so Q is 0x100 for SZ3 0xFFFF and IR0 Q >> 4.
std::function<void(GTEState &)> depth_edge(int32_t trz, int16_t rt31, int16_t rt33, int16_t vx, int16_t vz) {
    // Captures by value, because the returned function is stored in the case table and runs long
    // after these parameters are gone.
    return [=](GTEState &g) {
        g.tr[2] = trz;
        g.rt[6] = rt31;
        g.rt[8] = rt33;
        g.v[0][0] = vx;
        g.v[0][2] = vz;
        g.h = 0x100;
        g.dqa = 0x100;
    };
}

// The three rows alike: each row's third column 0x1000, TR 0x7FFFFFFF in each, V0 and V1
// (0, 0, -0x1000), V2 (0, 0, 0x1000): the third column pushes V2's sums past 2^43.
void depth_edge_rows(GTEState &g) {
    // For V0 and V1 each sum is 0x7FFFFFFF000 - 0x1000000, still inside 44 bits; V2 adds the same
    // amount instead and overflows. One RTPT thus mixes two ordinary vertices with one that wraps,
    // and the flags must keep what the last one raises.
    g.rt[2] = g.rt[5] = g.rt[8] = 0x1000;
    g.tr[0] = g.tr[1] = g.tr[2] = 0x7FFFFFFF;
    g.v[0][2] = g.v[1][2] = -0x1000;
    g.v[2][2] = 0x1000;
    g.h = 0x100;
    g.dqa = 0x100;
}

// Turns on the check for MAC0 too, which stays expected as 0 unless the case sets mac[0] itself
// after this call. set_ir does the same with IR0.
void set_mac(Expect &e, int32_t m1, int32_t m2, int32_t m3) {
    e.check_mac = true; e.mac[1] = m1; e.mac[2] = m2; e.mac[3] = m3;
}
void set_ir(Expect &e, int16_t i1, int16_t i2, int16_t i3) {
    e.check_ir = true; e.ir[1] = i1; e.ir[2] = i2; e.ir[3] = i3;
}

// FLAG bits in the expectations: 30..28 are MAC1..3 above the 44-bit range, 27..25 below it,
// 24..22 IR1..3, 21..19 red, green and blue, 18 SZ3 or OTZ, 17 the divide, 16 and 15 MAC0 above
// and below 32 bits, 14 and 13 SX and SY, 12 IR0. Bit 31 sums up the error bits; 22..19 alone
// leave it clear. In op_saturates MAC1 is 40 * 0x2000 - 20 * 0x3000 = 81920, past 0x7FFF, and MAC2
// is -40960, so bits 24, 23 and 31 give 0x81800000.
const CmdCase k_cases[] = {
    // NCLIP: area of the screen triangle, 64-bit, MAC0 keeps the low 32 bits.
    {"nclip_ccw", [](GTEState &g) { g.sxy[0] = 0; g.sxy[1] = 10; g.sxy[2] = g.sxy[3] = 10u << 16; },
     COP2 | GTE_OP_NCLIP, [](Expect &e) { e.check_mac = true; e.mac[0] = 100; }},
    {"nclip_collinear", [](GTEState &g) { g.sxy[0] = 0; g.sxy[1] = 0x00010001; g.sxy[2] = g.sxy[3] = 0x00020002; },
     COP2 | GTE_OP_NCLIP, [](Expect &e) { e.check_mac = true; e.mac[0] = 0; }},
    // (-32768,-32768) (32767,-32768) (-32768,32767): area 4294836225, past 2^31.
    {"nclip_positive_overflow",
     [](GTEState &g) { g.sxy[0] = 0x80008000; g.sxy[1] = 0x80007FFF; g.sxy[2] = g.sxy[3] = 0x7FFF8000; },
     COP2 | GTE_OP_NCLIP, [](Expect &e) { e.check_mac = true; e.mac[0] = -0x1FFFF; e.flag = 0x80010000; }},
    {"nclip_negative_overflow",
     [](GTEState &g) { g.sxy[0] = 0x80007FFF; g.sxy[1] = 0x80008000; g.sxy[2] = g.sxy[3] = 0x7FFF8000; },
     COP2 | GTE_OP_NCLIP, [](Expect &e) { e.check_mac = true; e.mac[0] = 0x1FFFF; e.flag = 0x80008000; }},

    // AVSZ3 / AVSZ4: OTZ = ZSF * sum >> 12.
    {"avsz3", [](GTEState &g) { g.zsf3 = 0x155; g.sz[0] = 999; g.sz[1] = 100; g.sz[2] = 200; g.sz[3] = 300; },
     COP2 | GTE_OP_AVSZ3, [](Expect &e) { e.check_mac = true; e.mac[0] = 204600; e.check_otz = true; e.otz = 49; }},
    {"avsz3_negative", [](GTEState &g) { g.zsf3 = -1; g.sz[1] = 100; g.sz[2] = 200; g.sz[3] = 300; },
     COP2 | GTE_OP_AVSZ3,
     [](Expect &e) { e.check_mac = true; e.mac[0] = -600; e.check_otz = true; e.otz = 0; e.flag = 0x80040000; }},
    {"avsz4", [](GTEState &g) { g.zsf4 = 0x100; g.sz[0] = 100; g.sz[1] = 200; g.sz[2] = 300; g.sz[3] = 400; },
     COP2 | GTE_OP_AVSZ4, [](Expect &e) { e.check_mac = true; e.mac[0] = 256000; e.check_otz = true; e.otz = 62; }},
    {"avsz4_overflow", [](GTEState &g) { g.zsf4 = 0x7FFF; for (auto &z : g.sz) z = 0xFFFF; },
     COP2 | GTE_OP_AVSZ4,
     [](Expect &e) { e.check_mac = true; e.mac[0] = -393212; e.check_otz = true; e.otz = 0xFFFF; e.flag = 0x80050000; }},

    // OP: cross product of the rotation diagonal with IR.
    {"op_sf", [](GTEState &g) { g.rt[0] = 0x1000; g.rt[4] = 0x2000; g.rt[8] = 0x3000; g.ir[1] = 10; g.ir[2] = 20; g.ir[3] = 40; },
     COP2 | GTE_OP_OP | SF, [](Expect &e) { set_mac(e, 20, -10, 0); set_ir(e, 20, -10, 0); }},
    {"op_saturates", [](GTEState &g) { g.rt[0] = 0x1000; g.rt[4] = 0x2000; g.rt[8] = 0x3000; g.ir[1] = 10; g.ir[2] = 20; g.ir[3] = 40; },
     COP2 | GTE_OP_OP, [](Expect &e) { set_mac(e, 81920, -40960, 0); set_ir(e, 0x7FFF, -0x8000, 0); e.flag = 0x81800000; }},
    {"op_lm", [](GTEState &g) { g.rt[0] = 0x1000; g.rt[4] = 0x2000; g.rt[8] = 0x3000; g.ir[1] = 10; g.ir[2] = 20; g.ir[3] = 40; },
     COP2 | GTE_OP_OP | SF | LM, [](Expect &e) { set_mac(e, 20, -10, 0); set_ir(e, 20, 0, 0); e.flag = 0x80800000; }},

    // SQR. IR3 saturation (bit 22) is not an error bit.
    {"sqr_sf", [](GTEState &g) { g.ir[1] = 0x100; g.ir[2] = -0x200; g.ir[3] = 0x7FFF; },
     COP2 | GTE_OP_SQR | SF, [](Expect &e) { set_mac(e, 0x10, 0x40, 0x3FFF0); set_ir(e, 0x10, 0x40, 0x7FFF); e.flag = 0x00400000; }},
    {"sqr_no_shift", [](GTEState &g) { g.ir[1] = 0x100; g.ir[2] = -0x200; g.ir[3] = 0x7FFF; },
     COP2 | GTE_OP_SQR, [](Expect &e) { set_mac(e, 0x10000, 0x40000, 0x3FFF0001); set_ir(e, 0x7FFF, 0x7FFF, 0x7FFF); e.flag = 0x81C00000; }},

    // GPF / GPL.
    {"gpf", [](GTEState &g) { g.ir[0] = 0x800; g.ir[1] = 0x100; g.ir[2] = 0x200; g.ir[3] = 0x300; g.rgbc = 0xAB000000; g.rgb[1] = 1; g.rgb[2] = 2; },
     COP2 | GTE_OP_GPF | SF, [](Expect &e) {
         set_mac(e, 0x80, 0x100, 0x180); set_ir(e, 0x80, 0x100, 0x180); e.ir[0] = 0x800;
         // The FIFO moves down by one, so the old entries 1 and 2 end up in 0 and 1. The new
         // colour is each MAC >> 4, here 0x08, 0x10 and 0x18, under the code byte of RGBC.
         e.check_rgb = true; e.rgb[0] = 1; e.rgb[1] = 2; e.rgb[2] = 0xAB181008; }},
    {"gpf_negative_colour", [](GTEState &g) { g.ir[0] = 0x800; g.ir[1] = -0x100; g.ir[2] = 0x200; g.ir[3] = 0x300; },
     COP2 | GTE_OP_GPF | SF | LM, [](Expect &e) {
         // MAC1 keeps its sign while LM clamps IR1 to 0 (bit 24). The colour comes from MAC1, not
         // from IR1, so -0x80 >> 4 = -8 is clamped separately and adds bit 21.
         set_mac(e, -0x80, 0x100, 0x180); set_ir(e, 0, 0x100, 0x180); e.ir[0] = 0x800;
         e.check_rgb = true; e.rgb[2] = 0x00181000; e.flag = 0x81200000; }},
    {"gpl", [](GTEState &g) { g.mac[1] = 0x1000; g.mac[2] = 0x2000; g.mac[3] = 0x3000; g.ir[0] = 0x800; g.ir[1] = 0x100; g.ir[2] = 0x200; g.ir[3] = 0x300; },
     COP2 | GTE_OP_GPL | SF, [](Expect &e) {
         // With SF the old MAC is shifted up by 12 before the product is added and down again
         // afterwards, so it counts at full size: 0x1000 + (0x800 * 0x100 >> 12) = 0x1080.
         set_mac(e, 0x1080, 0x2100, 0x3180); set_ir(e, 0x1080, 0x2100, 0x3180); e.ir[0] = 0x800;
         // 0x1080 >> 4 = 0x108 is already past 0xFF, and so are the other two channels. Colour
         // clamps are no errors, so bit 31 stays clear.
         e.check_rgb = true; e.rgb[2] = 0x00FFFFFF; e.flag = 0x00380000; }},
    {"gpl_wraps_without_mac_flag", [](GTEState &g) { g.mac[1] = 0x7FFFFFFF; g.ir[0] = 0x1000; g.ir[1] = 0x1000; },
     COP2 | GTE_OP_GPL | SF, [](Expect &e) {
         // 0x7FFFFFFF + 0x1000 turns into a negative MAC1, which drives IR1 to -0x8000 and red to
         // 0. The flags show those two clamps but not bit 30.
         set_mac(e, int32_t(0x80000FFFu), 0, 0); set_ir(e, -0x8000, 0, 0); e.ir[0] = 0x1000;
         e.check_rgb = true; e.rgb[2] = 0; e.flag = 0x81200000; }},

    // Depth cue: halfway (IR0 = 0x800) between colour << 4 and the far colour.
    {"dpcs", [](GTEState &g) { lights(g); g.rgbc = 0x55204080; },
     COP2 | GTE_OP_DPCS | SF, [](Expect &e) {
         // Red starts at 0x80 << 4 = 0x800 and goes half of the way to 0x100: 0x800 - 0x380 =
         // 0x480. Green falls from 0x400 towards 0x200, blue rises from 0x200 towards 0x300.
         set_mac(e, 0x480, 0x300, 0x280); set_ir(e, 0x480, 0x300, 0x280); e.ir[0] = 0x800;
         e.check_rgb = true; e.rgb[2] = 0x55283048; }},
    {"dpct_walks_the_fifo", [](GTEState &g) { lights(g); g.rgbc = 0x55000000; g.rgb[0] = 0x11204080; g.rgb[1] = 0x22000000; g.rgb[2] = 0x33FFFFFF; },
     COP2 | GTE_OP_DPCT | SF, [](Expect &e) {
         // Each of the three steps takes the oldest FIFO colour and pushes its result, so MAC and
         // IR end with the last one, white: (0xFF0 + 0x100) / 2 = 0x878 for red.
         set_mac(e, 0x878, 0x8F8, 0x978); set_ir(e, 0x878, 0x8F8, 0x978); e.ir[0] = 0x800;
         // The codes 0x11, 0x22 and 0x33 of the inputs vanish; each result carries 0x55 from RGBC.
         e.check_rgb = true; e.rgb[0] = 0x55283048; e.rgb[1] = 0x55181008; e.rgb[2] = 0x55978F87; }},
    {"intpl", [](GTEState &g) { lights(g); g.ir[1] = 0x800; g.ir[2] = 0x400; g.ir[3] = 0x200; },
     COP2 | GTE_OP_INTPL | SF, [](Expect &e) {
         // The IR values equal the colour << 4 of the dpcs case, so the numbers are the same and
         // just the code byte differs.
         set_mac(e, 0x480, 0x300, 0x280); set_ir(e, 0x480, 0x300, 0x280); e.ir[0] = 0x800;
         e.check_rgb = true; e.rgb[2] = 0xAA283048; }},
    {"intpl_far_colour_saturates", [](GTEState &g) { lights(g); g.fc[0] = 0x7FFFF; g.ir[0] = 0x1000; },
     COP2 | GTE_OP_INTPL | SF, [](Expect &e) {
         // t1 = 0x7FFFF000 >> 12 = 0x7FFFF saturates IR1 (flag 24) to 0x7FFF; MAC1 = 0x7FFF.
         set_mac(e, 0x7FFF, 0x200, 0x300); set_ir(e, 0x7FFF, 0x200, 0x300); e.ir[0] = 0x1000;
         e.check_rgb = true; e.rgb[2] = 0xAA3020FF; e.flag = 0x81200000; }},
    {"dpcl", [](GTEState &g) { lights(g); g.ir[1] = 0xE10; g.ir[2] = 0x420; g.ir[3] = 0x30; },
     COP2 | GTE_OP_DPCL | SF | LM, [](Expect &e) {
         // Red is first scaled by the colour, 0x80 * 0xE10 >> 8 = 0x708, then moved half of the
         // way to 0x100, which gives 0x404. The IR inputs are the results of the ncs case, so this
         // is the tail end of NCDS.
         set_mac(e, 0x404, 0x184, 0x197); set_ir(e, 0x404, 0x184, 0x197); e.ir[0] = 0x800;
         e.check_rgb = true; e.rgb[2] = 0xAA191840; }},

    // Normal colour commands on the lighting fixture.
    {"ncs", lights, COP2 | GTE_OP_NCS | SF | LM, [](Expect &e) {
         // Light vector (0xC00, 0x400, -0x400) becomes (0xC00, 0x400, 0) under LM, which raises
         // bit 22. The colour matrix and BK then give 0x10 + 0xC00 + 0x200 = 0xE10, 0x20 + 0x400 =
         // 0x420 and 0x30.
         set_mac(e, 0xE10, 0x420, 0x30); set_ir(e, 0xE10, 0x420, 0x30); e.ir[0] = 0x800;
         e.check_rgb = true; e.rgb[2] = 0xAA0342E1; e.flag = 0x00400000; }},
    {"nct", lights, COP2 | GTE_OP_NCT | SF | LM, [](Expect &e) {
         set_mac(e, 0x110, 0x20, 0x130); set_ir(e, 0x110, 0x20, 0x130); e.ir[0] = 0x800;
         // V1 reaches 0x1810 and 0x1020 in red and green, so both channels clamp to 0xFF. Their
         // bits 21 and 20 and V0's bit 22 are still in FLAG at the end, although V2 raises none.
         e.check_rgb = true; e.rgb[0] = 0xAA0342E1; e.rgb[1] = 0xAA23FFFF; e.rgb[2] = 0xAA130211;
         e.flag = 0x00700000; }},
    {"nccs", lights, COP2 | GTE_OP_NCCS | SF | LM, [](Expect &e) {
         // The ncs result times the RGBC colour: 0xE10 * 0x80 >> 8 = 0x708, 0x420 * 0x40 >> 8 =
         // 0x108, 0x30 * 0xFF >> 8 = 0x2F.
         set_mac(e, 0x708, 0x108, 0x2F); set_ir(e, 0x708, 0x108, 0x2F); e.ir[0] = 0x800;
         e.check_rgb = true; e.rgb[2] = 0xAA021070; e.flag = 0x00400000; }},
    {"ncct", lights, COP2 | GTE_OP_NCCT | SF | LM, [](Expect &e) {
         set_mac(e, 0x88, 0x8, 0x12E); set_ir(e, 0x88, 0x8, 0x12E); e.ir[0] = 0x800;
         // Scaling by the colour brings V1 back into range: 0x1810 becomes 0xC08 and red 0xC0. So
         // the colour bits that NCT raises are absent here.
         e.check_rgb = true; e.rgb[0] = 0xAA021070; e.rgb[1] = 0xAA2240C0; e.rgb[2] = 0xAA120008;
         e.flag = 0x00400000; }},
    {"ncds", lights, COP2 | GTE_OP_NCDS | SF | LM, [](Expect &e) {
         set_mac(e, 0x404, 0x184, 0x197); set_ir(e, 0x404, 0x184, 0x197); e.ir[0] = 0x800;
         e.check_rgb = true; e.rgb[2] = 0xAA191840; e.flag = 0x00400000; }},
    {"ncdt", lights, COP2 | GTE_OP_NCDT | SF | LM, [](Expect &e) {
         // V2's scaled colour is (0x88, 0x8, 0x12E), and halfway to the far colour that makes
         // (0xC4, 0x104, 0x217).
         set_mac(e, 0xC4, 0x104, 0x217); set_ir(e, 0xC4, 0x104, 0x217); e.ir[0] = 0x800;
         e.check_rgb = true; e.rgb[0] = 0xAA191840; e.rgb[1] = 0xAA293068; e.rgb[2] = 0xAA21100C;
         e.flag = 0x00400000; }},
    {"cc", [](GTEState &g) { lights(g); g.ir[1] = 0xC00; g.ir[2] = 0x400; g.ir[3] = 0; },
     COP2 | GTE_OP_CC | SF | LM, [](Expect &e) {
         // Starts from the light vector that NCCS would compute itself, so the result is the same
         // as in nccs; FLAG is 0 because the negative third part was never clamped here.
         set_mac(e, 0x708, 0x108, 0x2F); set_ir(e, 0x708, 0x108, 0x2F); e.ir[0] = 0x800;
         e.check_rgb = true; e.rgb[2] = 0xAA021070; }},
    {"cdp", [](GTEState &g) { lights(g); g.ir[1] = 0xC00; g.ir[2] = 0x400; g.ir[3] = 0; },
     COP2 | GTE_OP_CDP | SF | LM, [](Expect &e) {
         set_mac(e, 0x404, 0x184, 0x197); set_ir(e, 0x404, 0x184, 0x197); e.ir[0] = 0x800;
         e.check_rgb = true; e.rgb[2] = 0xAA191840; }},
    {"ncs_bk_overflow_colour", [](GTEState &g) { lights(g); g.bk[0] = 0x7FFFFFFF; },
     COP2 | GTE_OP_NCS | SF | LM, [](Expect &e) {
         // 0x7FFFFFFF << 12 plus 0xC00 * 0x1000 passes 2^43 (flag 30) and wraps negative.
         set_mac(e, int32_t(0x80000DFFu), 0x420, 0x30); set_ir(e, 0, 0x420, 0x30); e.ir[0] = 0x800;
         // Bits 30, 24 and 21 come from the overflowing red, which clamps to 0 in IR1 and in the
         // colour. Bit 22 is the usual clamp of V0's light vector, and bit 31 sums up.
         e.check_rgb = true; e.rgb[2] = 0xAA034200; e.flag = 0xC1600000; }},

    // MVMVA.
    {"mvmva_rt_v0_tr", [](GTEState &g) { identity(g.rt); g.v[0][0] = 100; g.v[0][1] = -200; g.v[0][2] = 300; g.tr[0] = 1; g.tr[1] = 2; g.tr[2] = 3; },
     mvmva(0, 0, 0) | SF, [](Expect &e) { set_mac(e, 101, -198, 303); set_ir(e, 101, -198, 303); }},
    {"mvmva_rt_v0_tr_lm", [](GTEState &g) { identity(g.rt); g.v[0][0] = 100; g.v[0][1] = -200; g.v[0][2] = 300; g.tr[0] = 1; g.tr[1] = 2; g.tr[2] = 3; },
     mvmva(0, 0, 0) | SF | LM, [](Expect &e) { set_mac(e, 101, -198, 303); set_ir(e, 101, 0, 303); e.flag = 0x80800000; }},
    {"mvmva_light_ir_bk", [](GTEState &g) { lights(g); g.ir[1] = 0x100; g.ir[2] = 0x200; g.ir[3] = 0x300; },
     mvmva(1, 3, 1) | SF, [](Expect &e) { set_mac(e, 0x310, 0x220, 0x330); set_ir(e, 0x310, 0x220, 0x330); e.ir[0] = 0x800; }},
    {"mvmva_colour_v2_none", [](GTEState &g) { lights(g); },
     mvmva(2, 2, 3) | SF, [](Expect &e) { set_mac(e, 0x100, 0, 0x100); set_ir(e, 0x100, 0, 0x100); e.ir[0] = 0x800; }},
    {"mvmva_far_colour_ignores_first_column", [](GTEState &g) { identity(g.rt); g.v[1][0] = 0x100; g.v[1][1] = 0x200; g.v[1][2] = 0x300; g.fc[0] = 0x10; g.fc[1] = 0x20; g.fc[2] = 0x30; g.rt[3] = 0x1000; },
     mvmva(0, 1, 2) | SF, [](Expect &e) { set_mac(e, 0, 0x200, 0x300); set_ir(e, 0, 0x200, 0x300); }},
    {"mvmva_far_colour_flags_ir", [](GTEState &g) { identity(g.rt); g.v[1][0] = 0x100; g.fc[0] = 0x8000; },
     mvmva(0, 1, 2) | SF | LM, [](Expect &e) { set_mac(e, 0, 0, 0); set_ir(e, 0, 0, 0); e.flag = 0x81000000; }},
    {"mvmva_far_colour_flags_mac", [](GTEState &g) { identity(g.rt); g.v[1][0] = 0x100; g.fc[0] = 0x7FFFFFFF; },
     mvmva(0, 1, 2) | SF, [](Expect &e) { set_mac(e, 0, 0, 0); set_ir(e, 0, 0, 0); e.flag = 0xC1000000; }},
    {"mvmva_substitute_matrix", [](GTEState &g) { g.rgbc = 0x10; g.ir[0] = 0x200; g.rt[2] = 0x300; g.rt[4] = 0x400; g.v[0][0] = 1; g.v[0][1] = 2; g.v[0][2] = 3; g.tr[0] = 99; },
     mvmva(3, 0, 3), [](Expect &e) { set_mac(e, 1792, 4608, 6144); set_ir(e, 1792, 4608, 6144); e.ir[0] = 0x200; }},
    {"mvmva_44bit_overflow", [](GTEState &g) { identity(g.rt); g.tr[0] = 0x7FFFFFFF; g.tr[2] = int32_t(0x80000000u); g.v[0][0] = 0x1000; g.v[0][2] = -0x1000; },
     mvmva(0, 0, 0) | SF, [](Expect &e) {
         // Row 1: 0x7FFFFFFF000 + 0x1000000 wraps to -2^43 + 0xFFF000, >> 12 = -2^31 + 0xFFF.
         // Row 3: -2^43 - 2^24 wraps to 2^43 - 2^24, >> 12 = 0x7FFFF000.
         set_mac(e, -0x7FFFF001, 0, 0x7FFFF000); set_ir(e, -0x8000, 0, 0x7FFF); e.flag = 0xC3400000; }},

    // sf = 0: every product keeps its 12 fraction bits, so the same fixtures saturate.
    {"dpcs_sf0", [](GTEState &g) { lights(g); g.rgbc = 0x55204080; },
     COP2 | GTE_OP_DPCS, [](Expect &e) {
         // R: m = 0x800000, t = 0x100000 - m = -0x700000 saturates IR1; MAC1 = m - 0x8000 * 0x800.
         set_mac(e, -0x3800000, -0x3C00000, 0x41FF800); set_ir(e, -0x8000, -0x8000, 0x7FFF); e.ir[0] = 0x800;
         // Blue goes the other way from red: its difference of 0x100000 clamps to 0x7FFF and gives
         // 0x200000 + 0x7FFF * 0x800 = 0x41FF800, hence 0xFF in blue and 0 in the other two.
         e.check_rgb = true; e.rgb[2] = 0x55FF0000; e.flag = 0x81F80000; }},
    {"dpct_sf0", [](GTEState &g) { lights(g); g.rgbc = 0x55000000; g.rgb[0] = 0x11204080; g.rgb[1] = 0x22000000; g.rgb[2] = 0x33FFFFFF; },
     COP2 | GTE_OP_DPCT, [](Expect &e) {
         set_mac(e, -0x3010000, -0x3010000, -0x3010000); set_ir(e, -0x8000, -0x8000, -0x8000); e.ir[0] = 0x800;
         // The black middle entry lies below the far colour in each channel and clamps up to 0xFF;
         // the white last one lies above it and ends at 0.
         e.check_rgb = true; e.rgb[0] = 0x55FF0000; e.rgb[1] = 0x55FFFFFF; e.rgb[2] = 0x55000000; e.flag = 0x81F80000; }},
    {"intpl_sf0", [](GTEState &g) { lights(g); g.ir[1] = 0x800; g.ir[2] = 0x400; g.ir[3] = 0x200; },
     COP2 | GTE_OP_INTPL, [](Expect &e) {
         set_mac(e, -0x3800000, -0x3C00000, 0x41FF800); set_ir(e, -0x8000, -0x8000, 0x7FFF); e.ir[0] = 0x800;
         e.check_rgb = true; e.rgb[2] = 0xAAFF0000; e.flag = 0x81F80000; }},
    {"dpcl_sf0", [](GTEState &g) { lights(g); g.ir[1] = 0xE10; g.ir[2] = 0x420; g.ir[3] = 0x30; },
     COP2 | GTE_OP_DPCL | LM, [](Expect &e) {
         // LM does not reach the intermediate step. Red's difference still clamps to -0x8000,
         // giving 0x708000 - 0x4000000 = -0x38F8000; with a clamp at 0 it would have stayed at
         // 0x708000. Only the final IR1 becomes 0.
         set_mac(e, -0x38F8000, 0x4107800, 0x402F500); set_ir(e, 0, 0x7FFF, 0x7FFF); e.ir[0] = 0x800;
         e.check_rgb = true; e.rgb[2] = 0xAAFFFF00; e.flag = 0x81F80000; }},
    {"ncs_sf0", lights, COP2 | GTE_OP_NCS | LM, [](Expect &e) {
         // The light vector saturates to (0x7FFF, 0x7FFF, 0) before the second matrix, so red is
         // 0x10000 + 0x7FFF * 0x1800 = 0xC00E800. Blue receives no light and is BK alone, 0x30000.
         set_mac(e, 0xC00E800, 0x801F000, 0x30000); set_ir(e, 0x7FFF, 0x7FFF, 0x7FFF); e.ir[0] = 0x800;
         e.check_rgb = true; e.rgb[2] = 0xAAFFFFFF; e.flag = 0x81F80000; }},
    {"nct_sf0", lights, COP2 | GTE_OP_NCT | LM, [](Expect &e) {
         set_mac(e, 0x800F000, 0x20000, 0x802F000); set_ir(e, 0x7FFF, 0x7FFF, 0x7FFF); e.ir[0] = 0x800;
         e.check_rgb = true; e.rgb[0] = e.rgb[1] = e.rgb[2] = 0xAAFFFFFF; e.flag = 0x81F80000; }},
    {"nccs_sf0", lights, COP2 | GTE_OP_NCCS | LM, [](Expect &e) {
         // IR is 0x7FFF in each channel by the time the colour is applied, so MAC shows RGBC
         // alone: 0x80 * 0x7FFF << 4 = 0x3FFF800 for red.
         set_mac(e, 0x3FFF800, 0x1FFFC00, 0x7F7F010); set_ir(e, 0x7FFF, 0x7FFF, 0x7FFF); e.ir[0] = 0x800;
         e.check_rgb = true; e.rgb[2] = 0xAAFFFFFF; e.flag = 0x81F80000; }},
    {"ncct_sf0", lights, COP2 | GTE_OP_NCCT | LM, [](Expect &e) {
         set_mac(e, 0x3FFF800, 0x1FFFC00, 0x7F7F010); set_ir(e, 0x7FFF, 0x7FFF, 0x7FFF); e.ir[0] = 0x800;
         e.check_rgb = true; e.rgb[0] = e.rgb[1] = e.rgb[2] = 0xAAFFFFFF; e.flag = 0x81F80000; }},
    {"ncds_sf0", lights, COP2 | GTE_OP_NCDS | LM, [](Expect &e) {
         // Takes the nccs_sf0 values and adds -0x8000 * 0x800 to each, since they all lie above
         // the far colour: 0x3FFF800 - 0x4000000 = -0x800. Blue is large enough to stay positive.
         set_mac(e, -0x800, -0x2000400, 0x3F7F010); set_ir(e, 0, 0, 0x7FFF); e.ir[0] = 0x800;
         e.check_rgb = true; e.rgb[2] = 0xAAFF0000; e.flag = 0x81F80000; }},
    {"ncdt_sf0", lights, COP2 | GTE_OP_NCDT | LM, [](Expect &e) {
         set_mac(e, -0x800, -0x2000400, 0x3F7F010); set_ir(e, 0, 0, 0x7FFF); e.ir[0] = 0x800;
         e.check_rgb = true; e.rgb[0] = e.rgb[1] = e.rgb[2] = 0xAAFF0000; e.flag = 0x81F80000; }},
    {"cc_sf0", [](GTEState &g) { lights(g); g.ir[1] = 0xC00; g.ir[2] = 0x400; g.ir[3] = 0; },
     COP2 | GTE_OP_CC | LM, [](Expect &e) {
         set_mac(e, 0x3FFF800, 0x1FFFC00, 0x7F7F010); set_ir(e, 0x7FFF, 0x7FFF, 0x7FFF); e.ir[0] = 0x800;
         e.check_rgb = true; e.rgb[2] = 0xAAFFFFFF; e.flag = 0x81F80000; }},
    {"cdp_sf0", [](GTEState &g) { lights(g); g.ir[1] = 0xC00; g.ir[2] = 0x400; g.ir[3] = 0; },
     COP2 | GTE_OP_CDP | LM, [](Expect &e) {
         set_mac(e, -0x800, -0x2000400, 0x3F7F010); set_ir(e, 0, 0, 0x7FFF); e.ir[0] = 0x800;
         e.check_rgb = true; e.rgb[2] = 0xAAFF0000; e.flag = 0x81F80000; }},
    {"gpf_sf0", [](GTEState &g) { g.ir[0] = 0x800; g.ir[1] = 0x100; g.ir[2] = 0x200; g.ir[3] = 0x300; g.rgbc = 0xAB000000; g.rgb[1] = 1; g.rgb[2] = 2; },
     COP2 | GTE_OP_GPF, [](Expect &e) {
         set_mac(e, 0x80000, 0x100000, 0x180000); set_ir(e, 0x7FFF, 0x7FFF, 0x7FFF); e.ir[0] = 0x800;
         e.check_rgb = true; e.rgb[0] = 1; e.rgb[1] = 2; e.rgb[2] = 0xABFFFFFF; e.flag = 0x81F80000; }},
    {"gpl_sf0", [](GTEState &g) { g.mac[1] = 0x1000; g.mac[2] = 0x2000; g.mac[3] = 0x3000; g.ir[0] = 0x800; g.ir[1] = 0x100; g.ir[2] = 0x200; g.ir[3] = 0x300; },
     COP2 | GTE_OP_GPL, [](Expect &e) {
         // Without SF the old MAC is added as it stands, not shifted up: 0x1000 + 0x80000 =
         // 0x81000. In the gpl case the old value dominates, here the product does.
         set_mac(e, 0x81000, 0x102000, 0x183000); set_ir(e, 0x7FFF, 0x7FFF, 0x7FFF); e.ir[0] = 0x800;
         e.check_rgb = true; e.rgb[2] = 0x00FFFFFF; e.flag = 0x81F80000; }},
    {"gpl_sf0_wraps_at_32_bits", [](GTEState &g) { g.mac[1] = 0x7FFFFFFF; g.ir[0] = 0x1000; g.ir[1] = 0x1000; },
     COP2 | GTE_OP_GPL, [](Expect &e) {
         set_mac(e, int32_t(0x80FFFFFFu), 0, 0); set_ir(e, -0x8000, 0, 0); e.ir[0] = 0x1000;
         e.check_rgb = true; e.rgb[2] = 0; e.flag = 0x81200000; }},
    {"mvmva_light_ir_bk_sf0", [](GTEState &g) { lights(g); g.ir[1] = 0x100; g.ir[2] = 0x200; g.ir[3] = 0x300; },
     mvmva(1, 3, 1) | LM, [](Expect &e) { set_mac(e, 0x310000, 0x220000, 0x330000); set_ir(e, 0x7FFF, 0x7FFF, 0x7FFF); e.ir[0] = 0x800; e.flag = 0x81C00000; }},
    {"mvmva_translation_limits", [](GTEState &g) { identity(g.rt); g.v[0][0] = 100; g.v[0][1] = -200; g.v[0][2] = 300; g.tr[0] = 0x7FFFFFFF; g.tr[1] = int32_t(0x80000000u); g.tr[2] = 3; },
     mvmva(0, 0, 0) | SF, [](Expect &e) {
         // Row 1 passes 2^43 (flag 30) and wraps, row 2 falls below -2^43 (flag 26) and wraps.
         set_mac(e, -0x7FFFFF9D, 0x7FFFFF38, 0x12F); set_ir(e, -0x8000, 0x7FFF, 0x12F); e.flag = 0xC5800000; }},
    {"mvmva_translation_limits_sf0", [](GTEState &g) { identity(g.rt); g.v[0][0] = 100; g.v[0][1] = -200; g.v[0][2] = 300; g.tr[0] = 0x7FFFFFFF; g.tr[1] = int32_t(0x80000000u); g.tr[2] = 3; },
     mvmva(0, 0, 0), [](Expect &e) {
         // MAC is the low word of the wrapped sums: 0x63000 and -0xC8000.
         set_mac(e, 0x63000, -0xC8000, 0x12F000); set_ir(e, 0x7FFF, -0x8000, 0x7FFF); e.flag = 0xC5C00000; }},
    {"mvmva_far_colour_limits", [](GTEState &g) { identity(g.rt); g.rt[3] = 0x1000; g.v[1][1] = 0x200; g.v[1][2] = 0x300; g.fc[0] = 0x100000; g.fc[1] = 0x7FFFFFFF; g.fc[2] = int32_t(0x80000000u); },
     mvmva(0, 1, 2) | SF, [](Expect &e) {
         // Each far colour >> 0 past the IR range flags its IR; MAC and IR come from columns 2 and 3.
         set_mac(e, 0, 0x200, 0x300); set_ir(e, 0, 0x200, 0x300); e.flag = 0x81C00000; }},
    {"mvmva_far_colour_limits_sf0", [](GTEState &g) { identity(g.rt); g.rt[3] = 0x1000; g.v[1][1] = 0x200; g.v[1][2] = 0x300; g.fc[0] = 0x100000; g.fc[1] = 0x7FFFFFFF; g.fc[2] = int32_t(0x80000000u); },
     mvmva(0, 1, 2), [](Expect &e) {
         // The first-column sums 2^32, 0x7FFFFFFF000 and -2^43 have the low words 0, -0x1000 and 0:
         // inside the IR range as MAC values, so only the final IR2 and IR3 saturate.
         set_mac(e, 0, 0x200000, 0x300000); set_ir(e, 0, 0x7FFF, 0x7FFF); e.flag = 0x80C00000; }},

    // Far colours near the 32-bit limits, sf = 1 and sf = 0. With sf = 0 the far-colour
    // difference of red (0x7FFFFFFF << 12 minus the colour) is positive as a 44-bit value but
    // negative as the 32-bit MAC it passes through, so IR1 saturates to -0x8000, not 0x7FFF.
    {"dpcs_far", [](GTEState &g) { lights(g); far_colours(g); g.rgbc = 0x55204080; },
     COP2 | GTE_OP_DPCS | SF, [](Expect &e) {
         // Green's far colour is the lowest 32-bit value; taking the colour away passes -2^43 (bit
         // 26) and wraps to a large positive difference. So green is pulled up like the others:
         // 0x400000 + 0x7FFF * 0x800, >> 12 = 0x43FF.
         set_mac(e, 0x47FF, 0x43FF, 0x41FF); set_ir(e, 0x47FF, 0x43FF, 0x41FF); e.ir[0] = 0x800;
         e.check_rgb = true; e.rgb[2] = 0x55FFFFFF; e.flag = 0x85F80000; }},
    {"dpcs_far_sf0", [](GTEState &g) { lights(g); far_colours(g); g.rgbc = 0x55204080; },
     COP2 | GTE_OP_DPCS, [](Expect &e) {
         set_mac(e, -0x3800000, -0x3C00000, -0x3E00000); set_ir(e, -0x8000, -0x8000, -0x8000); e.ir[0] = 0x800;
         e.check_rgb = true; e.rgb[2] = 0x55000000; e.flag = 0x85F80000; }},
    {"dpcs_far_sf0_lm", [](GTEState &g) { lights(g); g.fc[0] = 0x7FFFFFFF; g.fc[1] = 0x10; g.fc[2] = int32_t(0x80000000u); g.ir[0] = 0x1000; g.rgbc = 0x002010C6; },
     COP2 | GTE_OP_DPCS | LM, [](Expect &e) {
         // MAC1 = (0xC6 << 16) + -0x8000 * 0x1000 = 0xF8C60000.
         set_mac(e, int32_t(0xF8C60000u), -0x7F00000, -0x7E00000); set_ir(e, 0, 0, 0); e.ir[0] = 0x1000;
         // Blue is the channel that falls below -2^43 here, so bit 25 is set instead of bit 26.
         // IR0 is 1.0, which doubles the pull of the other sf = 0 cases to -0x8000000.
         e.check_rgb = true; e.rgb[2] = 0; e.flag = 0x83F80000; }},
    {"dpct_far", [](GTEState &g) { lights(g); far_colours(g); g.rgbc = 0x55000000; g.rgb[0] = 0x11204080; g.rgb[1] = 0x22000000; g.rgb[2] = 0x33FFFFFF; },
     COP2 | GTE_OP_DPCT | SF, [](Expect &e) {
         set_mac(e, 0x4FEF, 0x4FEF, 0x4FEF); set_ir(e, 0x4FEF, 0x4FEF, 0x4FEF); e.ir[0] = 0x800;
         // The black middle entry shows the edge of the range: green's difference is exactly
         // -2^43, which still fits, so it does not wrap and green ends at 0. The other two entries
         // take something away, wrap and end at 0xFF.
         e.check_rgb = true; e.rgb[0] = 0x55FFFFFF; e.rgb[1] = 0x55FF00FF; e.rgb[2] = 0x55FFFFFF; e.flag = 0x85F80000; }},
    {"dpct_far_sf0", [](GTEState &g) { lights(g); far_colours(g); g.rgbc = 0x55000000; g.rgb[0] = 0x11204080; g.rgb[1] = 0x22000000; g.rgb[2] = 0x33FFFFFF; },
     COP2 | GTE_OP_DPCT, [](Expect &e) {
         set_mac(e, -0x3010000, -0x3010000, -0x3010000); set_ir(e, -0x8000, -0x8000, -0x8000); e.ir[0] = 0x800;
         // For the black entry green's difference of -2^43 has a low word of 0, so green stays 0
         // without a clamp, while the low words for red and blue are negative and clamp to 0.
         e.check_rgb = true; e.rgb[0] = e.rgb[1] = e.rgb[2] = 0x55000000; e.flag = 0x85F80000; }},
    {"intpl_far", [](GTEState &g) { lights(g); far_colours(g); g.ir[1] = 0x800; g.ir[2] = 0x400; g.ir[3] = 0x200; },
     COP2 | GTE_OP_INTPL | SF, [](Expect &e) {
         set_mac(e, 0x47FF, 0x43FF, 0x41FF); set_ir(e, 0x47FF, 0x43FF, 0x41FF); e.ir[0] = 0x800;
         e.check_rgb = true; e.rgb[2] = 0xAAFFFFFF; e.flag = 0x85F80000; }},
    {"intpl_far_sf0", [](GTEState &g) { lights(g); far_colours(g); g.ir[1] = 0x800; g.ir[2] = 0x400; g.ir[3] = 0x200; },
     COP2 | GTE_OP_INTPL, [](Expect &e) {
         set_mac(e, -0x3800000, -0x3C00000, -0x3E00000); set_ir(e, -0x8000, -0x8000, -0x8000); e.ir[0] = 0x800;
         e.check_rgb = true; e.rgb[2] = 0xAA000000; e.flag = 0x85F80000; }},
    {"dpcl_far", [](GTEState &g) { lights(g); far_colours(g); g.ir[1] = 0xE10; g.ir[2] = 0x420; g.ir[3] = 0x30; },
     COP2 | GTE_OP_DPCL | SF | LM, [](Expect &e) {
         // The scaled colour 0x708000 plus 0x7FFF * 0x800 gives 0x4707 after the shift. Before
         // blending the values match those of dpcl, so the difference comes from the far colours.
         set_mac(e, 0x4707, 0x4107, 0x402F); set_ir(e, 0x4707, 0x4107, 0x402F); e.ir[0] = 0x800;
         e.check_rgb = true; e.rgb[2] = 0xAAFFFFFF; e.flag = 0x85F80000; }},
    {"dpcl_far_sf0", [](GTEState &g) { lights(g); far_colours(g); g.ir[1] = 0xE10; g.ir[2] = 0x420; g.ir[3] = 0x30; },
     COP2 | GTE_OP_DPCL | LM, [](Expect &e) {
         set_mac(e, -0x38F8000, -0x3EF8000, -0x3FD0300); set_ir(e, 0, 0, 0); e.ir[0] = 0x800;
         e.check_rgb = true; e.rgb[2] = 0xAA000000; e.flag = 0x85F80000; }},
    {"ncds_far", [](GTEState &g) { lights(g); far_colours(g); },
     COP2 | GTE_OP_NCDS | SF | LM, [](Expect &e) {
         set_mac(e, 0x4707, 0x4107, 0x402F); set_ir(e, 0x4707, 0x4107, 0x402F); e.ir[0] = 0x800;
         e.check_rgb = true; e.rgb[2] = 0xAAFFFFFF; e.flag = 0x85F80000; }},
    {"ncds_far_sf0", [](GTEState &g) { lights(g); far_colours(g); },
     COP2 | GTE_OP_NCDS | LM, [](Expect &e) {
         // Same values as ncds_sf0: the differences clamp to -0x8000 there as well, so the extreme
         // far colours show up just in bit 26, from green.
         set_mac(e, -0x800, -0x2000400, 0x3F7F010); set_ir(e, 0, 0, 0x7FFF); e.ir[0] = 0x800;
         e.check_rgb = true; e.rgb[2] = 0xAAFF0000; e.flag = 0x85F80000; }},
    {"ncdt_far", [](GTEState &g) { lights(g); far_colours(g); },
     COP2 | GTE_OP_NCDT | SF | LM, [](Expect &e) {
         // MAC and IR belong to V2, whose scaled red of 0x88 sits on top of the clamped pull:
         // 0x88000 + 0x3FFF800, >> 12 = 0x4087.
         set_mac(e, 0x4087, 0x4007, 0x412E); set_ir(e, 0x4087, 0x4007, 0x412E); e.ir[0] = 0x800;
         e.check_rgb = true; e.rgb[0] = e.rgb[1] = e.rgb[2] = 0xAAFFFFFF; e.flag = 0x85F80000; }},
    {"ncdt_far_sf0", [](GTEState &g) { lights(g); far_colours(g); },
     COP2 | GTE_OP_NCDT | LM, [](Expect &e) {
         set_mac(e, -0x800, -0x2000400, 0x3F7F010); set_ir(e, 0, 0, 0x7FFF); e.ir[0] = 0x800;
         e.check_rgb = true; e.rgb[0] = e.rgb[1] = e.rgb[2] = 0xAAFF0000; e.flag = 0x85F80000; }},
    {"cdp_far", [](GTEState &g) { lights(g); far_colours(g); g.ir[1] = 0xC00; g.ir[2] = 0x400; g.ir[3] = 0; },
     COP2 | GTE_OP_CDP | SF | LM, [](Expect &e) {
         set_mac(e, 0x4707, 0x4107, 0x402F); set_ir(e, 0x4707, 0x4107, 0x402F); e.ir[0] = 0x800;
         e.check_rgb = true; e.rgb[2] = 0xAAFFFFFF; e.flag = 0x85F80000; }},
    {"cdp_far_sf0", [](GTEState &g) { lights(g); far_colours(g); g.ir[1] = 0xC00; g.ir[2] = 0x400; g.ir[3] = 0; },
     COP2 | GTE_OP_CDP | LM, [](Expect &e) {
         // Enters with the finished light vector and still matches ncds_far_sf0, FLAG included,
         // because IR3 saturates in later steps and sets bit 22 anyway.
         set_mac(e, -0x800, -0x2000400, 0x3F7F010); set_ir(e, 0, 0, 0x7FFF); e.ir[0] = 0x800;
         e.check_rgb = true; e.rgb[2] = 0xAAFF0000; e.flag = 0x85F80000; }},

    // Projection: sf shifts MAC and IR; SZ3 is the third sum >> 12 either way.
    {"rtps", projection, COP2 | GTE_OP_RTPS | SF, [](Expect &e) {
         set_mac(e, 0x100, -0x100, 0x1200); e.mac[0] = 0x01000000; set_ir(e, 0x100, -0x100, 0x1200); e.ir[0] = 0x1000;
         e.check_screen = true; e.sxy[2] = 0x005000A0; e.sz[3] = 0x1200; }},
    {"rtps_sf0", projection, COP2 | GTE_OP_RTPS, [](Expect &e) {
         // IR3 is clamped to 0x7FFF, yet bit 22 is not set, because its flag looks at 0x1200, the
         // sum after the shift. IR1 and IR2 are flagged from their unshifted values.
         set_mac(e, 0x100000, -0x100000, 0x1200000); e.mac[0] = 0x01000000; set_ir(e, 0x7FFF, -0x8000, 0x7FFF); e.ir[0] = 0x1000;
         e.check_screen = true; e.sxy[2] = 0x005000A0; e.sz[3] = 0x1200; e.flag = 0x81800000; }},
    {"rtps_sf0_lm", projection, COP2 | GTE_OP_RTPS | LM, [](Expect &e) {
         set_mac(e, 0x100000, -0x100000, 0x1200000); e.mac[0] = 0x01000000; set_ir(e, 0x7FFF, 0, 0x7FFF); e.ir[0] = 0x1000;
         e.check_screen = true; e.sxy[2] = 0x005000A0; e.sz[3] = 0x1200; e.flag = 0x81800000; }},
    {"rtpt", projection, COP2 | GTE_OP_RTPT | SF, [](Expect &e) {
         set_mac(e, -0x10, 0, 0x1300); e.mac[0] = 0x01000000; set_ir(e, -0x10, 0, 0x1300); e.ir[0] = 0x1000;
         e.check_screen = true; e.sxy[0] = e.sxy[1] = e.sxy[2] = 0x005000A0;
         // Three pushes move the starting zero down to sz[0], which is checked through its
         // default. The depths are TRZ 0x1000 plus each vertex's z, oldest first.
         e.sz[1] = 0x1200; e.sz[2] = 0x1100; e.sz[3] = 0x1300; }},
    {"rtpt_sf0", projection, COP2 | GTE_OP_RTPT, [](Expect &e) {
         // V0 saturates IR1 and IR2, V1 IR2, V2 IR1: the flags gather over the three vertices.
         set_mac(e, -0x10000, 0, 0x1300000); e.mac[0] = 0x01000000; set_ir(e, -0x8000, 0, 0x7FFF); e.ir[0] = 0x1000;
         e.check_screen = true; e.sxy[0] = e.sxy[1] = e.sxy[2] = 0x005000A0;
         e.sz[1] = 0x1200; e.sz[2] = 0x1100; e.sz[3] = 0x1300; e.flag = 0x81800000; }},

    // The projection's sums past 2^43 wrap to 44 bits at every addition, the last one too.
    // SZ3 = the wrapped depth sum >> 12 whatever sf; IR3 clamps MAC3 (the sum >> shift, low 32
    // bits) while its flag follows the sum >> 12.
    // TRZ << 12 = 2^43 - 4096, + 2^24 wraps to -2^43 + ..., - 2^24 wraps back: 2^43 - 4096, far.
    {"rtps_depth_wraps_twice", depth_edge(0x7FFFFFFF, 0x1000, 0x1000, 0x1000, -0x1000), COP2 | GTE_OP_RTPS | SF,
     [](Expect &e) {
         // Bits 28 and 25 are both set, as the sum leaves the range at the top and then at the
         // bottom. MAC0 is DQA * Q = 0x100 * 0x100, and IR0 is that >> 12 = 0x10.
         set_mac(e, 0, 0, 0x7FFFFFFF); e.mac[0] = 0x10000; set_ir(e, 0, 0, 0x7FFF); e.ir[0] = 0x10;
         e.check_screen = true; e.sz[3] = 0xFFFF; e.flag = 0x92440000; }},
    {"rtps_depth_wraps_twice_sf0", depth_edge(0x7FFFFFFF, 0x1000, 0x1000, 0x1000, -0x1000), COP2 | GTE_OP_RTPS,
     [](Expect &e) {
         // MAC3 is the low word of 2^43 - 4096, which is -0x1000. IR3 holds it unclamped, but bit
         // 22 is set all the same because the sum >> 12 is far out of range.
         set_mac(e, 0, 0, -0x1000); e.mac[0] = 0x10000; set_ir(e, 0, 0, -0x1000); e.ir[0] = 0x10;
         e.check_screen = true; e.sz[3] = 0xFFFF; e.flag = 0x92440000; }},
    // -2^43 - 2^24 wraps to 2^43 - 2^24: far (SZ3 0xFFFF), not behind the camera.
    {"rtps_depth_below_min", depth_edge(int32_t(0x80000000u), 0, 0x1000, 0, -0x1000), COP2 | GTE_OP_RTPS | SF,
     [](Expect &e) {
         // The single wrap sets bit 25 but not bit 28, which tells this case from the double wrap
         // above although both end at SZ3 0xFFFF.
         set_mac(e, 0, 0, 0x7FFFF000); e.mac[0] = 0x10000; set_ir(e, 0, 0, 0x7FFF); e.ir[0] = 0x10;
         e.check_screen = true; e.sz[3] = 0xFFFF; e.flag = 0x82440000; }},
    {"rtps_depth_below_min_sf0", depth_edge(int32_t(0x80000000u), 0, 0x1000, 0, -0x1000), COP2 | GTE_OP_RTPS,
     [](Expect &e) {
         set_mac(e, 0, 0, -0x1000000); e.mac[0] = 0x10000; set_ir(e, 0, 0, -0x8000); e.ir[0] = 0x10;
         e.check_screen = true; e.sz[3] = 0xFFFF; e.flag = 0x82440000; }},
    // 2^43 - 4096 + 2^24 wraps negative: SZ3 0, Q 0x1FFFF with the divide flag, IR0 saturates.
    // With sf = 0 MAC3 is the wrapped sum's low word, 0xFFF000, so IR3 saturates high.
    {"rtps_depth_above_max", depth_edge(0x7FFFFFFF, 0, 0x1000, 0, 0x1000), COP2 | GTE_OP_RTPS | SF, [](Expect &e) {
         // MAC0 is 0x1FFFF * 0x100 = 0x1FFFF00; shifted by 12 that is 0x1FFF, above the IR0 limit
         // of 0x1000, hence bit 12. The SZ3 of 0 is checked through the default.
         set_mac(e, 0, 0, int32_t(0x80000FFFu)); e.mac[0] = 0x1FFFF00; set_ir(e, 0, 0, -0x8000); e.ir[0] = 0x1000;
         e.check_screen = true; e.flag = 0x90461000; }},
    {"rtps_depth_above_max_sf0", depth_edge(0x7FFFFFFF, 0, 0x1000, 0, 0x1000), COP2 | GTE_OP_RTPS, [](Expect &e) {
         set_mac(e, 0, 0, 0xFFF000); e.mac[0] = 0x1FFFF00; set_ir(e, 0, 0, 0x7FFF); e.ir[0] = 0x1000;
         e.check_screen = true; e.flag = 0x90461000; }},
    // V0 and V1 stay inside (IR 0x7FFF, SZ3 0xFFFF, SX SY 0x7F); V2's three sums wrap
    // negative: IR -0x8000, SZ3 0, the screen point clamps to -0x400 (X and Y below 2^31).
    {"rtpt_depth_above_max", depth_edge_rows, COP2 | GTE_OP_RTPT | SF, [](Expect &e) {
         set_mac(e, int32_t(0x80000FFFu), int32_t(0x80000FFFu), int32_t(0x80000FFFu)); e.mac[0] = 0x1FFFF00;
         set_ir(e, -0x8000, -0x8000, -0x8000); e.ir[0] = 0x1000;
         // For V0 and V1 the point is 0x7FFF * 0x100 >> 16 = 0x7F. For V2 it is -0x8000 * 0x1FFFF,
         // below -2^31, so bit 15 is set along with the SX and SY clamps in bits 14 and 13.
         e.check_screen = true; e.sxy[0] = e.sxy[1] = 0x007F007F; e.sxy[2] = 0xFC00FC00;
         e.sz[1] = e.sz[2] = 0xFFFF; e.flag = 0xF1C6F000; }},
    // With sf = 0 the signs of the IRs turn over: V0 and V1's low words are negative, V2's
    // positive, so V2's point clamps to +0x3FF (X and Y past 2^31).
    {"rtpt_depth_above_max_sf0", depth_edge_rows, COP2 | GTE_OP_RTPT, [](Expect &e) {
         set_mac(e, 0xFFF000, 0xFFF000, 0xFFF000); e.mac[0] = 0x1FFFF00;
         set_ir(e, 0x7FFF, 0x7FFF, 0x7FFF); e.ir[0] = 0x1000;
         // V0 and V1 now have IR -0x8000, and -0x8000 * 0x100 >> 16 = -0x80 gives 0xFF80 in both
         // halves. The overflow of MAC0 moves from bit 15 to bit 16 because V2's product is
         // positive.
         e.check_screen = true; e.sxy[0] = e.sxy[1] = 0xFF80FF80; e.sxy[2] = 0x03FF03FF;
         e.sz[1] = e.sz[2] = 0xFFFF; e.flag = 0xF1C77000; }},

    // Commands without a shift ignore sf.
    {"nclip_sf_ignored", [](GTEState &g) { g.sxy[0] = 0; g.sxy[1] = 10; g.sxy[2] = g.sxy[3] = 10u << 16; },
     COP2 | GTE_OP_NCLIP | SF, [](Expect &e) { e.check_mac = true; e.mac[0] = 100; }},
    {"avsz3_sf_ignored", [](GTEState &g) { g.zsf3 = 0x155; g.sz[0] = 999; g.sz[1] = 100; g.sz[2] = 200; g.sz[3] = 300; },
     COP2 | GTE_OP_AVSZ3 | SF, [](Expect &e) { e.check_mac = true; e.mac[0] = 204600; e.check_otz = true; e.otz = 49; }},
    {"avsz4_sf_ignored", [](GTEState &g) { g.zsf4 = 0x100; g.sz[0] = 100; g.sz[1] = 200; g.sz[2] = 300; g.sz[3] = 400; },
     COP2 | GTE_OP_AVSZ4 | SF, [](Expect &e) { e.check_mac = true; e.mac[0] = 256000; e.check_otz = true; e.otz = 62; }},
};

// Creates one test per row, named after the case, so a new row in the table needs no further
// registration. GoogleTest rejects duplicate names and names with other characters than letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Hand, GteCommand, ::testing::ValuesIn(k_cases),
                         [](const auto &i) { return std::string(i.param.name); });

}  // namespace
