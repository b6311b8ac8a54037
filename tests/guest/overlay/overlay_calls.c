/* Overlay calls: copies the guest overlay from its data to 0x800A0000 and calls into it, an
 * exact entry, a nested call, a jump into the middle of a function and a function that writes
 * into its own code while it runs; patches one byte and calls again, restores it and calls
 * again; then copies a second, different overlay over the first and calls it. Every answer goes
 * to the result block and the TTY. */
#include "kit.h"

#define OV_BASE 0x800A0000u
#define OV_CHECKSUM 0x800A0000u
#define OV_COPY 0x800A0028u
#define OV_CALLER 0x800A0050u
#define OV_LEAF0 0x800A0074u
#define OV_LEAVES 6

extern const u32 ov_blob[], ov_blob_end[];
u32 ov_mid(const u32 *words, u32 count, u32 sum);

typedef u32 (*fn_sum)(const u32 *words, u32 count);
typedef void (*fn_copy)(volatile u32 *to, const u32 *from, u32 count);
typedef u32 (*fn_leaf)(void);

static u32 words[8] = {1, 20, 300, 4000, 50000, 600000, 7000000, 80000000};
static u32 copied[8];
static u32 own[2];

static void put(const char *name, u32 value) {
    kit_result_push(value);
    kit_puts(name);
    kit_putchar('=');
    kit_put_hex(value);
    kit_putchar('\n');
}

static void copy_overlay(u32 leaf_bias) {
    volatile u32 *to = (volatile u32 *)OV_BASE;
    const u32 n = (u32)(ov_blob_end - ov_blob);
    for (u32 i = 0; i < n; i++) to[i] = ov_blob[i];
    /* The second overlay: every leaf answers leaf_bias more (its addiu immediate). */
    for (u32 i = 0; leaf_bias && i < OV_LEAVES; i++) to[(OV_LEAF0 - OV_BASE) / 4 + 2 * i + 1] += leaf_bias;
}

static u32 leaf(int i) { return ((fn_leaf)(OV_LEAF0 + 8u * (u32)i))(); }

int main(void) {
    kit_result_begin();
    copy_overlay(0);
    put("checksum", ((fn_sum)OV_CHECKSUM)(words, 8));
    put("caller", ((fn_sum)OV_CALLER)(words, 5));
    put("mid", ov_mid(words + 2, 6, 21));
    ((fn_copy)OV_COPY)(copied, words, 8);
    put("copied", copied[7] + copied[0]);
    /* The copy writes its own first two words (the same bytes) while it runs. */
    own[0] = ((volatile u32 *)OV_COPY)[0];
    own[1] = ((volatile u32 *)OV_COPY)[1];
    ((fn_copy)OV_COPY)((volatile u32 *)OV_COPY, own, 2);
    put("selfmod", ((volatile u32 *)OV_COPY)[0]);
    ((fn_copy)OV_COPY)(copied, words + 4, 2);
    put("after_selfmod", copied[0] + copied[1]);
    put("leaf0", leaf(0));
    volatile u8 *imm = (volatile u8 *)(OV_LEAF0 + 4);
    *imm = 0x2A;
    put("patched", leaf(0));
    *imm = 10;
    put("restored", leaf(0));
    copy_overlay(100);
    u32 sum = 0;
    for (int i = 0; i < OV_LEAVES; i++) sum += leaf(i);
    put("second", sum);
    put("second_checksum", ((fn_sum)OV_CHECKSUM)(words, 4));
    kit_result_end(1);
    return 0;
}
