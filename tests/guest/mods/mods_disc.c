/* Reads files of the disc in the drive as the mods present it: walks the ISO 9660 directories
   from the primary volume descriptor, reads a patched file and a replaced one through the drive,
   and reads the extra data track that appended extents make, raw and cooked. Prints what it saw
   and leaves it in the result block (mods_disc.h). */
#include "../cdrom/cdrom_guest.h"
#include "mods_disc.h"

static u8 s_sector[2352] __attribute__((aligned(4)));
static u8 s_dir[2048] __attribute__((aligned(4)));

static u32 le32(const u8 *p) { return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24; }
static int from_bcd(u8 v) { return (v >> 4) * 10 + (v & 15); }

static void skip_data(struct cd_answer *a) {
    do cd_wait(a);
    while (a->type == 1);
}

/* One sector into dst: 2048 user bytes, or with raw the 2340 bytes after the sync. */
static int read_sector(int lba, int raw, u8 *dst) {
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
        if (!read_sector((int)(lba + s), 0, s_dir)) return 0;
        for (at = 0; at < 2048 && s_dir[at] >= 34; at += s_dir[at]) {
            if (same_name(s_dir + at, name)) {
                *out_lba = le32(s_dir + at + 2);
                *out_size = le32(s_dir + at + 10);
                return 1;
            }
        }
    }
    return 0;
}

static int find_path(const char *dir, const char *file, u32 *lba, u32 *size) {
    u32 root_lba, root_size, dir_lba, dir_size;
    if (!read_sector(16, 0, s_dir)) return 0;
    root_lba = le32(s_dir + 156 + 2);
    root_size = le32(s_dir + 156 + 10);
    return find(root_lba, root_size, dir, &dir_lba, &dir_size) && find(dir_lba, dir_size, file, lba, size);
}

static void say(const char *label, u32 v) {
    kit_puts(label);
    kit_put_hex(v);
    kit_puts("\n");
}

int main(void) {
    struct cd_answer a;
    u32 lba = 0, size = 0, h = 5381, i, done;
    int tracks;

    kit_result_begin();
    cd_init_registers();
    cd_command(0x0A, 0, 0);
    cd_wait(&a);
    cd_wait(&a);

    kit_result_push((u32)find_path("DATA", "A.BIN", &lba, &size));
    read_sector((int)lba, 0, s_sector);
    kit_result_push((u32)s_sector[3] | (u32)s_sector[5] << 8 | (u32)s_sector[6] << 16 | (u32)s_sector[7] << 24);
    say("mods_disc: A.BIN bytes 3,5,6,7 ", KIT_RESULT->values[MODS_DISC_R_A_BYTES]);

    lba = size = 0;
    find_path("DATA", "C.TXT", &lba, &size);
    kit_result_push(lba);
    kit_result_push(size);
    for (done = 0; size && size <= 8192 && done < size;) {
        u32 n = size - done < 2048 ? size - done : 2048;
        if (!read_sector((int)(lba + done / 2048), 0, s_sector)) break;
        for (i = 0; i < n; i++) h = h * 33 + s_sector[i];
        done += n;
    }
    kit_result_push(h);
    say("mods_disc: C.TXT at ", lba);
    say("mods_disc: C.TXT djb2 ", h);

    cd_command(0x13, 0, 0);   /* GetTN */
    cd_wait(&a);
    tracks = from_bcd(a.bytes[2]);
    kit_result_push((u32)tracks);
    {
        u8 t = cd_bcd(tracks);
        cd_command(0x14, &t, 1);   /* GetTD of the last track: its start */
        cd_wait(&a);
        lba = (u32)(from_bcd(a.bytes[1]) * 4500 + from_bcd(a.bytes[2]) * 75) - 150;
    }
    kit_result_push(lba);
    read_sector((int)lba, 1, s_sector);
    kit_result_push(le32(s_sector));
    say("mods_disc: extra track header ", le32(s_sector));
    read_sector((int)lba, 0, s_sector);
    kit_result_push(le32(s_sector));
    say("mods_disc: extra track word ", le32(s_sector));

    kit_result_end(1);
    kit_puts("mods_disc done\n");
    return 0;
}
