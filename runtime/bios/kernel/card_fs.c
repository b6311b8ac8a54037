/* The "bu" device: files on a memory card ("bu00:" slot 1, "bu10:" slot 2) over the card's
   directory frames (sector 0 the "MC" header, sectors 1-15 one frame per block, each with an
   XOR checksum). Reads and writes go by whole 128-byte sectors; a file's size is fixed when it
   is created. A frame whose checksum is wrong is neither a file nor free space.
   The frames are kept per slot and read again when the card's FLAG says it is new (its
   changed flag is then cleared by the write test), after an error, and on _bu_init and
   _card_load; every call first asks the card for its FLAG. */
#include "kernel.h"

#define BLOCKS        15
#define BLOCK_SIZE    0x2000u
#define SECTOR_SIZE   0x80u
#define NAME_MAX      20
#define DIR_FRAMES    16

#define ST_FIRST      0x51u
#define ST_MIDDLE     0x52u
#define ST_LAST       0x53u
#define ST_FREE       0xA0u

struct card_dir {
    u8 frame[DIR_FRAMES][128];
};

static struct card_dir s_dir[2];
static s32 s_dir_valid[2];
static s32 s_auto_format;
static s32 s_find_mode;
static struct {
    s32 slot;
    u32 next;
    char pattern[NAME_MAX + 1];
} s_search;

static u32 get32(const u8 *p) { return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24; }
static void put32(u8 *p, u32 v) {
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
    p[2] = (u8)(v >> 16);
    p[3] = (u8)(v >> 24);
}
static u32 next_of(const u8 *f) { return (u32)f[8] | (u32)f[9] << 8; }

static u8 checksum(const u8 *f) {
    u8 x = 0;
    u32 i;
    for (i = 0; i < 127; i++) x ^= f[i];
    return x;
}
static s32 frame_ok(const u8 *f) { return checksum(f) == f[127]; }
static u32 state_of(const u8 *f) { return frame_ok(f) ? get32(f) : 0; }

static s32 slot_of(const struct fcb *f) { return f->port == 0x00 ? 0 : f->port == 0x10 ? 1 : -1; }

static s32 write_frame(s32 slot, u32 i) {
    u8 *f = s_dir[slot].frame[i];
    f[127] = checksum(f);
    if (card_sector_sync(slot, i, f, 1) == CARD_OK) return 1;
    s_dir_valid[slot] = 0;
    return 0;
}

static void blank_frame(u8 *f, u32 state) {
    memset(f, 0, 128);
    put32(f, state);
    f[8] = f[9] = 0xFF;
}

static s32 format_slot(s32 slot) {
    u8 frame[128];
    u32 i;
    memset(frame, 0, sizeof frame);
    frame[0] = 'M';
    frame[1] = 'C';
    memcpy(s_dir[slot].frame[0], frame, 128);
    if (!write_frame(slot, 0)) return 0;
    for (i = 1; i < DIR_FRAMES; i++) {
        blank_frame(s_dir[slot].frame[i], ST_FREE);
        if (!write_frame(slot, i)) return 0;
    }
    memset(frame, 0, sizeof frame);
    put32(frame, 0xFFFFFFFFu);
    frame[8] = frame[9] = 0xFF;
    frame[127] = checksum(frame);
    for (i = 16; i < 36; i++)
        if (card_sector_sync(slot, i, frame, 1) != CARD_OK) return 0;
    return card_sector_sync(slot, 63, s_dir[slot].frame[0], 1) == CARD_OK;
}

/* The header and directory frames of the card in slot, read afresh; the write test then
   tells the card that it has been seen. */
static s32 read_dir(s32 slot) {
    u32 i;
    u8 *h = s_dir[slot].frame[0];
    for (i = 0; i < DIR_FRAMES; i++)
        if (card_sector_sync(slot, i, s_dir[slot].frame[i], 0) != CARD_OK) return 0;
    if (h[0] == 'M' && h[1] == 'C' && frame_ok(h)) return card_sector_sync(slot, 63, h, 1) == CARD_OK;
    return s_auto_format && format_slot(slot);
}

