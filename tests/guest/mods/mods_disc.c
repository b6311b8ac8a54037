/* Reads files of the disc in the drive as the mods present it: walks the ISO 9660 directories
   from the primary volume descriptor, reads a patched file and a replaced one through the drive,
   and reads the extra data track that appended extents make, raw and cooked. Prints what it saw
   and leaves it in the result block (mods_disc.h). */
#include "mods_iso.h"
#include "mods_disc.h"

static u8 s_sector[2352] __attribute__((aligned(4)));
static int from_bcd(u8 v) { return (v >> 4) * 10 + (v & 15); }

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

    kit_result_push((u32)mods_find_path("DATA", "A.BIN", &lba, &size));
    mods_read_sector((int)lba, 0, s_sector);
    kit_result_push((u32)s_sector[3] | (u32)s_sector[5] << 8 | (u32)s_sector[6] << 16 | (u32)s_sector[7] << 24);
    say("mods_disc: A.BIN bytes 3,5,6,7 ", KIT_RESULT->values[MODS_DISC_R_A_BYTES]);

    lba = size = 0;
    mods_find_path("DATA", "C.TXT", &lba, &size);
    kit_result_push(lba);
    kit_result_push(size);
    for (done = 0; size && size <= 8192 && done < size;) {
        u32 n = size - done < 2048 ? size - done : 2048;
        if (!mods_read_sector((int)(lba + done / 2048), 0, s_sector)) break;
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
    mods_read_sector((int)lba, 1, s_sector);
    kit_result_push(mods_le32(s_sector));
    say("mods_disc: extra track header ", mods_le32(s_sector));
    mods_read_sector((int)lba, 0, s_sector);
    kit_result_push(mods_le32(s_sector));
    say("mods_disc: extra track word ", mods_le32(s_sector));

    kit_result_end(1);
    kit_puts("mods_disc done\n");
    return 0;
}
