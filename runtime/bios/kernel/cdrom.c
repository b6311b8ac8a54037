/* CD-ROM: a polled driver of the drive (its interrupt held masked while the kernel talks to
   it, so a program's own handlers never see the kernel's traffic), ISO 9660 lookup from the
   root or the current directory, the "cdrom:" device (open, read, lseek through the file
   layer, close, cd) and CdInit, CdGetLbn, CdReadSector and CdGetStatus. */
#include "kernel.h"

#define CD_INDEX IO8(0x1F801800)
#define CD_REG1  IO8(0x1F801801)
#define CD_REG2  IO8(0x1F801802)
#define CD_REG3  IO8(0x1F801803)
#define DMA3_MADR IO32(0x1F8010B0)
#define DMA3_BCR  IO32(0x1F8010B4)
#define DMA3_CHCR IO32(0x1F8010B8)

#define SECTOR          2048u
#define CD_POLLS        4000000u
#define DIR_SECTOR_MAX  64u
#define NO_SECTOR       0xFFFFFFFFu

#define CMD_GETSTAT 0x01
#define CMD_SETLOC  0x02
#define CMD_READN   0x06
#define CMD_PAUSE   0x09
#define CMD_INIT    0x0A
#define CMD_SETMODE 0x0E

static u8 s_sector[SECTOR] __attribute__((aligned(4)));
static u32 s_cached;            /* the LBA in s_sector */
static s32 s_ready;             /* a disc with an ISO 9660 volume was found */
static u32 s_root, s_root_size, s_cwd, s_cwd_size;
static u32 s_saved_mask;

static u32 le32(const u8 *p) { return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24; }
static u8 bcd(u32 v) { return (u8)((v / 10) << 4 | (v % 10)); }

/* The drive's interrupt is masked for the length of a command sequence. */
static void hold(void) {
    s_saved_mask = I_MASK;
    I_MASK = s_saved_mask & ~IRQ_CDROM;
}

static void release(void) {
    CD_INDEX = 1;
    CD_REG3 = 0x1F;
    I_STAT = ~IRQ_CDROM;
    I_MASK = s_saved_mask;
}

/* Waits for the drive's next interrupt and acknowledges it: its type (0 when none came) and
   the first byte of its answer. */
static s32 wait_irq(u8 *first) {
    u32 n;
    s32 type = 0;
    CD_INDEX = 1;
    for (n = 0; n < CD_POLLS && !type; n++) type = CD_REG3 & 7;
    *first = (CD_INDEX & 0x20) ? CD_REG1 : 0;
    while (CD_INDEX & 0x20) (void)CD_REG1;
    CD_REG3 = 0x1F;
    I_STAT = ~IRQ_CDROM;
    return type;
}

static s32 command(u8 cmd, const u8 *params, s32 n, u8 *first) {
    s32 i;
    CD_INDEX = 0;
    for (i = 0; i < n; i++) CD_REG2 = params[i];
    CD_REG1 = cmd;
    return wait_irq(first);
}

/* The second answer of a command, past data interrupts of sectors still arriving. */
static s32 second(void) {
    u8 b;
    s32 t;
    do t = wait_irq(&b);
    while (t == 1);
    return t;
}

static void pause(void) {
    u8 b;
    if (command(CMD_PAUSE, 0, 0, &b) == 3) second();
}

/* count sectors from lba into dst (word aligned, whole sectors) by DMA; 1 when all came. */
static s32 read_sectors(u32 lba, u32 count, u8 *dst) {
    u8 msf[3], b;
    const u32 abs = lba + 150;
    u32 k;
    msf[0] = bcd(abs / 4500);
    msf[1] = bcd(abs / 75 % 60);
    msf[2] = bcd(abs % 75);
    if (command(CMD_SETLOC, msf, 3, &b) != 3 || command(CMD_READN, 0, 0, &b) != 3) return 0;
    for (k = 0; k < count; k++) {
        if (wait_irq(&b) != 1) {
            pause();
            return 0;
        }
        CD_INDEX = 0;
        CD_REG3 = 0x80;
        DMA3_MADR = (u32)dst & 0x00FFFFFF;
        DMA3_BCR = 0x00010200u;
        DMA3_CHCR = 0x11000000u;
        while (DMA3_CHCR & 0x01000000u) {
        }
        dst += SECTOR;
    }
    pause();
    return 1;
}

static s32 read_held(u32 lba, u32 count, u8 *dst) {
    s32 ok;
    hold();
    ok = read_sectors(lba, count, dst);
    release();
    return ok;
}

/* One sector into the kernel's buffer (kept while the same sector is asked for again). */
static const u8 *sector(u32 lba) {
    if (s_cached == lba) return s_sector;
    s_cached = NO_SECTOR;
    if (!read_held(lba, 1, s_sector)) return NULL;
    s_cached = lba;
    return s_sector;
}

void cdrom_init(void) {
    s_cached = NO_SECTOR;
    s_ready = 0;
}

/* Spins the drive up and finds the volume: 1 with a disc holding ISO 9660, 0 without a disc,
   -1 for a disc without one. */
s32 cd_init(void) {
    static const u8 mode[1] = {0x80};
    const u8 *pvd;
    u8 b;
    s32 ok;
    cdrom_init();
    DMA_DPCR |= 0x8000;
    hold();
    CD_INDEX = 1;
    CD_REG2 = 0x1F;
    CD_REG3 = 0x5F;
    ok = command(CMD_INIT, 0, 0, &b) == 3;
    if (ok) second();   /* Init answers twice, with a disc or without */
    ok = ok && !(b & 0x10);
    if (ok) command(CMD_SETMODE, mode, 1, &b);
    release();
    if (!ok) return 0;
    pvd = sector(16);
    if (!pvd || pvd[0] != 1 || memcmp(pvd + 1, "CD001", 5) != 0) return -1;
    s_root = s_cwd = le32(pvd + 156 + 2);
    s_root_size = s_cwd_size = le32(pvd + 156 + 10);
    s_ready = 1;
    return 1;
}

