#include "psx_bios_read_job.h"

#include <utility>

#include "psx_clock.h"
#include "psx_dirty_dispatch.h"
#include "psx_irq.h"
#include "psx_translated_helpers.h"
#include "psx_traps.h"

OpenBiosReadJobStats g_psx_openbios_read_jobs;

namespace {

enum : uint32_t {
    kEntry = 0x1FC03A78u,
    kMaxLba = 0x7FFFFF69u,
    kRetries = 99999,
    kSeekAttempts = 10,
    kCompletionEvent = 0x4BE0,
    kErrorEvent = 0x4BD4,
    kSecondErrorEvent = 0x4BD8,
    kKseg1 = 0xA0000000u,
    kWaitCycles = 32,
    kMaxSkip = 16384,
};

uint32_t *regs(CPUState *ctx) { return ctx->gpr; }
uint32_t &sreg(CPUState *ctx, int n) { return ctx->gpr[R_S0 + n]; }

void bios_call(CPUState *ctx, uint32_t vector, uint32_t fn, uint32_t resume) {
    ctx->gpr[R_T1] = fn;
    ctx->gpr[R_RA] = kKseg1 | resume;
    ctx->pc = vector;
}

void seek(CPUState *ctx) {
    ctx->gpr[R_A0] = ctx->gpr[R_SP] + 0x10;
    bios_call(ctx, 0xA0, 0x78, 0x1FC03B78u);
}

void read(CPUState *ctx) {
    ctx->gpr[R_A0] = sreg(ctx, 0);
    ctx->gpr[R_A1] = ctx->read_word(ctx->gpr[R_SP] + 0x48);
    ctx->gpr[R_A2] = 0x80;
    bios_call(ctx, 0xA0, 0x7E, 0x1FC03BC4u);
}

void test_event(CPUState *ctx, uint32_t handle_at, uint32_t resume) {
    ctx->gpr[R_A0] = ctx->read_word(handle_at);
    bios_call(ctx, 0xB0, 0x0B, resume);
}

void report_error(CPUState *ctx, uint32_t code, uint32_t resume) {
    ctx->gpr[R_A0] = 0x44;
    ctx->gpr[R_A1] = code;
    bios_call(ctx, 0xA0, 0xA1, resume);
}

void finish(CPUState *ctx, bool ok) {
    OpenBiosReadJobStats &st = g_psx_openbios_read_jobs;
    st.finished++;
    if (!ok || sreg(ctx, 0) == 0xFFFFFFFFu) st.failed++;
    ctx->gpr[R_V0] = ok ? sreg(ctx, 0) : 0xFFFFFFFFu;
    const uint32_t sp = ctx->gpr[R_SP];
    ctx->gpr[R_RA] = ctx->read_word(sp + 0x3C);
    for (int n = 0; n < 8; n++) sreg(ctx, n) = ctx->read_word(sp + 0x1C + 4 * n);
    ctx->gpr[R_SP] = sp + 0x40;
    ctx->pc = ctx->gpr[R_RA];
}

// The kernel's B0 vector, its event-test entry and its dispatcher are the stock ones.
bool stock_event_test(CPUState *ctx) {
    static const uint32_t kDispatcher[8] = {0x3C080000, 0x250849CC, 0x00095080, 0x01485020,
                                            0x8D4A0000, 0x240800B0, 0x01400008, 0x00000000};
    if (ctx->read_word(0xB0) != 0x24082AA0u || ctx->read_word(0xB4) != 0x01000008u || ctx->read_word(0xB8) != 0)
        return false;
    if ((ctx->read_word(0x49F8) & 0x1FFFFFFFu) != 0x1FC0574Cu) return false;
    for (uint32_t k = 0; k < 8; k++)
        if (ctx->read_word(0x2AA0 + 4 * k) != kDispatcher[k]) return false;
    return true;
}

void wait(CPUState *ctx, uint32_t resume_pc) {
    ctx->pc = resume_pc;
    if (!psx_interrupt_delivery_needed(ctx)) {
        uint32_t skip = kWaitCycles;
        if (stock_event_test(ctx)) {
            skip = psx_idle_cycles_to_next_observable_event();
            skip = skip < 1 ? 1 : skip > kMaxSkip ? kMaxSkip : skip;
            g_psx_openbios_read_jobs.wait_skips++;
            g_psx_openbios_read_jobs.skipped_cycles += skip;
        }
        psx_advance_cycles(skip);
    }
    psx_check_interrupts_at(ctx, resume_pc);
}

// No translated copy of the routine exists here: the ROM routine is interpreted from the same
// point, never through the table row that led here (code the interpreter cannot run is an
// unknown dispatch).
void hand_over(CPUState *ctx, uint32_t at) {
    const uint32_t start = kKseg1 | (at ? at : kEntry);
    ctx->pc = 0;
    if (!dirty_ram_dispatch(ctx, start, 0)) psx_unknown_dispatch(ctx, start, start & 0x1FFFFFFFu);
}

uint8_t bcd(uint32_t v) { return (uint8_t)((v / 10) * 16 + v % 10); }

void enter(CPUState *ctx) {
    uint32_t *r = regs(ctx);
    g_psx_openbios_read_jobs.started++;
    const uint32_t sp = r[R_SP];
    ctx->write_word(sp - 4, r[R_RA]);
    for (int n = 0; n < 8; n++) ctx->write_word(sp - 0x24 + 4 * n, sreg(ctx, n));
    ctx->write_word(sp + 8, r[R_A2]);
    const uint32_t p = r[R_A1] + 150;
    const uint32_t minute = p / 4500, second = (p - minute * 4500) / 75, frame = p % 75;
    ctx->write_byte(sp - 0x30, bcd(minute));
    ctx->write_byte(sp - 0x2F, bcd(second));
    ctx->write_byte(sp - 0x2E, bcd(frame));
    sreg(ctx, 0) = r[R_A0];
    r[R_SP] = sp - 0x40;
    sreg(ctx, 4) = 0x10000;
    sreg(ctx, 2) = kSeekAttempts;
    sreg(ctx, 3) = 0xA0;
    sreg(ctx, 1) = kRetries;
    seek(ctx);
}

}  // namespace

