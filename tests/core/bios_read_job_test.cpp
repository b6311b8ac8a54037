// The OpenBIOS sector-read routine replaced by a host function: the calls it makes, the stack
// frame and registers it keeps, its retry and error paths scripted by a fake BIOS, the waits
// and the hand-over to the ROM routine.
#include <gtest/gtest.h>

#include <vector>

#include "core_fixture.h"
#include "psx_bios_read_job.h"
#include "psx_test_machine.h"

namespace {

// The job's 0x40-byte frame lies just below kSp, so a test sees sp at kSp - 0x40 while the job
// runs and back at kSp once it has returned to kRa.
constexpr uint32_t kSp = 0x801FFF00, kRa = 0x80010500, kBuffer = 0x80100000;
// Event handles that SetUp stores where the routine loads them. They must differ from one another,
// since call() tells the three event tests apart by a0 alone.
constexpr uint32_t kCompletion = 0xF1000001, kError = 0xF1000002, kSecondError = 0xF1000003;

// Wait, Return and Other are not BIOS calls but further states in which the host function can
// leave pc.
enum Call { Seek, Read, TestCompletion, TestError, TestSecondError, ReportError, Wait, Return, Other };

class BiosReadJob : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<uint8_t> rom(PSX_BIOS_SIZE, 0);
        // The ROM routine's entry and one inner point: li v0, n / jr ra / nop.
        put_rom(rom, 0x3A78, {0x24020066, 0x03E00008, 0});
        // This stub returns 0x55 and the entry stub 0x66, so v0 shows which ROM point was
        // interpreted.
        put_rom(rom, 0x3A88, {0x24020055, 0x03E00008, 0});
        ASSERT_TRUE(psx_test_boot(&ctx, rom.data()));
        psx_write_word(0x4BE0, kCompletion);
        psx_write_word(0x4BD4, kError);
        psx_write_word(0x4BD8, kSecondError);
        // The counters are global, so they are cleared here for tests that compare them with
        // absolute values.
        g_psx_openbios_read_jobs = {};
        // Each of s0 to s7 gets its own value, so a register restored from the wrong frame slot
        // shows up.
        for (int n = 0; n < 8; n++) ctx.gpr[R_S0 + n] = 0x5000 + n;
        ctx.gpr[R_SP] = kSp;
        ctx.gpr[R_RA] = kRa;
    }
    void TearDown() override { psx_machine_reset(); }
    // Stores each word low byte first, as the CPU reads it: 0x24020066 becomes 66 00 02 24. The
    // offset counts from the start of the ROM image and runs on from word to word.
    static void put_rom(std::vector<uint8_t> &rom, uint32_t at, std::vector<uint32_t> words) {
        for (uint32_t w : words) {
            for (int b = 0; b < 4; b++) rom[at++] = (uint8_t)(w >> (8 * b));
        }
    }
    // A pc of 0 marks a fresh entry. The same host function also continues a running job, and then
    // pc holds the resume address, as in answer().
    void start(uint32_t sectors, uint32_t lba) {
        ctx.gpr[R_A0] = sectors;
        ctx.gpr[R_A1] = lba;
        ctx.gpr[R_A2] = kBuffer;
        ctx.pc = 0;
        OpenBIOS_func_1FC03A78(&ctx);
    }
    // The BIOS call (or wait) that just returned answers v0 and the routine resumes.
    void answer(uint32_t v0) {
        ctx.gpr[R_V0] = v0;
        ctx.pc = ctx.gpr[R_RA];
        OpenBIOS_func_1FC03A78(&ctx);
    }
    // Unlike answer(), this keeps v0 and the pc the wait left behind, because no BIOS call took
    // place.
    void resume_wait() { OpenBIOS_func_1FC03A78(&ctx); }
    // Classifies where the job stopped from registers alone. Return also requires the restored sp.
    // A pc still within the routine's own 4 KB of ROM, such as 0xBFC03B90, is a wait, since BIOS
    // calls leave pc at 0xA0 or 0xB0.
    Call call() const {
        const uint32_t *r = ctx.gpr;
        if (ctx.pc == kRa && r[R_SP] == kSp) return Return;
        if ((ctx.pc & 0xFFFFF000u) == 0xBFC03000u) return Wait;
        if (ctx.pc == 0xA0 && r[R_T1] == 0x78) return Seek;
        if (ctx.pc == 0xA0 && r[R_T1] == 0x7E) return Read;
        if (ctx.pc == 0xA0 && r[R_T1] == 0xA1) return ReportError;
        if (ctx.pc == 0xB0 && r[R_T1] == 0x0B)
            return r[R_A0] == kCompletion ? TestCompletion : r[R_A0] == kError ? TestError : TestSecondError;
        return Other;
    }
    // Writes the kernel code that the wait skip depends on: the 0xB0 vector jumps to 0x2AA0, and
    // the code there indexes a table at 0x49CC by t1. For function 0x0B the slot is 0x49CC + 4 *
    // 0x0B = 0x49F8, the word set to 0xBFC0574C.
    void install_stock_event_test() {
        const uint32_t vec[3] = {0x24082AA0, 0x01000008, 0};
        for (uint32_t k = 0; k < 3; k++) psx_write_word(0xB0 + 4 * k, vec[k]);
        psx_write_word(0x49F8, 0xBFC0574C);
        const uint32_t disp[8] = {0x3C080000, 0x250849CC, 0x00095080, 0x01485020,
                                  0x8D4A0000, 0x240800B0, 0x01400008, 0x00000000};
        for (uint32_t k = 0; k < 8; k++) psx_write_word(0x2AA0 + 4 * k, disp[k]);
    }
    CPUState ctx;
};