/* The frames of the card in slot, read again when they may be stale. */
static s32 load_dir(s32 slot) {
    u32 flag;
    if (card_probe_sync(slot, &flag) != CARD_OK || (flag & 0x08)) s_dir_valid[slot] = 0;
    if (!s_dir_valid[slot]) s_dir_valid[slot] = read_dir(slot);
    return s_dir_valid[slot];
}

static s32 fail(struct fcb *f, u32 error) {
    file_set_error(f, error);
    return -1;
}

/* The same for the calls that answer 1 or 0. */
static s32 refuse(struct fcb *f, u32 error) {
    file_set_error(f, error);
    return 0;
}

static const char *file_name(const char *path) {
    const char *p = path_after_device(path);
    while (*p == '\\' || *p == '/') p++;
    return p;
}

/* The first frame of a file whose name matches pattern, in the given state; 0 when none. */
static u32 find(s32 slot, const char *pattern, u32 state, u32 from) {
    u32 i;
    for (i = from; i < DIR_FRAMES; i++) {
        const u8 *fr = s_dir[slot].frame[i];
        if (state_of(fr) == state && name_match(pattern, (const char *)fr + 10, NAME_MAX)) return i;
    }
    return 0;
}

/* The block (directory frame) holding byte pos of the file that starts at first. */
static u32 block_at(s32 slot, u32 first, u32 pos) {
    u32 b = first, n;
    for (n = pos / BLOCK_SIZE; n > 0; n--) {
        const u32 next = next_of(s_dir[slot].frame[b]);
        if (next >= BLOCKS) return 0;
        b = next + 1;
        if (state_of(s_dir[slot].frame[b]) != ST_MIDDLE && state_of(s_dir[slot].frame[b]) != ST_LAST) return 0;
    }
    return b;
}

static s32 name_fits(const char *name) { return *name && strlen(name) <= NAME_MAX; }

static s32 create(s32 slot, const char *name, u32 blocks) {
    u32 free_frames[BLOCKS], n = 0, i;
    for (i = 1; i < DIR_FRAMES && n < blocks; i++) {
        const u32 st = state_of(s_dir[slot].frame[i]);
        if (st >= ST_FREE && st <= ST_FREE + 3) free_frames[n++] = i;
    }
    if (n < blocks) return E_NOSPC;
    for (i = 0; i < blocks; i++) {
        u8 *f = s_dir[slot].frame[free_frames[i]];
        blank_frame(f, blocks == 1 || i == 0 ? ST_FIRST : i + 1 == blocks ? ST_LAST : ST_MIDDLE);
        if (i + 1 < blocks) {
            f[8] = (u8)(free_frames[i + 1] - 1);
            f[9] = 0;
        }
        if (i == 0) {
            put32(f + 4, blocks * BLOCK_SIZE);
            memcpy(f + 10, name, strlen(name));
        }
    }
    for (i = 0; i < blocks; i++)
        if (!write_frame(slot, free_frames[i])) return E_IO;
    return 0;
}

static s32 bu_open(struct fcb *f, const char *path, u32 mode) {
    const s32 slot = slot_of(f);
    const char *name = file_name(path);
    u32 first;
    if (slot < 0) return fail(f, E_BADPORT);
    if (!name_fits(name)) return fail(f, E_INVAL);
    if (!load_dir(slot)) return fail(f, E_IO);
    first = find(slot, name, ST_FIRST, 1);
    if (mode & O_CREAT) {
        u32 blocks = mode >> 16;
        s32 e;
        if (first) return fail(f, E_EXIST);
        if (blocks == 0) blocks = 1;
        if (blocks > BLOCKS) return fail(f, E_NOSPC);
        if ((e = create(slot, name, blocks)) != 0) return fail(f, (u32)e);
        first = find(slot, name, ST_FIRST, 1);
    }
    if (!first) return fail(f, E_NOENT);
    f->lba = first;
    f->size = get32(s_dir[slot].frame[first] + 4);
    f->pos = 0;
    return 0;
}

