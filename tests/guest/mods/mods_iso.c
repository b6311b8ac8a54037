/* Files of the disc in the drive, found through the ISO 9660 directories from the primary
   volume descriptor and read sector by sector (mods_iso.h). */
#include "mods_iso.h"

static u8 s_dir[2048] __attribute__((aligned(4)));

u32 mods_le32(const u8 *p) { return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24; }

static void skip_data(struct cd_answer *a) {
    do cd_wait(a);
    while (a->type == 1);
}

/* One sector into dst: 2048 user bytes, or with raw the 2340 bytes after the sync. */
int mods_read_sector(int lba, int raw, u8 *dst) {
    struct cd_answer a;
    u8 mode = raw ? 0x20 : 0x00;
    int ok;
    cd_command(0x0E, &mode, 1);
    cd_wait(&a);
    cd_setloc(lba);
    cd_command(0x06, 0, 0);
    cd_wait(&a);
    cd_wait(&a);
    ok = a.type == 1;
    if (ok) cd_read_dma(dst, raw ? 2340 : 2048);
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

/* The entry `name` of the directory at lba (size bytes): its extent and size. */
static int find(u32 lba, u32 size, const char *name, u32 *out_lba, u32 *out_size) {
    u32 s, at;
    for (s = 0; s < (size + 2047) / 2048; s++) {
        if (!mods_read_sector((int)(lba + s), 0, s_dir)) return 0;
        for (at = 0; at < 2048 && s_dir[at] >= 34; at += s_dir[at]) {
            if (same_name(s_dir + at, name)) {
                *out_lba = mods_le32(s_dir + at + 2);
                *out_size = mods_le32(s_dir + at + 10);
                return 1;
            }
        }
    }
    return 0;
}

int mods_find_path(const char *dir, const char *file, u32 *lba, u32 *size) {
    u32 root_lba, root_size, dir_lba, dir_size;
    if (!mods_read_sector(16, 0, s_dir)) return 0;
    root_lba = mods_le32(s_dir + 156 + 2);
    root_size = mods_le32(s_dir + 156 + 10);
    return find(root_lba, root_size, dir, &dir_lba, &dir_size) && find(dir_lba, dir_size, file, lba, size);
}