struct BcdCase {
    const char *name;
    uint32_t lba;
    uint8_t m, s, f;
};
class BiosReadJobBcd : public BiosReadJob, public ::testing::WithParamInterface<BcdCase> {};

TEST_P(BiosReadJobBcd, EntryBuildsTheFrameAndSeeks) {
    const BcdCase &c = GetParam();
    start(3, c.lba);
    const uint32_t sp = kSp - 0x40;
    EXPECT_EQ(ctx.gpr[R_SP], sp);
    EXPECT_EQ(psx_read_byte(sp + 0x10), c.m);
    EXPECT_EQ(psx_read_byte(sp + 0x11), c.s);
    EXPECT_EQ(psx_read_byte(sp + 0x12), c.f);
    EXPECT_EQ(psx_read_word(sp + 0x3C), kRa);
    EXPECT_EQ(psx_read_word(sp + 0x1C), 0x5000u);
    EXPECT_EQ(psx_read_word(sp + 0x38), 0x5007u);
    // sp + 0x48 is kSp + 8, above the new frame in the caller's argument area. The read step loads
    // the buffer address from there.
    EXPECT_EQ(psx_read_word(sp + 0x48), kBuffer);
    EXPECT_EQ(call(), Seek);
    EXPECT_EQ(ctx.gpr[R_A0], sp + 0x10);
    EXPECT_EQ(ctx.gpr[R_RA], 0xBFC03B78u);
    // In order: the sector count, the seek tries left, the read errors left before the job fails,
    // the A0 call vector and a constant. The ROM routine keeps the same values, so it can take
    // over at this point.
    const uint32_t want_s[5] = {3, 99999, 10, 0xA0, 0x10000};
    for (int n = 0; n < 5; n++) EXPECT_EQ(ctx.gpr[R_S0 + n], want_s[n]) << "s" << n;
    EXPECT_EQ(g_psx_openbios_read_jobs.started, 1u);
}