/* len bytes at the file position, sector by sector; async callers get their events at once. */
static s32 transfer(struct fcb *f, u8 *buf, s32 len, s32 write) {
    const s32 slot = slot_of(f);
    u32 done;
    s32 r = CARD_OK;
    if (slot < 0) return fail(f, E_BADPORT);
    if (len < 0 || (len & (SECTOR_SIZE - 1)) || (f->pos & (SECTOR_SIZE - 1)) || f->pos >= f->size)
        return fail(f, E_INVAL);
    if ((u32)len > f->size - f->pos) len = (s32)(f->size - f->pos);
    for (done = 0; done < (u32)len && r == CARD_OK; done += SECTOR_SIZE) {
        const u32 pos = f->pos + done, block = block_at(slot, f->lba, pos);
        if (!block) {
            r = CARD_BAD;
            break;
        }
        r = card_sector_sync(slot, block * 64 + (pos % BLOCK_SIZE) / SECTOR_SIZE, buf + done, write);
    }
    if (r != CARD_OK) s_dir_valid[slot] = 0;
    if (f->status & O_NOWAIT) {
        if (r == CARD_OK) deliver_event(f->index, EVS_IOE);
        deliver_event(EVC_CARD, r == CARD_OK ? EVS_IOE : EVS_ERROR);
    }
    if (r != CARD_OK) return fail(f, E_IO);
    f->pos += (u32)len;
    return len;
}

static s32 bu_read(struct fcb *f, void *dst, s32 len) { return transfer(f, dst, len, 0); }
static s32 bu_write(struct fcb *f, const void *src, s32 len) { return transfer(f, (u8 *)src, len, 1); }
static s32 bu_close(struct fcb *f) {
    (void)f;
    return 0;
}

/* Moves every frame of the chain that starts at first from the states from..from+2 to the
   same places of to (a deleted or a live file); nothing is written unless the whole chain is
   intact. */
static s32 restate_chain(s32 slot, u32 first, u32 from, u32 to) {
    u32 chain[BLOCKS], n = 0, b = first, i;
    for (;;) {
        const u8 *fr = s_dir[slot].frame[b];
        const u32 st = state_of(fr), next = next_of(fr);
        if (st < from || st > from + 2 || n == BLOCKS) return 0;
        chain[n++] = b;
        if (next >= BLOCKS) break;
        b = next + 1;
    }
    for (i = 0; i < n; i++) {
        u8 *fr = s_dir[slot].frame[chain[i]];
        put32(fr, get32(fr) - from + to);
        if (!write_frame(slot, chain[i])) return 0;
    }
    return 1;
}

static s32 change_state(struct fcb *f, const char *path, u32 from, u32 to) {
    const s32 slot = slot_of(f);
    u32 first;
    if (slot < 0) return refuse(f, E_BADPORT);
    if (!load_dir(slot)) return refuse(f, E_IO);
    first = find(slot, file_name(path), from, 1);
    if (!first) return refuse(f, E_NOENT);
    if (to == ST_FIRST && find(slot, (const char *)s_dir[slot].frame[first] + 10, ST_FIRST, 1))
        return refuse(f, E_EXIST);
    return restate_chain(slot, first, from, to) ? 1 : refuse(f, E_IO);
}

static s32 bu_erase(struct fcb *f, const char *path) { return change_state(f, path, ST_FIRST, ST_FREE + 1); }
static s32 bu_undelete(struct fcb *f, const char *path) { return change_state(f, path, ST_FREE + 1, ST_FIRST); }

