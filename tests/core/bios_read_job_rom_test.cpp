// The sector-read host function against the ROM routine it replaces: a ROM routine assembled
// from source with the same calls, frame and resume points runs in the interpreter, the host
// function runs through its table rows, and a fake BIOS answers both from one script. Every
// BIOS call must see the same registers, and the return the same registers and stack, whether
// the job runs on one side throughout or changes side at any call.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "interp_test_machine.h"
#include "psx_bios_read_job.h"
#include "psx_bios_backend.h"
#include "psx_bios_dispatch.h"
#include "psx_dispatch.h"
#include "psx_dirty_dispatch.h"
#include "psx_loadstore.h"
#include "psx_machine.h"
#include "psx_memory.h"
#include "psx_test_machine.h"

namespace {

constexpr uint32_t kRomBase = 0xBFC03A78, kRomLink = kRomBase - 8, kSp = 0x801FFF00, kRa = 0x80010500, kBuffer = 0x80100000;
constexpr uint32_t kCompletion = 0xF1000001, kError = 0xF1000002, kSecondError = 0xF1000003;

// The routine in the ROM's own shape: BIOS calls through s3 (A0), s6 (A0, while reading) and
// s1 (B0, while testing events), each call's return address one of the resume points. It is
// linked from kRomLink, 8 bytes lower, where the linker's section alignment puts the text.
const char *const kRomSource = R"(
    .org 8
entry:
    sw $31, -4($29)
    sw $16, -0x24($29)
    sw $17, -0x20($29)
    sw $18, -0x1C($29)
    sw $19, -0x18($29)
    sw $20, -0x14($29)
    sw $21, -0x10($29)
    sw $22, -0x0C($29)
    sw $23, -0x08($29)
    sw $6, 8($29)
    move $16, $4
    addiu $17, $5, 150
    addiu $9, $0, 4500
    divu $0, $17, $9
    mflo $18
    mult $18, $9
    mflo $19
    subu $19, $17, $19
    addiu $9, $0, 75
    divu $0, $19, $9
    mflo $20
    divu $0, $17, $9
    mfhi $19
    addiu $9, $0, 10
    divu $0, $18, $9
    mflo $4
    mfhi $18
    sll $4, $4, 4
    addu $4, $4, $18
    sb $4, -0x30($29)
    divu $0, $20, $9
    mflo $4
    mfhi $20
    sll $4, $4, 4
    addu $4, $4, $20
    sb $4, -0x2F($29)
    divu $0, $19, $9
    mflo $4
    mfhi $19
    sll $4, $4, 4
    addu $4, $4, $19
    sb $4, -0x2E($29)
    addiu $29, $29, -0x40
    lui $20, 1
    addiu $18, $0, 10
    addiu $19, $0, 0xA0
    .org 0xF8
seek_retry:
    lui $17, 1
    ori $17, $17, 0x869F
    .org 0x100
seek:
    jal seek_stub
    addiu $4, $29, 0x10
    .org 0x108
    beq $2, $0, seek_refused
    nop
    addiu $17, $0, 0xB0
    move $21, $0
    move $22, $0
    nop
    .org 0x120
seek_poll:
    lw $4, 0x4BE0($0)
    jal event_stub
    nop
    .org 0x12C
    beq $2, $0, seek_error_test
    nop
    lui $17, 1
    ori $17, $17, 0x869F
    addiu $22, $0, 0xA0
    nop
    .org 0x144
read:
    lw $5, 0x48($29)
    move $4, $16
    jal read_stub
    addiu $6, $0, 0x80
    .org 0x154
    beq $2, $0, read_refused
    nop
    addiu $17, $0, 0xB0
    move $22, $0
    move $23, $0
    nop
    .org 0x16C
read_poll:
    lw $4, 0x4BE0($0)
    jal event_stub
    nop
    .org 0x178
    bne $2, $0, success
    nop
    lw $4, 0x4BD4($0)
    jal event_stub
    nop
    .org 0x18C
    bne $2, $0, read_error
    nop
    lw $4, 0x4BD8($0)
    jal event_stub
    nop
    .org 0x1A0
    bne $2, $0, error_17
    nop
    b read_poll
    nop
seek_refused:
    addiu $17, $17, -1
    bne $17, $0, seek
    nop
    addiu $5, $0, 0x0B
    jal error_stub
    addiu $4, $0, 0x44
    .org 0x1C8
    b fail
    nop
    .org 0x1FC
seek_error_test:
    lw $4, 0x4BD4($0)
    jal event_stub
    nop
    .org 0x208
    beq $2, $0, seek_poll
    nop
    addiu $5, $0, 0x0C
    nop
error_call:
    jal error_stub
    addiu $4, $0, 0x44
    .org 0x220
    b fail
    nop
read_refused:
    addiu $17, $17, -1
    bne $17, $0, read
    nop
    addiu $5, $0, 0x0C
    jal error_stub
    addiu $4, $0, 0x44
    .org 0x240
    b fail
    nop
read_error:
    addiu $18, $18, -1
    addiu $5, $0, 0x16
    nop
    nop
    jal error_stub
    addiu $4, $0, 0x44
    .org 0x260
    bne $18, $0, seek_retry
    nop
    addiu $5, $0, 0x0C
    jal error_stub
    addiu $4, $0, 0x44
    .org 0x274
    b fail
    nop
error_17:
    b error_call
    addiu $5, $0, 0x17
success:
    b ret
    move $2, $16
fail:
    addiu $2, $0, -1
ret:
    lw $31, 0x3C($29)
    lw $16, 0x1C($29)
    lw $17, 0x20($29)
    lw $18, 0x24($29)
    lw $19, 0x28($29)
    lw $20, 0x2C($29)
    lw $21, 0x30($29)
    lw $22, 0x34($29)
    lw $23, 0x38($29)
    addiu $29, $29, 0x40
    jr $31
    nop
seek_stub:
    jr $19
    addiu $9, $0, 0x78
read_stub:
    jr $22
    addiu $9, $0, 0x7E
event_stub:
    jr $17
    addiu $9, $0, 0x0B
error_stub:
    jr $19
    addiu $9, $0, 0xA1
)";

