// Projection (RTPS/RTPT with the divide), the command entries and their hooks.
#include <gtest/gtest.h>

#include "psx_test_machine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "gte.h"
#include "gte_hooks.h"
#include "psx_clock.h"
#include "psx_env.h"
#include "psx_stall.h"
#include "psx_test_tempdir.h"

using PSXZorvek::GTE::GTEState;


namespace {

// SF and LM are mode bits of the command word. SF shifts the matrix sums right by 12 before they
// reach MAC1-MAC3, and LM makes 0 the lower bound of IR1-IR3. The command number sits in the low
// six bits, so a test ORs the three parts together.
constexpr uint32_t SF = 1u << 19, LM = 1u << 10, COP2 = 0x4A000000;

// Reciprocal by the console's rules, written out step by step from the documented
// procedure: normalise, table seed, two Newton-Raphson refinements, rounded product.
uint32_t ref_quotient(uint32_t n, uint32_t d) {
    // The divisor must be nonzero: with d = 0 the loop below would find no set bit to stop at. The
    // callers pass depths from 1 to 0xFFFF.
    int z = 0;
    while (((d << z) & 0x8000) == 0) ++z;
    // Normalising puts the divisor in 0x8000..0xFFFF, which keeps the index below within 0..0x100.
    const int64_t dn = int64_t(d) << z;
    const int64_t index = (dn - 0x7FC0) >> 7;
    // Index 0 gives 0x400, rounded half 0x200, seed 0xFF. Index 0x100 gives 0x200, rounded half
    // 0x100, seed -1, which is why the next line clamps at 0.
    int64_t seed = (0x40000 / (index + 0x100) + 1) / 2 - 0x101;
    if (seed < 0) seed = 0;
    const int64_t u = seed + 0x101;
    // For d = 0x8000, u is 0x200, so the first step gives r = 0x10000 and the second r = 0x20000.
    // With n = 0xFFFF the product shifted down by 16 is then 0x1FFFE.
    int64_t r = (0x2000080 - dn * u) >> 8;
    r = (0x80 + r * u) >> 8;
    const uint64_t q = (uint64_t(n) << z) * uint64_t(r) + 0x8000;
    return (q >> 16) > 0x1FFFF ? 0x1FFFF : uint32_t(q >> 16);
}

// Nine row-major elements in 4.12 fixed point, where 0x1000 is 1.0.
void identity(int16_t *m) { std::memset(m, 0, 9 * sizeof *m); m[0] = m[4] = m[8] = 0x1000; }

// RTPS with the divide exposed: SZ3 = d through TRZ, H = n, MAC0 = DQB + 1 * Q = Q.
uint32_t rtps_quotient(uint32_t n, uint32_t d, uint32_t *flag) {
    // The zeroed matrix and vertex add nothing to the sums, so TRZ alone sets the depth, and the
    // zero DQB leaves MAC0 equal to the quotient.
    GTEState g{};
    g.tr[2] = int32_t(d);
    g.h = uint16_t(n);
    g.dqa = 1;
    gte_rtps(&g, COP2 | GTE_OP_RTPS | SF);
    if (flag) *flag = g.flag;
    return uint32_t(g.mac[0]);
}

// These literals pin the reference itself, so that it and the command cannot agree on a wrong
// value unnoticed.
TEST(GteDivide, HandComputedQuotients) {
    EXPECT_EQ(ref_quotient(1000, 1000), 0x10000u);
    EXPECT_EQ(ref_quotient(0xFFFF, 0x8000), 0x1FFFEu);
    EXPECT_EQ(rtps_quotient(1000, 1000, nullptr), 0x10000u);
    EXPECT_EQ(rtps_quotient(100, 100, nullptr), 0x10000u);
    // H = 0xFFFF is unsigned here although CFC2 reads it as -1.
    uint32_t flag = 0;
    // A depth of 0x8000 also saturates IR3 and sets its flag, so the check below masks out the
    // divide bit instead of comparing the whole word.
    EXPECT_EQ(rtps_quotient(0xFFFF, 0x8000, &flag), 0x1FFFEu);
    EXPECT_EQ(flag & GTE_FLAG_DIVIDE, 0u);
}

TEST(GteDivide, EveryDivisorMatchesReferenceAndTrueQuotient) {
    for (uint32_t d = 1; d <= 0xFFFF; ++d) {
        // The last numerator is the largest below 2 * d that still fits the 16-bit H. From d =
        // 0x8001 on, 2 * d - 1 would pass 0xFFFF and is capped there.
        const uint32_t ns[] = {1, d / 2, d, 2 * d - 1 > 0xFFFF ? 0xFFFF : 2 * d - 1};
        for (uint32_t n : ns) {
            if (n >= 2 * d) continue;
            uint32_t flag = 0;
            uint32_t q = rtps_quotient(n, d, &flag);
            ASSERT_EQ(q, ref_quotient(n, d)) << "n " << n << " d " << d;
            ASSERT_EQ(flag & GTE_FLAG_DIVIDE, 0u);
            double exact = double(n) * 65536.0 / double(d);
            // The quotient has 16 fraction bits, and the refined reciprocal is itself rounded, so
            // a few units in the last place are tolerated.
            if (exact < 0x1FFFF) {
                ASSERT_NEAR(double(q), exact, 3.0) << "n " << n << " d " << d;
            }
        }
    }
}

// The divide by a depth's reciprocal from the table, for every depth below 0x8000, against the
// full divide: numerators at both ends, around the depth, up to the last below 2 * d (where
// the rounded quotient first reaches 0x20000 and clamps) and the largest H.
TEST(GteDivide, EveryShortDepthByItsReciprocalMatchesTheFullDivide) {
    // The loop starts at 1, so entry 0 is checked here. Entry 1 is half of the reference's
    // normalised product for d = 1, (1 << 15) * 0x20000 = 2^32.
    EXPECT_EQ(k_gte_unr_reciprocals[0], 0u);
    EXPECT_EQ(k_gte_unr_reciprocals[1], 0x80000000u);
    bool clamped = false;
    for (uint32_t d = 1; d < 0x8000; ++d) {
        const uint32_t ns[] = {0, 1, 2, d - 1, d, d + 1, 2 * d - 2, 2 * d - 1, 0x7FFF, 0xFFFF};
        for (uint32_t n : ns) {
            // The two divides are compared for n < 2 * d. At d = 1 this drops 2 and d + 1, while d
            // - 1 and 2 * d - 2 are both 0 and stay.
            if (n >= 2 * d) continue;
            const uint32_t q = gte_unr_divide(n, d);
            ASSERT_EQ(gte_unr_divide_short(n, d), q) << "n " << n << " d " << d;
            clamped |= q == 0x1FFFF && n == 2 * d - 1;
        }
    }
    // Proves that the loop met a clamp caused by rounding in the divide, not by the overflow rule,
    // whose numerators were skipped above.
    EXPECT_TRUE(clamped);
}

// The limit is inclusive: 1000 against 500 is exactly twice and already overflows, as does 0
// against 0. These depths stay at or below 0x7FFF, so IR3 does not saturate and the whole FLAG
// word can be compared.
TEST(GteDivide, OverflowWhenHReachesTwiceSz3) {
    for (auto [n, d] : {std::pair<uint32_t, uint32_t>{1000, 0}, {1000, 500}, {0xFFFF, 0x7FFF}, {0, 0}}) {
        uint32_t flag = 0;
        EXPECT_EQ(rtps_quotient(n, d, &flag), 0x1FFFFu) << n << "/" << d;
        EXPECT_EQ(flag, GTE_FLAG_DIVIDE | GTE_FLAG_ERROR) << n << "/" << d;
    }
}

// H equals the vertex depth, so Q is 0x10000, or 1.0, and the screen position is simply X and Y
// plus the offsets. OFX and OFY carry 16 fraction bits.
GTEState projection_fixture() {
    GTEState g{};
    identity(g.rt);
    g.v[0][0] = 100; g.v[0][1] = 50; g.v[0][2] = 1000;
    g.h = 1000;
    g.ofx = 160 << 16;
    g.ofy = 120 << 16;
    g.dqa = 0x40;
    return g;
}

TEST(GteRtps, ProjectsOneVertex) {
    GTEState g = projection_fixture();
    // Distinct old FIFO entries show that one push moves each entry down by one place and drops
    // the oldest.
    g.sxy[1] = 0x11; g.sxy[2] = g.sxy[3] = 0x22;
    g.sz[1] = 1; g.sz[2] = 2; g.sz[3] = 3;
    gte_rtps(&g, COP2 | GTE_OP_RTPS | SF);
    EXPECT_EQ(g.flag, 0u);
    EXPECT_EQ(g.mac[1], 100); EXPECT_EQ(g.mac[2], 50); EXPECT_EQ(g.mac[3], 1000);
    EXPECT_EQ(g.ir[1], 100); EXPECT_EQ(g.ir[2], 50); EXPECT_EQ(g.ir[3], 1000);
    EXPECT_EQ(g.sz[0], 1); EXPECT_EQ(g.sz[1], 2); EXPECT_EQ(g.sz[2], 3); EXPECT_EQ(g.sz[3], 1000);
    EXPECT_EQ(g.sxy[0], 0x11u); EXPECT_EQ(g.sxy[1], 0x22u);
    EXPECT_EQ(g.sxy[2], (170u << 16) | 260u);   // (100 + 160, 50 + 120)
    EXPECT_EQ(g.sxy[3], g.sxy[2]);
    EXPECT_EQ(g.mac[0], 0x400000);              // DQA * Q = 0x40 * 0x10000
    // IR0 is the depth cue sum shifted right by 12: 0x400000 >> 12 = 0x400.
    EXPECT_EQ(g.ir[0], 0x400);
}

// The expected FLAG combines the error summary, the divide overflow, MAC0 overflow in both
// directions, and saturation of the screen X and Y. Both MAC0 bits can be set at once because X
// and Y pass through MAC0 one after the other.
TEST(GteRtps, ScreenSaturationAndDivideOverflow) {
    GTEState g{};
    identity(g.rt);
    g.v[0][0] = 0x7FFF; g.v[0][1] = -0x8000;
    gte_rtps(&g, COP2 | GTE_OP_RTPS | SF);
    // SZ3 = 0 -> Q 0x1FFFF; X = 0x7FFF * Q passes 2^31, Y = -0x8000 * Q passes -2^31.
    EXPECT_EQ(g.flag, 0x8003E000u);
    // Screen coordinates clamp to -0x400..0x3FF: Y, in the high half, becomes 0xFC00 and X becomes
    // 0x03FF.
    EXPECT_EQ(g.sxy[2], 0xFC0003FFu);
    EXPECT_EQ(g.ir[0], 0);
}

// With the projection fixture Q is 0x10000, so the expected MAC0 is DQB + DQA * 0x10000, wrapped
// to 32 bits.
struct DepthCueCase { const char *name; int32_t dqb; int16_t dqa; int32_t mac0; int16_t ir0; uint32_t flag; };

TEST(GteRtps, DepthCueSaturatesIr0) {
    // IR0 is taken from the sum before it wraps. In the positive overflow, 0x7FFFFFFF + 0x7FFF0000
    // reads as -65537 in MAC0, yet IR0 clamps to 0x1000 and not to 0. In the negative one MAC0
    // reads as positive while IR0 clamps to 0.
    const DepthCueCase cases[] = {
        {"inside", 0x100000, 0x10, 0x100000 + 0x100000, 0x200, 0},
        {"above_1000", 0x1001000, 0, 0x1001000, 0x1000, GTE_FLAG_IR0},
        {"mac0_positive_overflow", 0x7FFFFFFF, 0x7FFF, -65537, 0x1000, 0x80011000},
        {"mac0_negative_overflow", int32_t(0x80000000u), -1, 0x7FFF0000, 0, 0x80009000},
    };
    for (const auto &c : cases) {
        GTEState g = projection_fixture();
        g.ofx = g.ofy = 0;
        g.dqb = c.dqb;
        g.dqa = c.dqa;
        gte_rtps(&g, COP2 | GTE_OP_RTPS | SF);
        EXPECT_EQ(g.mac[0], c.mac0) << c.name;
        EXPECT_EQ(g.ir[0], c.ir0) << c.name;
        EXPECT_EQ(g.flag, c.flag) << c.name;
    }
}

struct Ir3Case { const char *name; int32_t trz; uint32_t instr; int32_t mac3; int16_t ir3; uint16_t sz3; uint32_t flag; };

// Without SF, TRZ = 0x10 gives MAC3 = 0x10000, so IR3 clamps, but the flag looks at the sum
// shifted by 12, 0x10, and stays clear. With LM a depth of -0x10 turns IR3 into 0 without its
// flag, since the value is within the signed range. SZ3 clamps to 0 there, so even H = 0 overflows
// the divide.
TEST(GteRtps, Ir3FlagFollowsTheSumShiftedBy12) {
    const Ir3Case cases[] = {
        {"sf0_saturates_without_flag", 0x10, COP2 | GTE_OP_RTPS, 0x10000, 0x7FFF, 0x10, 0},
        {"sf1_saturates_with_flag", 0x8000, COP2 | GTE_OP_RTPS | SF, 0x8000, 0x7FFF, 0x8000, GTE_FLAG_IR3},
        {"lm_negative_z", -0x10, COP2 | GTE_OP_RTPS | SF | LM, -0x10, 0, 0,
         GTE_FLAG_SZ_OTZ | GTE_FLAG_DIVIDE | GTE_FLAG_ERROR},
    };
    for (const auto &c : cases) {
        GTEState g{};
        g.tr[2] = c.trz;
        gte_rtps(&g, c.instr);
        EXPECT_EQ(g.mac[3], c.mac3) << c.name;
        EXPECT_EQ(g.ir[3], c.ir3) << c.name;
        EXPECT_EQ(g.sz[3], c.sz3) << c.name;
        EXPECT_EQ(g.flag, c.flag) << c.name;
    }
}

TEST(GteRtps, MacOverflowOfTheTranslationSum) {
    GTEState g{};
    identity(g.rt);
    // TRX enters the sum shifted left by 12, which is 2^43 - 0x1000. The product 0x1000 * 0x1000
    // takes it past the top of the signed 44-bit range.
    g.tr[0] = 0x7FFFFFFF;
    g.v[0][0] = 0x1000;
    g.h = 0;
    gte_rtps(&g, COP2 | GTE_OP_RTPS | SF);
    EXPECT_TRUE(g.flag & GTE_FLAG_MAC1_POS);
    EXPECT_TRUE(g.flag & GTE_FLAG_ERROR);
}

TEST(GteRtpt, ThreeVerticesFillTheFifosInOrder) {
    CPUState cpu;
    std::memset(&cpu, 0, sizeof cpu);
    // Control words 0 to 4 hold the matrix two elements per word, the even ones in the low half,
    // so the diagonal elements 0, 4 and 8 fall in words 0, 2 and 4.
    const uint32_t rt_words[5] = {0x1000, 0, 0x1000, 0, 0x1000};
    for (uint32_t n = 0; n < 5; ++n) gte_write_ctrl(&cpu, n, rt_words[n]);
    gte_write_ctrl(&cpu, 26, 100);   // H
    gte_write_ctrl(&cpu, 27, 1);     // DQA
    const int16_t v[3][3] = {{10, 20, 100}, {30, 40, 200}, {50, 60, 400}};
    for (int k = 0; k < 3; ++k) {
        // The cast through uint16_t keeps the sign bits of a negative X from spilling into Y in
        // the upper half.
        gte_write_data(&cpu, 2 * k, uint32_t(uint16_t(v[k][0])) | (uint32_t(uint16_t(v[k][1])) << 16));
        gte_write_data(&cpu, 2 * k + 1, uint32_t(v[k][2]));
    }
    // Old SZ3. Three pushes move it to SZ0, where it is read back as register 16.
    gte_write_data(&cpu, 19, 7);
    psx_hle_gte_execute(&cpu, COP2 | GTE_OP_RTPT | SF);

    for (int k = 0; k < 3; ++k) {
        uint32_t q = ref_quotient(100, uint32_t(v[k][2]));
        uint32_t sx = uint32_t((int64_t(v[k][0]) * q) >> 16), sy = uint32_t((int64_t(v[k][1]) * q) >> 16);
        EXPECT_EQ(gte_read_data(&cpu, 12 + k), (sy << 16) | sx) << "vertex " << k;
        EXPECT_EQ(gte_read_data(&cpu, 17 + k), uint32_t(v[k][2]));
    }
    EXPECT_EQ(gte_read_data(&cpu, 16), 7u);
    EXPECT_EQ(gte_read_data(&cpu, 15), gte_read_data(&cpu, 14));
    // With DQA = 1 and DQB = 0, MAC0 is the quotient of the vertex that ran the depth cue.
    EXPECT_EQ(gte_read_data(&cpu, 24), ref_quotient(100, 400)) << "depth cue after the third vertex only";
    EXPECT_EQ(gte_read_data(&cpu, 11), 400u);
    EXPECT_EQ(gte_read_ctrl(&cpu, 31), 0u);

    // Saved before the next command, whose single push moves both down one place.
    const uint32_t second = gte_read_data(&cpu, 13), third = gte_read_data(&cpu, 14);
    psx_hle_gte_execute(&cpu, COP2 | GTE_OP_RTPS | SF);   // V0 again: one more push
    EXPECT_EQ(gte_read_data(&cpu, 12), second);
    EXPECT_EQ(gte_read_data(&cpu, 13), third);
    EXPECT_EQ(gte_read_data(&cpu, 16), 100u);
    EXPECT_EQ(gte_read_data(&cpu, 18), 400u);
    EXPECT_EQ(gte_read_data(&cpu, 19), 100u);
}

int s_hook_calls = 0;
int s_hook_result = 0;
// The return value decides what happens to the control words after the command: nonzero puts the
// old ones back, zero leaves the rewritten ones in place.
int test_projection_hook(CPUState *cpu, uint32_t) {
    ++s_hook_calls;
    cpu->gte_ctrl[5] = 0x10;   // TRX for this command only
    return s_hook_result;
}

TEST(GteEntry, ProjectionHookRewritesAndRestoresTheMatrixWords) {
    for (int keep : {1, 0}) {
        CPUState cpu;
        std::memset(&cpu, 0, sizeof cpu);
        gte_write_ctrl(&cpu, 5, 0x3);
        gte_set_projection_command(test_projection_hook);
        s_hook_calls = 0;
        s_hook_result = keep;
        psx_hle_gte_execute(&cpu, COP2 | GTE_OP_RTPS | SF);
        psx_hle_gte_execute(&cpu, COP2 | GTE_OP_NCLIP);
        // The hook is shared state, so it is removed before the checks and later tests run without
        // it.
        gte_set_projection_command(nullptr);
        EXPECT_EQ(s_hook_calls, 1) << "the hook runs for projections only";
        // The zero matrix makes MAC1 equal to TRX, and NCLIP in between writes MAC0, so the value
        // from RTPS is still there.
        EXPECT_EQ(gte_read_data(&cpu, 25), 0x10u) << "the command saw the rewritten TRX";
        EXPECT_EQ(gte_read_ctrl(&cpu, 5), keep ? 0x3u : 0x10u);
    }
}

// Translated code may store a control word raw: after any command every control register
// reads as a move would give it (signed halves sign-extended), and none but FLAG changed.
TEST(GteEntry, CommandsLeaveTheControlWordsCanonical) {
    for (uint32_t op : {GTE_OP_RTPT, GTE_OP_NCLIP, GTE_OP_MVMVA, GTE_OP_AVSZ3, GTE_OP_NCCT}) {
        CPUState cpu;
        std::memset(&cpu, 0, sizeof cpu);
        // Multiples of one constant fill the upper halves with bits that a move to a 16-bit
        // register would not leave there.
        for (uint32_t n = 0; n < 31; ++n) cpu.gte_ctrl[n] = 0x8001F00Du * (n + 1);
        cpu.gte_ctrl[26] = 0x0000FF00u;   // H as a raw halfword
        uint32_t before[32];
        // Taken through the reader, so it holds the canonical form before any command has run.
        for (uint32_t n = 0; n < 32; ++n) before[n] = gte_read_ctrl(&cpu, n);
        psx_hle_gte_execute(&cpu, COP2 | op | SF);
        // Stops before 31, because FLAG is the control register that a command writes.
        for (uint32_t n = 0; n < 31; ++n) {
            EXPECT_EQ(cpu.gte_ctrl[n], before[n]) << "op " << op << " control " << n;
            EXPECT_EQ(cpu.gte_ctrl[n], gte_read_ctrl(&cpu, n)) << "op " << op << " control " << n;
        }
        // H is unsigned in the divide but still reads back sign-extended.
        EXPECT_EQ(cpu.gte_ctrl[26], 0xFFFFFF00u);
    }
}

// The entry leaves the 64 words exactly as the working copy does (unpack, command, pack), for
// every command and raw words in any form, whichever registers it unpacks and packs.
TEST(GteEntry, EveryCommandMatchesTheWorkingCopyOnRawWords) {
    const uint32_t ops[] = {0x01, 0x06, 0x0C, 0x10, 0x11, 0x12, 0x13, 0x14, 0x16, 0x1B, 0x1C,
                            0x1E, 0x20, 0x28, 0x29, 0x2A, 0x2D, 0x2E, 0x30, 0x3D, 0x3E, 0x3F};
    // A fixed nonzero start makes failures repeatable; a xorshift generator would stay at zero
    // forever.
    uint32_t x = 0x2545F491u;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    for (int seed = 0; seed < 20; ++seed) {
        CPUState raw;
        std::memset(&raw, 0, sizeof raw);
        for (uint32_t n = 0; n < 32; ++n) {
            raw.gte_data[n] = next();
            raw.gte_ctrl[n] = next();
        }
        // Small depths and screen words as well, so that the divide and the clamps vary.
        if (seed & 1)
            for (uint32_t n = 16; n < 20; ++n) raw.gte_data[n] &= 0x0FFF;
        for (uint32_t op : ops) {
            // The seed's bits also choose the modes and the MVMVA selector fields. Seed 6 sets SF
            // and LM, and lands in bits 14 and 15, which selects translation 2 and vector 1.
            const uint32_t instr = COP2 | op | (seed & 2 ? SF : 0) | (seed & 4 ? LM : 0) | (uint32_t(seed) << 13 & 0x7E000u);
            // Both copies start again from the raw words, so one command's result does not feed
            // the next.
            CPUState entry = raw, copy = raw;
            psx_hle_gte_execute(&entry, instr);
            GTEState g;
            gte_unpack(&copy, &g);
            ASSERT_TRUE(gte_run_command(&g, instr));
            gte_pack(&g, &copy);
            for (uint32_t n = 0; n < 32; ++n) {
                EXPECT_EQ(entry.gte_data[n], copy.gte_data[n]) << "op " << op << " seed " << seed << " data " << n;
                EXPECT_EQ(entry.gte_ctrl[n], copy.gte_ctrl[n]) << "op " << op << " seed " << seed << " control " << n;
            }
        }
    }
}

TEST(GteEntry, TimedEntryStartsTheCommandLatency) {
    CPUState cpu;
    ASSERT_TRUE(psx_test_boot(&cpu));
    psx_cycle_count = 1000;
    gte_execute(&cpu, COP2 | GTE_OP_RTPT | SF);
    EXPECT_EQ(cpu.gte_ready_cycle, 1000u + PSX_GTE_LAT_M1[GTE_OP_RTPT]) << "RTPT's latency from now";
    EXPECT_EQ(PSX_GTE_LAT_M1[GTE_OP_RTPT], 22u);
    // H and the depths are zero, so the divide overflows: its bit plus the error summary.
    EXPECT_EQ(gte_read_ctrl(&cpu, 31), 0x80020000u) << "the command itself ran";

    // An arbitrary marker that a timed command would overwrite.
    cpu.gte_ready_cycle = 7;
    psx_hle_gte_execute(&cpu, COP2 | GTE_OP_RTPT);
    EXPECT_EQ(cpu.gte_ready_cycle, 7u) << "the high-level path is not timed";
}

TEST(GteEntry, ExactlyTwentyTwoOpcodesAreDefined) {
    const uint32_t defined[] = {0x01, 0x06, 0x0C, 0x10, 0x11, 0x12, 0x13, 0x14, 0x16, 0x1B, 0x1C,
                                0x1E, 0x20, 0x28, 0x29, 0x2A, 0x2D, 0x2E, 0x30, 0x3D, 0x3E, 0x3F};
    for (uint32_t op = 0; op < 64; ++op) {
        bool want = std::find(std::begin(defined), std::end(defined), op) != std::end(defined);
        GTEState g{};
        // A marker in FLAG shows that an undefined opcode is refused before the register is
        // cleared.
        g.flag = 0x1234000;
        EXPECT_EQ(gte_run_command(&g, COP2 | op), want ? 1 : 0) << "opcode " << op;
        if (!want) {
            EXPECT_EQ(g.flag, 0x1234000u) << "opcode " << op;
        }
    }
}

// Both entries stop through the crash report; the temporary state folder keeps the report
// out of the user's own.
TEST(GteEntryDeathTest, UndefinedOpcodeIsAFatalStopWithACrashReport) {
    // The fast style forks without starting the program again, so the child inherits the
    // environment, the registers and the command pc set here.
    GTEST_FLAG_SET(death_test_style, "fast");   // the child must see this test's folder
    PsxTempDir dir;
    setenv("PSX_STATE_DIR", dir.path().c_str(), 1);
    // Drops cached settings so that the new folder is read from the environment.
    psx_env_forget_all();
    CPUState cpu;
    std::memset(&cpu, 0, sizeof cpu);
    cpu.gpr[R_RA] = 0x80012344;
    gte_set_command_pc(0);
    EXPECT_EXIT(psx_hle_gte_execute(&cpu, COP2 | 0x00), ::testing::ExitedWithCode(1),
                "undefined command opcode 0x00 at pc 0x00000000 \\(instruction 0x4A000000, ra 0x80012344\\)");
    cpu.gpr[R_RA] = 0x80045670;
    gte_set_command_pc(0x80013000);
    EXPECT_EXIT(gte_execute(&cpu, COP2 | 0x07), ::testing::ExitedWithCode(1), "opcode 0x07");
    // The child processes wrote the report into the shared folder. The exact match below also
    // shows that the second report replaced the first and was not appended to it.
    std::ifstream crash(dir.path() / "psx_crash.txt");
    std::stringstream text;
    text << crash.rdbuf();
    EXPECT_EQ(text.str(), "gte: undefined command opcode 0x07 at pc 0x80013000 (instruction 0x4A000007, ra 0x80045670)\n");
    // The cache must be dropped again after the variable is removed, or later tests could still
    // use the temporary folder.
    unsetenv("PSX_STATE_DIR");
    psx_env_forget_all();
}

}  // namespace