static struct dirent *report(s32 slot, u32 i, struct dirent *d) {
    const u8 *fr = s_dir[slot].frame[i];
    memset(d, 0, sizeof *d);
    memcpy(d->name, fr + 10, NAME_MAX);
    d->attr = get32(fr) & 0xF0;
    d->size = get32(fr + 4);
    d->first_sector = i * 64;
    s_search.next = i + 1;
    return d;
}

static struct dirent *bu_nextfile(struct fcb *f, struct dirent *d) {
    u32 i;
    (void)f;
    if (s_search.slot < 0) return NULL;
    i = find(s_search.slot, s_search.pattern, s_find_mode ? ST_FREE + 1 : ST_FIRST, s_search.next);
    return i ? report(s_search.slot, i, d) : NULL;
}

static struct dirent *bu_firstfile(struct fcb *f, const char *path, struct dirent *d) {
    const s32 slot = slot_of(f);
    const char *pattern = file_name(path);
    s_search.slot = -1;
    if (slot < 0 || strlen(pattern) > NAME_MAX || !load_dir(slot)) return NULL;
    s_search.slot = slot;
    s_search.next = 1;
    strcpy(s_search.pattern, *pattern ? pattern : "*");
    return bu_nextfile(f, d);
}

static s32 bu_format(struct fcb *f) {
    const s32 slot = slot_of(f);
    if (slot < 0) return refuse(f, E_BADPORT);
    s_dir_valid[slot] = format_slot(slot);
    return s_dir_valid[slot] ? 1 : refuse(f, E_IO);
}

static s32 bu_rename(struct fcb *f1, const char *path1, struct fcb *f2, const char *path2) {
    const s32 slot = slot_of(f1);
    const char *to = file_name(path2);
    u32 first;
    u8 *fr;
    if (slot < 0 || f2->port != f1->port) return refuse(f1, E_XDEV);
    if (!name_fits(to)) return refuse(f1, E_INVAL);
    if (!load_dir(slot)) return refuse(f1, E_IO);
    first = find(slot, file_name(path1), ST_FIRST, 1);
    if (!first) return refuse(f1, E_NOENT);
    if (find(slot, to, ST_FIRST, 1)) return refuse(f1, E_EXIST);
    fr = s_dir[slot].frame[first];
    memset(fr + 10, 0, NAME_MAX + 1);
    memcpy(fr + 10, to, strlen(to));
    return write_frame(slot, first) ? 1 : refuse(f1, E_IO);
}

struct dcb g_bu_device = {
    (u32) "bu", 0x14, SECTOR_SIZE, (u32) "MEMORY CARD", 0, bu_open, 0, bu_close, 0, bu_read, bu_write,
    bu_erase, bu_undelete, bu_firstfile, bu_nextfile, bu_format, 0, bu_rename, 0, 0,
};

/* The directory block of slot was written behind the file layer's back. */
void card_fs_forget(s32 slot) { s_dir_valid[slot] = 0; }

void card_fs_init(void) {
    s_dir_valid[0] = s_dir_valid[1] = 0;
    s_auto_format = 0;
    s_find_mode = 0;
    s_search.slot = -1;
}

s32 bu_init(void) {
    card_fs_init();
    return 1;
}

/* Reads the directory now and tells the outcome by a card event. */
s32 card_load(s32 port) {
    const s32 slot = port == 0x00 ? 0 : port == 0x10 ? 1 : -1;
    s32 ok;
    if (slot >= 0) s_dir_valid[slot] = 0;
    ok = slot >= 0 && load_dir(slot);
    deliver_event(EVC_CARD, ok ? EVS_IOE : EVS_ERROR);
    return ok;
}

s32 card_auto(s32 flag) {
    s_auto_format = flag != 0;
    return 1;
}

void set_card_find_mode(s32 mode) { s_find_mode = mode != 0; }
s32 get_card_find_mode(void) { return s_find_mode; }