enum Call { Seek, Read, TestCompletion, TestError, TestSecondError, ReportError };

struct Rule {
    Call call;
    uint32_t v0;
    int uses;  // -1: always
};

// What a BIOS call saw: its vector and the whole register file.
struct CallSeen {
    uint32_t vector;
    uint32_t gpr[32];
};

// The job's state right after a BIOS call answered: registers (pc = the resume point), the
// stack frame and the script's remaining uses.
struct Resume {
    uint32_t gpr[32], hi, lo, pc;
    std::vector<uint32_t> frame;
    std::vector<Rule> rules;
};

struct JobRun {
    std::vector<CallSeen> calls;
    std::vector<Resume> resumes;  // one per call
    uint32_t gpr[32];
    std::vector<uint32_t> frame;
};

std::vector<uint32_t> read_frame() {
    std::vector<uint32_t> f;
    for (uint32_t a = kSp - 0x40; a < kSp + 0x10; a += 4) f.push_back(psx_read_word(a));
    return f;
}

// The fake BIOS: answers calls at 0xA0 and 0xB0 from the script and notes what each saw.
struct FakeBios {
    std::vector<Rule> rules;
    JobRun *run = nullptr;
};
FakeBios s_bios;

Call kind(uint32_t vector, const CPUState &c) {
    if (vector == 0xB0) return c.gpr[R_A0] == kCompletion ? TestCompletion : c.gpr[R_A0] == kError ? TestError : TestSecondError;
    return c.gpr[R_T1] == 0x78 ? Seek : c.gpr[R_T1] == 0x7E ? Read : ReportError;
}

// Answers the call in v0 and leaves pc at the resume point (ra).
void answer(CPUState *cpu, uint32_t vector) {
    CallSeen seen{vector, {}};
    std::memcpy(seen.gpr, cpu->gpr, sizeof seen.gpr);
    s_bios.run->calls.push_back(seen);
    const Call k = kind(vector, *cpu);
    uint32_t v0 = k == ReportError ? 0 : 1;
    for (Rule &r : s_bios.rules)
        if (r.call == k && r.uses != 0) {
            v0 = r.v0;
            if (r.uses > 0) r.uses--;
            break;
        }
    cpu->gpr[R_V0] = v0;
    cpu->pc = cpu->gpr[R_RA];
    Resume at{{}, cpu->hi, cpu->lo, cpu->pc, read_frame(), s_bios.rules};
    std::memcpy(at.gpr, cpu->gpr, sizeof at.gpr);
    s_bios.run->resumes.push_back(at);
}

// The hook the dispatcher asks first: the interpreted ROM's calls reach the fake here.
int bios_hook(CPUState *cpu, uint32_t phys) {
    if (phys != 0xA0 && phys != 0xB0) return 0;
    answer(cpu, phys);
    return 1;
}