/* ISO names: either case, and the ";version" of a record is ignored. */
static s32 same_name(const u8 *rec, u32 n, const char *name, u32 len) {
    u32 i;
    for (i = 0; i < n && rec[i] != ';'; i++) {
    }
    if (i != len) return 0;
    for (i = 0; i < len; i++)
        if (toupper(rec[i]) != toupper((u8)name[i])) return 0;
    return 1;
}

static s32 dir_find(u32 extent, u32 size, const char *name, u32 len, u32 *out_extent, u32 *out_size) {
    u32 s, off;
    for (s = 0; s * SECTOR < size && s < DIR_SECTOR_MAX; s++) {
        const u8 *sec = sector(extent + s);
        if (!sec) return 0;
        for (off = 0; off + 33 < SECTOR;) {
            const u8 *r = sec + off;
            const u32 n = r[32];
            if (r[0] == 0 || off + r[0] > SECTOR || 33 + n > r[0]) break;
            if (same_name(r + 33, n, name, len)) {
                *out_extent = le32(r + 2);
                *out_size = le32(r + 10);
                return 1;
            }
            off += r[0];
        }
    }
    return 0;
}

/* A path after "cdrom:": from the root when it starts with a separator, else from the
   current directory; components split by '\' or '/', a ";1" version allowed at the end. */
static s32 cd_find(const char *path, u32 *lba, u32 *size) {
    u32 e = s_cwd, sz = s_cwd_size, at = 0, len;
    if (!s_ready && cd_init() != 1) return 0;
    if (path[0] == '\\' || path[0] == '/') {
        e = s_root;
        sz = s_root_size;
    }
    len = strlen(path);
    while (at < len && path[at] != ';') {
        u32 end = at;
        while (end < len && path[end] != '\\' && path[end] != '/' && path[end] != ';') end++;
        if (end > at && !dir_find(e, sz, path + at, end - at, &e, &sz)) return 0;
        at = path[end] == ';' ? len : end + 1;
    }
    *lba = e;
    *size = sz;
    return 1;
}

/* _96_remove: the drive is polled, so no interrupt handler is there to take away; the volume
   is forgotten, and the next access spins the drive up again. */
void cd_remove(void) { cdrom_init(); }

s32 cd_get_lbn(const char *name) {
    u32 lba, size;
    return cd_find(path_after_device(name), &lba, &size) ? (s32)lba : -1;
}

s32 cd_read_sector(s32 count, s32 lba, void *dst) {
    if (count <= 0 || lba < 0 || !dma_area(dst, (u32)count * SECTOR)) return -1;
    s_cached = NO_SECTOR;
    return read_held((u32)lba, (u32)count, dst) ? count : -1;
}

s32 cd_get_status(void) {
    u8 b;
    s32 t;
    hold();
    t = command(CMD_GETSTAT, 0, 0, &b);
    release();
    return t == 3 ? b : -1;
}

static s32 cdrom_open(struct fcb *f, const char *path, u32 mode) {
    (void)mode;
    if (!cd_find(path_after_device(path), &f->lba, &f->size)) {
        file_set_error(f, E_NOENT);
        return -1;
    }
    f->pos = 0;
    return 0;
}

/* From the file position: whole aligned sectors by DMA straight to dst, the rest through
   the kernel's sector buffer. */
static s32 cdrom_read(struct fcb *f, void *dst, s32 len) {
    u8 *out = dst;
    u32 left, done = 0;
    if (f->pos >= f->size) return 0;
    left = f->size - f->pos;
    if ((u32)len < left) left = (u32)len;
    while (done < left) {
        const u32 pos = f->pos + done, lba = f->lba + pos / SECTOR, at = pos % SECTOR;
        u32 n = SECTOR - at;
        if (n > left - done) n = left - done;
        const u32 whole = (left - done) / SECTOR;
        if (at == 0 && n == SECTOR && dma_area(out + done, whole * SECTOR)) {
            if (!read_held(lba, whole, out + done)) break;
            done += whole * SECTOR;
            continue;
        }
        {
            const u8 *sec = sector(lba);
            if (!sec) break;
            memcpy(out + done, sec + at, n);
        }
        done += n;
    }
    f->pos += done;
    if (done < left) {
        file_set_error(f, E_IO);
        return -1;
    }
    return (s32)done;
}

static s32 cdrom_write(struct fcb *f, const void *src, s32 len) {
    (void)f;
    (void)src;
    (void)len;
    return 0;
}

static s32 cdrom_close(struct fcb *f) {
    (void)f;
    return 0;
}

static s32 cdrom_cd(struct fcb *f, const char *path) {
    u32 e, sz;
    if (!cd_find(path_after_device(path), &e, &sz)) {
        file_set_error(f, E_NOENT);
        return 0;
    }
    s_cwd = e;
    s_cwd_size = sz;
    return 1;
}

struct dcb g_cdrom_device = {
    (u32) "cdrom", 0x14, SECTOR, (u32) "CD-ROM", 0, cdrom_open, 0, cdrom_close, 0, cdrom_read, cdrom_write,
    0, 0, 0, 0, 0, cdrom_cd, 0, 0, 0,
};