// The address is lba + 150 at 75 frames a second, so 4350 gives 4500, or 01:00:00. The largest lba
// gives 0x7FFFFFFF: minute 477218, second 35, frame 22. The minute packs to 47721 * 16 + 8 =
// 763544, whose low byte is 152.
INSTANTIATE_TEST_SUITE_P(Cases, BiosReadJobBcd, ::testing::Values(
    BcdCase{"lba_0", 0, 0x00, 0x02, 0x00}, BcdCase{"lba_16", 16, 0x00, 0x02, 0x16},
    BcdCase{"lba_4350", 4350, 0x01, 0x00, 0x00}, BcdCase{"lba_max_minute_kept_to_8_bits", 0x7FFFFF69, 152, 0x35, 0x22}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(BiosReadJob, SuccessfulReadReturnsTheCountWithRegistersAsOnEntry) {
    start(3, 16);
    const uint64_t cycles = psx_cycle_count;
    answer(1);
    EXPECT_EQ(psx_cycle_count - cycles, 32u) << "every step charges 32 cycles";
    ASSERT_EQ(call(), TestCompletion);
    EXPECT_EQ(ctx.gpr[R_RA], 0xBFC03B9Cu);
    // s1 changes its role here: the retry counter gives way to the B0 vector used while events are
    // tested.
    EXPECT_EQ(ctx.gpr[R_S1], 0xB0u);
    answer(1);
    ASSERT_EQ(call(), Read);
    EXPECT_EQ(ctx.gpr[R_A0], 3u);
    EXPECT_EQ(ctx.gpr[R_A1], kBuffer);
    EXPECT_EQ(ctx.gpr[R_A2], 0x80u);
    EXPECT_EQ(ctx.gpr[R_S6], 0xA0u);
    answer(1);
    ASSERT_EQ(call(), TestCompletion);
    // Both polls test the same event, so only the return address tells the read poll from the seek
    // poll at 0xBFC03B9C.
    EXPECT_EQ(ctx.gpr[R_RA], 0xBFC03BE8u);
    answer(1);
    ASSERT_EQ(call(), Return);
    EXPECT_EQ(ctx.gpr[R_V0], 3u);
    for (int n = 0; n < 8; n++) EXPECT_EQ(ctx.gpr[R_S0 + n], 0x5000u + n) << "s" << n;
    EXPECT_EQ(g_psx_openbios_read_jobs.finished, 1u);
    EXPECT_EQ(g_psx_openbios_read_jobs.failed, 0u);
}

// A fake BIOS: answers each call from a script (the first matching rule with uses left).
struct Rule {
    Call call;
    uint32_t v0;
    int uses;  // -1: always
};
struct ScriptCase {
    const char *name;
    std::vector<Rule> rules;
    std::vector<uint32_t> want_errors;  // codes reported, in order
    int want_seeks;
};

class BiosReadJobScript : public BiosReadJob, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(BiosReadJobScript, FailingPathsReportAndReturnMinusOne) {
    // Taken by value because the loop below counts down the uses in the rules.
    ScriptCase c = GetParam();
    start(2, 100);
    std::vector<uint32_t> errors;
    int seeks = 0;
    // The limit leaves room for 99999 refused calls and still ends a job that never returns, which
    // the check after the loop then catches.
    for (int guard = 0; guard < 400000 && call() != Return; guard++) {
        const Call k = call();
        ASSERT_NE(k, Other) << "pc " << std::hex << ctx.pc;
        if (k == Seek) seeks++;
        if (k == ReportError) {
            EXPECT_EQ(ctx.gpr[R_A0], 0x44u);
            errors.push_back(ctx.gpr[R_A1]);
            answer(0);
            continue;
        }
        if (k == Wait) {
            resume_wait();
            continue;
        }
        // Calls without a live rule answer 1. For an error event that means the error has
        // occurred, so a script that must get past TestError has to answer it with 0.
        uint32_t v0 = 1;
        for (Rule &r : c.rules)
            if (r.call == k && r.uses != 0) {
                v0 = r.v0;
                if (r.uses > 0) r.uses--;
                break;
            }
        answer(v0);
    }
    ASSERT_EQ(call(), Return);
    EXPECT_EQ(ctx.gpr[R_V0], 0xFFFFFFFFu);
    EXPECT_EQ(errors, c.want_errors);
    EXPECT_EQ(seeks, c.want_seeks);
    EXPECT_EQ(ctx.gpr[R_S0], 0x5000u);
    EXPECT_EQ(g_psx_openbios_read_jobs.failed, 1u);
}

// In the last case each attempt uses one pair of rules: the seek completes, the read does not, and
// TestError reports 0x16. After ten attempts the counter reaches zero and 0x0C follows, giving
// eleven codes for ten seeks.
INSTANTIATE_TEST_SUITE_P(Cases, BiosReadJobScript, ::testing::Values(
    ScriptCase{"seek_refused_99999_times", {{Seek, 0, -1}}, {0x0B}, 99999},
    ScriptCase{"read_refused_99999_times", {{Read, 0, -1}}, {0x0C}, 1},
    ScriptCase{"error_event_while_seeking", {{TestCompletion, 0, -1}, {TestError, 1, -1}}, {0x0C}, 1},
    ScriptCase{"second_error_event_while_reading",
               {{TestCompletion, 1, 1}, {TestCompletion, 0, -1}, {TestError, 0, -1}, {TestSecondError, 1, -1}},
               {0x17}, 1},
    ScriptCase{"read_errors_use_up_the_ten_seek_attempts",
               {{TestCompletion, 1, 1}, {TestCompletion, 0, 1}, {TestCompletion, 1, 1}, {TestCompletion, 0, 1},
                {TestCompletion, 1, 1}, {TestCompletion, 0, 1}, {TestCompletion, 1, 1}, {TestCompletion, 0, 1},
                {TestCompletion, 1, 1}, {TestCompletion, 0, 1}, {TestCompletion, 1, 1}, {TestCompletion, 0, 1},
                {TestCompletion, 1, 1}, {TestCompletion, 0, 1}, {TestCompletion, 1, 1}, {TestCompletion, 0, 1},
                {TestCompletion, 1, 1}, {TestCompletion, 0, 1}, {TestCompletion, 1, 1}, {TestCompletion, 0, 1},
                {TestError, 1, -1}},
               {0x16, 0x16, 0x16, 0x16, 0x16, 0x16, 0x16, 0x16, 0x16, 0x16, 0x0C}, 10}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(BiosReadJob, WaitJumpsToTheNextEventWithTheStockKernelOnly) {
    install_stock_event_test();
    start(1, 0);
    answer(1);                     // seek accepted
    answer(0);                     // not complete yet
    ASSERT_EQ(call(), TestError);
    const uint32_t distance = psx_idle_cycles_to_next_observable_event();
    ASSERT_GT(distance, 64u);
    const uint64_t before = psx_cycle_count;
    answer(0);                     // no error: wait
    ASSERT_EQ(call(), Wait);
    EXPECT_EQ(ctx.pc, 0xBFC03B90u);
    // The step's own 32 cycles count towards the distance, and a single skip is capped at 16384. A
    // distance of 1000 skips 968; one of 20000 skips 16384.
    const uint32_t skip = distance - 32 > 16384 ? 16384 : distance - 32;
    EXPECT_EQ(psx_cycle_count - before, 32u + skip);
    EXPECT_EQ(g_psx_openbios_read_jobs.wait_skips, 1u);
    EXPECT_EQ(g_psx_openbios_read_jobs.skipped_cycles, skip);
    resume_wait();
    EXPECT_EQ(call(), TestCompletion) << "the wait resumes by testing the completion event again";

    // Changed in the middle of the job: the next wait must notice it, so the kernel check cannot
    // rest on an earlier result.
    psx_write_word(0x2AB0, 0x240800B1);  // one dispatcher word differs
    answer(0);
    answer(0);
    const uint64_t fixed = psx_cycle_count;
    ASSERT_EQ(call(), Wait);
    resume_wait();
    answer(0);
    answer(0);
    EXPECT_EQ(psx_cycle_count - fixed, 32u * 3 + 32u) << "three steps and one fixed wait";
    EXPECT_EQ(g_psx_openbios_read_jobs.wait_skips, 1u) << "a modified kernel skips nothing";
}

TEST_F(BiosReadJob, UnknownPointsAndHugeLbasRunTheRomRoutine) {
    // One above the largest lba the host accepts: adding 150 gives 0x80000000. The host must
    // decline before it touches sp or counts a start, so that the ROM entry sees the caller's
    // registers.
    start(1, 0x7FFFFF6A);
    EXPECT_EQ(ctx.gpr[R_V0], 0x66u) << "the ROM entry ran";
    EXPECT_EQ(ctx.pc, kRa);
    EXPECT_EQ(ctx.gpr[R_SP], kSp);
    EXPECT_EQ(g_psx_openbios_read_jobs.started, 0u);
    ctx.pc = 0xBFC03A88;
    // The template argument is the address of the row's point and matches the pc set just before.
    psx_bios_read_job_resume<0xBFC03A88u>(&ctx);
    EXPECT_EQ(ctx.gpr[R_V0], 0x55u) << "an inner point of the routine is interpreted from there";
    EXPECT_EQ(ctx.pc, kRa);
}

// Keys are physical addresses, so 0xBFC03A78 appears as 0x1FC03A78. With steps of 4 up to
// 0x1FC03CE4 the table has 0x26C / 4 + 1 = 156 rows, and a job can be picked up at any word in
// that range.
TEST(BiosReadJobRows, SortedAndEachResumeEntersItsStep) {
    for (uint32_t i = 1; i < PSX_BIOS_READ_JOB_ROWS; i++)
        EXPECT_LT(psx_bios_read_job_rows[i - 1].key, psx_bios_read_job_rows[i].key) << i;
    EXPECT_EQ(psx_bios_read_job_rows[0].key, 0x1FC03A78u);
    EXPECT_EQ(psx_bios_read_job_rows[0].fn, &OpenBIOS_func_1FC03A78);
    EXPECT_EQ(psx_bios_read_job_rows[PSX_BIOS_READ_JOB_ROWS - 1].key, 0x1FC03CE4u) << "the last resume point";
    for (uint32_t i = 1; i < PSX_BIOS_READ_JOB_ROWS; i++)
        EXPECT_EQ(psx_bios_read_job_rows[i].key - psx_bios_read_job_rows[i - 1].key, 4u) << "every word has a row";
}

}  // namespace