// The built-in back end's dispatch slots, so that the interpreted ROM's calls reach the dispatcher.
PsxBiosImage s_image{0, 0, 0, 0, 0, 524288, 1, 0, "", "READJOB", 0};
PsxBiosBackend s_backend{&s_image, OpenBIOS_psx_dispatch, OpenBIOS_psx_dispatch_call, nullptr, 0, nullptr, 0};

class BiosReadJobRom : public ::testing::Test {
protected:
    void SetUp() override {
        const std::vector<uint32_t> words = interp_assemble(kRomSource, kRomLink);
        ASSERT_FALSE(words.empty());
        rom_image.assign(PSX_BIOS_SIZE, 0);
        std::memcpy(rom_image.data() + (kRomLink & 0x7FFFF), words.data(), words.size() * 4);
    }
    void TearDown() override {
        psx_bios_set_hle_hook(nullptr);
        psx_machine_reset();
    }

    void boot(CPUState *ctx) {
        ASSERT_TRUE(psx_test_boot(ctx, rom_image.data()));
        ASSERT_EQ(psx_bios_activate(&s_backend), 1);
        psx_bios_set_hle_hook(bios_hook);
        psx_write_word(0x4BE0, kCompletion);
        psx_write_word(0x4BD4, kError);
        psx_write_word(0x4BD8, kSecondError);
    }

    // Runs the job to its return, on the host side (through its rows) or in the ROM.
    void finish(CPUState *ctx, bool host, JobRun *out) {
        if (!host) {
            dirty_ram_dispatch(ctx, ctx->pc, 0);
        } else {
            for (int guard = 0; guard < 100000 && ctx->pc != kRa; guard++) {
                if (ctx->pc == 0xA0 || ctx->pc == 0xB0) {
                    answer(ctx, ctx->pc);
                    continue;
                }
                const PsxBiosDispatchRow *row = nullptr;
                for (const PsxBiosDispatchRow &r : psx_bios_read_job_rows)
                    if (r.key == (ctx->pc & 0x1FFFFFFFu)) row = &r;
                if (!row) {
                    ADD_FAILURE() << "no row for " << std::hex << ctx->pc;
                    break;
                }
                row->fn(ctx);
            }
        }
        EXPECT_EQ(ctx->pc, kRa) << "the job returned";
        std::memcpy(out->gpr, ctx->gpr, sizeof out->gpr);
        out->frame = read_frame();
        psx_machine_reset();
    }

    JobRun run(const std::vector<Rule> &rules, bool host) {
        JobRun out{};
        CPUState ctx;
        boot(&ctx);
        s_bios = FakeBios{rules, &out};
        for (int n = 1; n < 32; n++) ctx.gpr[n] = 0x01010101u * (uint32_t)n;
        ctx.gpr[R_SP] = kSp;
        ctx.gpr[R_RA] = kRa;
        ctx.gpr[R_A0] = 2;
        ctx.gpr[R_A1] = 4350;
        ctx.gpr[R_A2] = kBuffer;
        ctx.pc = 0;
        if (host) OpenBIOS_func_1FC03A78(&ctx);
        else ctx.pc = kRomBase;
        finish(&ctx, host, &out);
        return out;
    }

    // Continues a job from the state after one of its calls, on the given side.
    JobRun resume(const Resume &at, bool host) {
        JobRun out{};
        CPUState ctx;
        boot(&ctx);
        s_bios = FakeBios{at.rules, &out};
        for (uint32_t i = 0; i < at.frame.size(); i++) psx_write_word(kSp - 0x40 + 4 * i, at.frame[i]);
        std::memcpy(ctx.gpr, at.gpr, sizeof ctx.gpr);
        ctx.hi = at.hi;
        ctx.lo = at.lo;
        ctx.pc = at.pc;
        finish(&ctx, host, &out);
        return out;
    }

    std::vector<uint8_t> rom_image;
};

void expect_same_end(const JobRun &a, const JobRun &b, size_t skip, const std::string &what) {
    ASSERT_EQ(a.calls.size() + skip, b.calls.size()) << what;
    for (size_t i = 0; i < a.calls.size(); i++) {
        const CallSeen &x = a.calls[i], &y = b.calls[i + skip];
        EXPECT_EQ(x.vector, y.vector) << what << ", call " << i + skip;
        for (int r = 0; r < 32; r++) EXPECT_EQ(x.gpr[r], y.gpr[r]) << what << ", call " << i + skip << ", r" << r;
    }
    EXPECT_EQ(std::memcmp(a.gpr, b.gpr, sizeof a.gpr), 0) << what;
    EXPECT_EQ(a.frame, b.frame) << what;
}

