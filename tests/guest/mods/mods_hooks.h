/* The mods_hooks guest program, its plug-in module (tests/mods/plugins) and its test agree on
   these: the fixed addresses of the functions the module hooks, the marks the hooks answer to,
   and the slots of the result block. Plain #defines for C, assembly and C++. */
#ifndef MODS_HOOKS_H
#define MODS_HOOKS_H

/* The test game's tg_probe (its text lies first, at 0x80010000) and its load's word. */
#define MODS_PROBE           0x80010148
#define MODS_PROBE_LOAD      0x8C820008
/* mods_hooks_run.S's functions, at fixed places right after the test game's text. */
#define MODS_FILTERED        0x80010600   /* skipped by the filter when a0 is 1 */
#define MODS_INSN_SITE       0x80010620   /* addiu $v0, $zero, 7: the instruction hook's word */
#define MODS_INSN_WORD       0x24020007
#define MODS_INSN_REWRITE    0x24020008   /* what the program stores over it */
/* The module's host function at a synthetic guest address: v0 = tg_probe's entries counted. */
#define MODS_GUEST_FUNCTION  0x8F000000
/* a1 at tg_probe's entry: its entry hook finishes the function; its load is moved one word on. */
#define MODS_FINISH_MARK     0x5C1F
#define MODS_MOVE_MARK       0x4D4D
/* v0 before a call whose body must not run. */
#define MODS_UNTOUCHED       0x777
/* The instruction hook adds 1 to this register ($t9). */
#define MODS_INSN_COUNTER    25
/* The selectors the module's activation chooses: group 3 gets its second value, group 5 its
   fourth (it has three). */
#define MODS_IMM_GROUP_SELECTED 3
#define MODS_IMM_GROUP_BEYOND   5

/* The result block: */
#define MODS_R_PROBE          0   /* tg_probe: block word 2 + 1 */
#define MODS_R_KSEG1          1   /* the same through 0xA0010148 */
#define MODS_R_FINISHED       2   /* finished by its entry hook: MODS_UNTOUCHED */
#define MODS_R_MOVED          3   /* its load moved to block word 3: that word + 1 */
#define MODS_R_ENTRIES        4   /* the guest function's answer: tg_probe's entries */
#define MODS_R_FILTERED       5   /* mods_filtered(1) skipped: MODS_UNTOUCHED */
#define MODS_R_FILTERED_MARK  6   /* its store not made: 0 */
#define MODS_R_UNFILTERED     7   /* mods_filtered(0) ran: 0xBAD */
#define MODS_R_INSN_HOOKS     8   /* $t9 after the site ran, was rewritten and ran again */
#define MODS_R_INSN_REWRITTEN 9   /* v0 of the rewritten site */
#define MODS_R_IMM_SELECTED   10  /* addiu 10 under selector 2 of values 20, 30, 40 */
#define MODS_R_IMM_BEYOND     11  /* addiu 10 under selector 4 of the same three */
#define MODS_R_CLAMP_HIGH     12  /* 0x7FFFFFFF through the clamp to 100 */
#define MODS_R_CLAMP_LOW      13  /* -5 through it */
#define MODS_RESULTS          14

#endif
