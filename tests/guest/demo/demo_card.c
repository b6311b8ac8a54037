/* The start counter, kept as a save file on the memory card in slot 1 ("bu00:") through the
   kernel's file calls: a title frame and a 16 x 16 icon as card managers expect, then a frame
   with the count. */
#include "demo.h"
#include "../kernel/kcalls.h"

#define SAVE "bu00:BAZKRN-99001DEMO"
#define FRAME 128
#define MAGIC 0x4D444B5A /* "ZKDM" */
#define O_READ 1
#define O_WRITE 2
#define O_CREATE_ONE_BLOCK (0x200 | O_WRITE | 1 << 16)

static u8 s_file[3 * FRAME];

static void put32(u8 *p, u32 v) {
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
    p[2] = (u8)(v >> 16);
    p[3] = (u8)(v >> 24);
}
static u32 get32(const u8 *p) { return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24; }

/* The title in full-width Shift-JIS, as the console's own manager shows it. */
static void put_title(u8 *p, const char *s) {
    for (; *s; s++, p += 2) {
        u32 code = 0x8140;              /* space */
        if (*s >= 'A' && *s <= 'Z') code = 0x8260 + (u32)(*s - 'A');
        else if (*s >= '0' && *s <= '9') code = 0x824F + (u32)(*s - '0');
        p[0] = (u8)(code >> 8);
        p[1] = (u8)code;
    }
}

static void build_file(u32 count) {
    u8 *head = s_file, *icon = s_file + FRAME, *data = s_file + 2 * FRAME;
    u16 palette[16] = {0};
    int x, y, i;
    memset(s_file, 0, sizeof s_file);
    head[0] = 'S';
    head[1] = 'C';
    head[2] = 0x11;                     /* one icon frame */
    head[3] = 1;                        /* one block */
    put_title(head + 4, "PSXZORVEK DEMO");
    palette[1] = (u16)(2 | 4 << 5 | 14 << 10);
    palette[2] = (u16)(28 | 28 << 5 | 31 << 10);
    for (i = 0; i < 16; i++) {
        head[0x60 + 2 * i] = (u8)palette[i];
        head[0x61 + 2 * i] = (u8)(palette[i] >> 8);
    }
    /* A light diamond on deep blue, two texels a byte. */
    for (y = 0; y < 16; y++)
        for (x = 0; x < 16; x++) {
            const int d = (x < 8 ? 7 - x : x - 8) + (y < 8 ? 7 - y : y - 8);
            icon[y * 8 + x / 2] |= (u8)((d < 7 ? 2 : 1) << (x & 1 ? 4 : 0));
        }
    put32(data, MAGIC);
    put32(data + 4, count);
    put32(data + 8, ~count);
}

/* The count the card holds, 0 for none (no file, or not one of ours). */
static u32 stored_count(int *exists) {
    const u8 *data = s_file + 2 * FRAME;
    int fd = open(SAVE, O_READ), n;
    *exists = fd >= 0;
    if (fd < 0) return 0;
    n = read(fd, s_file, sizeof s_file);
    close(fd);
    if (n != (int)sizeof s_file || get32(data) != MAGIC || get32(data + 8) != ~get32(data + 4)) return 0;
    return get32(data + 4);
}

u32 card_count_start(void) {
    int exists, fd, n;
    u32 count;
    InitCARD(1);
    StartCARD();
    _bu_init();
    count = stored_count(&exists) + 1;
    build_file(count);
    fd = open(SAVE, exists ? O_WRITE : O_CREATE_ONE_BLOCK);
    if (fd < 0) return 0;
    n = write(fd, s_file, sizeof s_file);
    close(fd);
    return n == (int)sizeof s_file ? count : 0;
}
