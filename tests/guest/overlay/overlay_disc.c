/* Overlay disc: reads OVA.BIN and then OVB.BIN from the disc's root folder, each through the
 * CD-ROM DMA to 0x800A0000, and calls the checksum at its start after each load. Both answers
 * go to the result block and the TTY.
 * With OV_REPLAY_FRAMES it plays instead: for that many frames it reads OVA.BIN again every
 * OV_REPLAY_EVERY frames and calls the overlay's checksum and caller every frame, then prints
 * their running sums. What it changes lives in one record far from its code, so that the pages
 * of code it runs hold the same bytes from frame to frame. */
#include "../cdrom/cdrom_guest.h"

#define OV_BASE 0x800A0000u

typedef u32 (*fn_sum)(const u32 *words, u32 count);

/* Far from the program, so that a folder read never lands on a page of code that ran. */
#define s_dir ((u8 *)0x80180000u)
static u32 words[8] = {1, 20, 300, 4000, 50000, 600000, 7000000, 80000000};

static u32 le32(const u8 *p) { return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24; }

static void skip_data(struct cd_answer *a) {
    do cd_wait(a);
    while (a->type == 1);
}

/* One 2048-byte sector through the DMA into dst. */
static int read_sector(int lba, u8 *dst) {
    struct cd_answer a;
    u8 mode = 0x00;
    int ok;
    cd_command(0x0E, &mode, 1);
    cd_wait(&a);
    cd_setloc(lba);
    cd_command(0x06, 0, 0);
    cd_wait(&a);
    cd_wait(&a);
    ok = a.type == 1;
    if (ok) cd_read_dma(dst, 2048);
    cd_command(0x09, 0, 0);
    skip_data(&a);
    skip_data(&a);
    return ok;
}

static int same_name(const u8 *rec, const char *name) {
    int n = rec[32], i;
    for (i = 0; i < n && rec[33 + i] != ';'; i++)
        if (!name[i] || rec[33 + i] != (u8)name[i]) return 0;
    return name[i] == 0;
}

/* The first sector of the root folder's entry name, 0 when missing. */
static u32 find_root(const char *name) {
    u32 lba, size, s, at;
    if (!read_sector(16, s_dir)) return 0;
    lba = le32(s_dir + 156 + 2);
    size = le32(s_dir + 156 + 10);
    for (s = 0; s < (size + 2047) / 2048; s++) {
        if (!read_sector((int)(lba + s), s_dir)) return 0;
        for (at = 0; at < 2048 && s_dir[at] >= 34; at += s_dir[at])
            if (same_name(s_dir + at, name)) return le32(s_dir + at + 2);
    }
    return 0;
}

#ifndef OV_REPLAY_FRAMES
static void load_and_run(const char *label, const char *name) {
    u32 lba = find_root(name), sum = 0;
    if (lba && read_sector((int)lba, (u8 *)OV_BASE)) sum = ((fn_sum)OV_BASE)(words, 8);
    kit_result_push(sum);
    kit_puts(label);
    kit_putchar('=');
    kit_put_hex(sum);
    kit_putchar('\n');
}
#endif

#ifdef OV_REPLAY_FRAMES
#define OV_CALLER 0x800A0050u
struct replay {
    u32 loads, failed, checksum_sum, caller_sum;
};
#define s_replay ((volatile struct replay *)0x80170000u)

static void wait_vblank(void) {
    while (!(I_STAT & 1)) {
    }
    I_STAT = ~1u;
}

static void replay(void) {
    u32 frame, lba = find_root("OVA.BIN");
    s_replay->loads = s_replay->failed = s_replay->checksum_sum = s_replay->caller_sum = 0;
    for (frame = 0; frame < OV_REPLAY_FRAMES; frame++) {
        if (frame % OV_REPLAY_EVERY == 0) {
            if (lba && read_sector((int)lba, (u8 *)OV_BASE)) s_replay->loads++;
            else s_replay->failed++;
            if (frame == 0) kit_puts("replay: first load\n");
        }
        if (s_replay->loads) {
            s_replay->checksum_sum += ((fn_sum)OV_BASE)(words, 8);
            s_replay->caller_sum += ((fn_sum)OV_CALLER)(words, 5);
        }
        wait_vblank();
    }
    kit_puts("replay: loads=");
    kit_put_hex(s_replay->loads);
    kit_puts(" failed=");
    kit_put_hex(s_replay->failed);
    kit_puts(" checksum=");
    kit_put_hex(s_replay->checksum_sum);
    kit_puts(" caller=");
    kit_put_hex(s_replay->caller_sum);
    kit_putchar('\n');
}
#endif

int main(void) {
    struct cd_answer a;
    kit_result_begin();
    cd_init_registers();
    cd_command(0x0A, 0, 0);
    cd_wait(&a);
    cd_wait(&a);
#ifdef OV_REPLAY_FRAMES
    replay();
#else
    load_and_run("first", "OVA.BIN");
    load_and_run("second", "OVB.BIN");
#endif
    return 0;
}