extern "C" void OpenBIOS_func_1FC03A78(CPUState *ctx) {
    psx_cpu_charge(32);
    const uint32_t at = ctx->pc & 0x1FFFFFFFu;
    const uint32_t result = ctx->gpr[R_V0];
    uint32_t &s1 = sreg(ctx, 1), &s2 = sreg(ctx, 2);
    switch (at) {
    case 0:
    case kEntry:
        if (ctx->gpr[R_A1] > kMaxLba) return hand_over(ctx, at);
        return enter(ctx);
    case 0x1FC03B68u:
        s1 = kRetries;
        return seek(ctx);
    case 0x1FC03B70u:
        return seek(ctx);
    case 0x1FC03B78u:
        if (result != 0) {
            s1 = 0xB0;
            sreg(ctx, 5) = 0;
            sreg(ctx, 6) = 0;
            return test_event(ctx, kCompletionEvent, 0x1FC03B9Cu);
        }
        if (--s1 != 0) return seek(ctx);
        return report_error(ctx, 0x0B, 0x1FC03C38u);
    case 0x1FC03B90u:
        return test_event(ctx, kCompletionEvent, 0x1FC03B9Cu);
    case 0x1FC03B9Cu:
        if (result != 0) {
            s1 = kRetries;
            sreg(ctx, 6) = 0xA0;
            return read(ctx);
        }
        return test_event(ctx, kErrorEvent, 0x1FC03C78u);
    case 0x1FC03C78u:
        if (result != 0) return report_error(ctx, 0x0C, 0x1FC03C90u);
        return wait(ctx, 0xBFC03B90u);
    case 0x1FC03BB4u:
        return read(ctx);
    case 0x1FC03BC4u:
        if (result != 0) {
            s1 = 0xB0;
            sreg(ctx, 6) = 0;
            sreg(ctx, 7) = 0;
            return test_event(ctx, kCompletionEvent, 0x1FC03BE8u);
        }
        if (--s1 != 0) return read(ctx);
        return report_error(ctx, 0x0C, 0x1FC03CB0u);
    case 0x1FC03BDCu:
        return test_event(ctx, kCompletionEvent, 0x1FC03BE8u);
    case 0x1FC03BE8u:
        if (result != 0) return finish(ctx, true);
        return test_event(ctx, kErrorEvent, 0x1FC03BFCu);
    case 0x1FC03BFCu:
        if (result != 0) {
            s2--;
            return report_error(ctx, 0x16, 0x1FC03CD0u);
        }
        return test_event(ctx, kSecondErrorEvent, 0x1FC03C10u);
    case 0x1FC03C10u:
        if (result != 0) return report_error(ctx, 0x17, 0x1FC03C90u);
        return wait(ctx, 0xBFC03BDCu);
    case 0x1FC03CD0u:
        if (s2 != 0) {
            s1 = kRetries;
            return seek(ctx);
        }
        return report_error(ctx, 0x0C, 0x1FC03CE4u);
    case 0x1FC03C38u:
    case 0x1FC03C90u:
    case 0x1FC03CB0u:
    case 0x1FC03CE4u:
        return finish(ctx, false);
    default:
        return hand_over(ctx, at);
    }
}

namespace {

// The entry, then one resume entry for every later word of the routine up to its last resume
// point: the translation's resume points are all among them, and a point without a step of
// its own hands over to the ROM routine at that pc.
template <size_t... I>
constexpr std::array<PsxBiosDispatchRow, PSX_BIOS_READ_JOB_ROWS> read_job_rows(std::index_sequence<I...>) {
    return {{{kEntry, OpenBIOS_func_1FC03A78},
             {kEntry + 4 * (uint32_t)(I + 1), psx_bios_read_job_resume<kKseg1 | (kEntry + 4 * (uint32_t)(I + 1))>}...}};
}

}  // namespace

const std::array<PsxBiosDispatchRow, PSX_BIOS_READ_JOB_ROWS> psx_bios_read_job_rows =
    read_job_rows(std::make_index_sequence<PSX_BIOS_READ_JOB_ROWS - 1>());