struct PathCase {
    const char *name;
    std::vector<Rule> rules;
    uint32_t want_v0;
};

class BiosReadJobRomPath : public BiosReadJobRom, public ::testing::WithParamInterface<PathCase> {};

TEST_P(BiosReadJobRomPath, HostAndRomAgreeAtEveryCallAndFromEveryResumePoint) {
    const PathCase &c = GetParam();
    const JobRun rom = run(c.rules, false);
    ASSERT_GE(rom.calls.size(), 3u);
    EXPECT_EQ(rom.gpr[R_V0], c.want_v0);
    EXPECT_EQ(rom.gpr[R_SP], kSp);
    const JobRun host = run(c.rules, true);
    expect_same_end(host, rom, 0, "host throughout");
    for (size_t k = 0; k < rom.calls.size(); k++) {
        const std::string at = "resumed at " + std::to_string(k) + " (pc " + std::to_string(rom.resumes[k].pc) + ")";
        expect_same_end(resume(rom.resumes[k], true), rom, k + 1, "ROM, then host " + at);
        expect_same_end(resume(host.resumes[k], false), rom, k + 1, "host, then ROM " + at);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BiosReadJobRomPath, ::testing::Values(
    PathCase{"success", {}, 2},
    PathCase{"seek_refused_then_accepted", {{Seek, 0, 3}}, 2},
    PathCase{"read_refused_then_accepted", {{Read, 0, 2}}, 2},
    PathCase{"waits_for_the_seek_and_the_read",
             {{TestCompletion, 0, 2}, {TestCompletion, 1, 1}, {TestCompletion, 0, 3}, {TestError, 0, -1},
              {TestSecondError, 0, -1}},
             2},
    PathCase{"error_event_while_seeking", {{TestCompletion, 0, -1}, {TestError, 1, -1}}, 0xFFFFFFFF},
    PathCase{"second_error_event_while_reading",
             {{TestCompletion, 1, 1}, {TestCompletion, 0, -1}, {TestError, 0, -1}, {TestSecondError, 1, -1}},
             0xFFFFFFFF},
    PathCase{"read_error_costs_a_seek_attempt",
             {{TestCompletion, 1, 1}, {TestCompletion, 0, 1}, {TestError, 1, 1}}, 2},
    PathCase{"read_errors_use_up_the_seek_attempts", {{TestCompletion, 1, 1}, {TestCompletion, 0, 1},
             {TestCompletion, 1, 1}, {TestCompletion, 0, 1}, {TestCompletion, 1, 1}, {TestCompletion, 0, 1},
             {TestCompletion, 1, 1}, {TestCompletion, 0, 1}, {TestCompletion, 1, 1}, {TestCompletion, 0, 1},
             {TestCompletion, 1, 1}, {TestCompletion, 0, 1}, {TestCompletion, 1, 1}, {TestCompletion, 0, 1},
             {TestCompletion, 1, 1}, {TestCompletion, 0, 1}, {TestCompletion, 1, 1}, {TestCompletion, 0, 1},
             {TestCompletion, 1, 1}, {TestCompletion, 0, 1}, {TestError, 1, -1}},
             0xFFFFFFFF}),
    [](const auto &i) { return std::string(i.param.name); });

// Rows without a step of their own (points inside a block) interpret the ROM from that pc: the
// state of a successful seek, entered two words into the block after it, reaches the same
// completion test either way.
TEST_F(BiosReadJobRom, InnerPointsResumeInTheRomAtTheirOwnPc) {
    const JobRun rom = run({}, false);
    ASSERT_GE(rom.resumes.size(), 2u);
    Resume inner = rom.resumes[0];
    ASSERT_EQ(inner.pc, 0xBFC03B78u);
    inner.pc = 0xBFC03B80u;  // past the result test
    const JobRun through_row = resume(inner, true);
    const JobRun interpreted = resume(inner, false);
    expect_same_end(through_row, interpreted, 0, "inner point");
    ASSERT_FALSE(through_row.calls.empty());
    EXPECT_EQ(through_row.calls[0].vector, 0xB0u);
    EXPECT_EQ(through_row.calls[0].gpr[R_S1], 0xB0u) << "the block ran from its third word";
}

}  // namespace
