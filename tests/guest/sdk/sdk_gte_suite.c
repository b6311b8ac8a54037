/* A GTE suite of the kind public test suites are: for each case every register is cleared, the
   case's registers written in order by MTC2 and CTC2, its command run as a COP2 word, and the
   registers it checks read back by MFC2 and CFC2 against the documented results (see
   sdk_gte_cases.h). One line for each register that differs, then the count that passed. */
#include "sdk.h"
#include "sdk_gte_cases.h"

#define N32(m) m(0) m(1) m(2) m(3) m(4) m(5) m(6) m(7) m(8) m(9) m(10) m(11) m(12) m(13) m(14) m(15) \
    m(16) m(17) m(18) m(19) m(20) m(21) m(22) m(23) m(24) m(25) m(26) m(27) m(28) m(29) m(30) m(31)

#define WRITE_DATA(n) static void wd##n(u32 v) { __asm__ volatile("mtc2 %0, $" #n "\n nop\n nop" : : "r"(v)); }
#define WRITE_CTRL(n) static void wc##n(u32 v) { __asm__ volatile("ctc2 %0, $" #n "\n nop\n nop" : : "r"(v)); }
#define READ_DATA(n) static u32 rd##n(void) { u32 v; __asm__ volatile("mfc2 %0, $" #n "\n nop" : "=r"(v)); return v; }
#define READ_CTRL(n) static u32 rc##n(void) { u32 v; __asm__ volatile("cfc2 %0, $" #n "\n nop" : "=r"(v)); return v; }
N32(WRITE_DATA)
N32(WRITE_CTRL)
N32(READ_DATA)
N32(READ_CTRL)
#define NAME_WD(n) wd##n,
#define NAME_WC(n) wc##n,
#define NAME_RD(n) rd##n,
#define NAME_RC(n) rc##n,
static void (*const s_write[64])(u32) = {N32(NAME_WD) N32(NAME_WC)};
static u32 (*const s_read[64])(void) = {N32(NAME_RD) N32(NAME_RC)};

/* The command word runs from RAM: a COP2 word, then a return. */
static u32 s_command_code[4] __attribute__((aligned(4)));

static void run_command(u32 word) {
    s_command_code[0] = word;
    s_command_code[1] = 0x03E00008;   /* jr $ra */
    s_command_code[2] = 0;
    FlushCache();
    ((void (*)(void))s_command_code)();
}

static int run_case(const struct sdk_gte_case *c) {
    int r, ok = 1;
    const struct sdk_gte_reg *w;
    for (r = 0; r < 64; r++) s_write[r](0);
    for (w = c->in; w->reg != 255; w++) s_write[w->reg](w->value);
    if (c->command) run_command(c->command);
    for (w = c->want; w->reg != 255; w++) {
        const u32 got = s_read[w->reg]();
        if (got != w->value) {
            printf("gte %s: register %d is %08x, want %08x\n", c->name, w->reg, got, w->value);
            ok = 0;
        }
    }
    return ok;
}

int main(void) {
    u32 sr;
    int i, passed = 0;
    __asm__ volatile("mfc0 %0, $12\n nop" : "=r"(sr));
    __asm__ volatile("mtc0 %0, $12\n nop\n nop" : : "r"(sr | 0x40000000));   /* COP2 usable */
    for (i = 0; i < SDK_GTE_CASES; i++) passed += run_case(&sdk_gte_cases[i]);
    printf("gte %d of %d passed\n", passed, SDK_GTE_CASES);
    exit_b0(passed == SDK_GTE_CASES ? 0 : 1);
}
