/* Memory cards, sector level: one 128-byte sector read or written over SIO0 with its checksum
   and end byte, and the requests (_card_read, _card_write, _card_info, the write test) that
   the VBlank driver runs one per frame, each ending in a status and an event of class
   F0000011h: 4 done, 100h no card, 2000h a new card (info), 8000h an error. */
#include "kernel.h"

#define CARD_SECTORS 1024
#define WRITE_TEST_SECTOR 0x3F

enum { REQ_NONE, REQ_READ, REQ_WRITE, REQ_INFO };

/* _card_status values. */
#define ST_READY      0x01
#define ST_BUSY_READ  0x02
#define ST_BUSY_WRITE 0x04
#define ST_BUSY_INFO  0x08
#define ST_TIMEOUT    0x11
#define ST_ERROR      0x21

struct request {
    u32 kind, sector;
    u8 *buf;
};

static struct request s_req[2];
static u8 s_status[2];
static u32 s_next_slot;
static u8 s_header_frame[128];

static s32 slot_of(s32 port) { return port == 0x00 ? 0 : port == 0x10 ? 1 : -1; }

void cards_init(void) {
    memset(s_req, 0, sizeof s_req);
    s_status[0] = s_status[1] = ST_READY;
    memset(s_header_frame, 0, sizeof s_header_frame);
    s_header_frame[0] = 'M';
    s_header_frame[1] = 'C';
    s_header_frame[127] = 'M' ^ 'C';
}

static s32 exchange_all(const u32 *bytes, u32 n, u32 *last) {
    u32 i;
    for (i = 0; i < n; i++)
        if (!sio_exchange(bytes[i], last, 1)) return 0;
    return 1;
}

/* The card's answer to the address and command: FLAG in *flag; 0 when no card answered. */
static s32 command(s32 slot, u32 cmd, u32 sector, u32 *flag) {
    u32 rx;
    sio_select(slot);
    if (!sio_exchange(0x81, &rx, 1)) return 0;
    if (!sio_exchange(cmd, flag, 1)) return 0;
    if (!sio_exchange(0, &rx, 1) || rx != 0x5A) return 0;
    if (!sio_exchange(0, &rx, 1) || rx != 0x5D) return 0;
    return sio_exchange(sector >> 8, &rx, 1) && sio_exchange(sector & 0xFF, &rx, 1);
}

static s32 read_sector(s32 slot, u32 sector, u8 *buf) {
    u8 data[128];
    u32 rx, msb, lsb, chk = (sector >> 8) ^ (sector & 0xFF), flag, i;
    static const u32 ack[2] = {0, 0};
    if (!command(slot, 'R', sector, &flag)) return CARD_TIMEOUT;
    if (!exchange_all(ack, 2, &rx) || !sio_exchange(0, &msb, 1) || !sio_exchange(0, &lsb, 1)) return CARD_BAD;
    if (msb == 0xFF && lsb == 0xFF) return CARD_BAD_SECTOR;
    for (i = 0; i < 128; i++) {
        if (!sio_exchange(0, &rx, 1)) return CARD_BAD;
        data[i] = (u8)rx;
        chk ^= rx;
    }
    if (!sio_exchange(0, &rx, 1) || rx != (chk & 0xFF)) return CARD_BAD;
    sio_exchange(0, &rx, 0);
    if (rx == 0xFF) return CARD_BAD_SECTOR;
    if (rx != 'G') return CARD_BAD;
    memcpy(buf, data, 128);
    return CARD_OK;
}

static s32 write_sector(s32 slot, u32 sector, const u8 *buf) {
    u32 rx, chk = (sector >> 8) ^ (sector & 0xFF), flag, i;
    if (!command(slot, 'W', sector, &flag)) return CARD_TIMEOUT;
    for (i = 0; i < 128; i++) {
        if (!sio_exchange(buf[i], &rx, 1)) return CARD_BAD;
        chk ^= buf[i];
    }
    if (!sio_exchange(chk & 0xFF, &rx, 1)) return CARD_BAD;
    if (!sio_exchange(0, &rx, 1) || !sio_exchange(0, &rx, 1)) return CARD_BAD;
    sio_exchange(0, &rx, 0);
    return rx == 'G' ? CARD_OK : rx == 0xFF ? CARD_BAD_SECTOR : CARD_BAD;
}

/* One sector now, with interrupts held so that the VBlank driver does not share the port. */
s32 card_sector_sync(s32 slot, u32 sector, u8 *buf, s32 write) {
    u32 sr;
    s32 r;
    if (slot < 0 || slot > 1 || sector >= CARD_SECTORS) return CARD_BAD_SECTOR;
    sr = irq_disable();
    r = write ? write_sector(slot, sector, buf) : read_sector(slot, sector, buf);
    sio_deselect();
    irq_restore(sr);
    return r;
}

/* The card's FLAG in *flag, the command cut short: CARD_OK or CARD_TIMEOUT (no card). */
s32 card_probe_sync(s32 slot, u32 *flag) {
    u32 sr;
    s32 ok;
    if (slot < 0 || slot > 1) return CARD_TIMEOUT;
    sr = irq_disable();
    ok = command(slot, 'R', 0, flag);
    sio_deselect();
    irq_restore(sr);
    return ok ? CARD_OK : CARD_TIMEOUT;
}

static s32 queue(s32 port, u32 kind, u32 sector, u8 *buf, u8 busy) {
    const s32 slot = slot_of(port);
    u32 sr;
    s32 ok = 0;
    if (slot < 0 || sector >= CARD_SECTORS) return 0;
    sr = irq_disable();
    if (s_req[slot].kind == REQ_NONE) {
        s_req[slot].kind = kind;
        s_req[slot].sector = sector;
        s_req[slot].buf = buf;
        s_status[slot] = busy;
        ok = 1;
    }
    irq_restore(sr);
    return ok;
}

s32 card_read(s32 port, s32 sector, u8 *dst) {
    return user_area(dst, 128) && queue(port, REQ_READ, (u32)sector, dst, ST_BUSY_READ);
}
s32 card_write(s32 port, s32 sector, const u8 *src) {
    return ram_range(src, 128) && queue(port, REQ_WRITE, (u32)sector, (u8 *)src, ST_BUSY_WRITE);
}
s32 card_info(s32 port) { return queue(port, REQ_INFO, 0, NULL, ST_BUSY_INFO); }

/* Clears the card's changed flag: a write of the header frame to the write-test sector. */
s32 card_write_test(s32 port) { return queue(port, REQ_WRITE, WRITE_TEST_SECTOR, s_header_frame, ST_BUSY_WRITE); }

s32 card_status(s32 slot) { return slot == 0 || slot == 1 ? s_status[slot] : 0; }

s32 card_wait(s32 slot) {
    if (slot != 0 && slot != 1) return 0;
    while (s_status[slot] == ST_BUSY_READ || s_status[slot] == ST_BUSY_WRITE || s_status[slot] == ST_BUSY_INFO) {
    }
    return s_status[slot];
}

static void finish(s32 slot, s32 result, u32 ok_spec) {
    s_req[slot].kind = REQ_NONE;
    s_status[slot] = result == CARD_OK ? ST_READY : result == CARD_TIMEOUT ? ST_TIMEOUT : ST_ERROR;
    deliver_event(EVC_CARD_HW, result == CARD_OK ? ok_spec : result == CARD_TIMEOUT ? EVS_TIMEOUT : EVS_ERROR);
}

static void run(s32 slot) {
    struct request *r = &s_req[slot];
    u32 flag = 0;
    s32 ok;
    switch (r->kind) {
    case REQ_READ: finish(slot, read_sector(slot, r->sector, r->buf), EVS_IOE); break;
    case REQ_WRITE:
        if (r->sector < 64) card_fs_forget(slot);
        finish(slot, write_sector(slot, r->sector, r->buf), EVS_IOE);
        break;
    case REQ_INFO:
        ok = command(slot, 'R', 0, &flag);
        finish(slot, ok ? CARD_OK : CARD_TIMEOUT, (flag & 0x08) ? EVS_NEW : EVS_IOE);
        break;
    default: break;
    }
    sio_deselect();
}

/* The VBlank driver's share: one request, the slots taking turns. */
void cards_vblank(void) {
    u32 k;
    for (k = 0; k < 2; k++) {
        const s32 slot = (s32)((s_next_slot + k) & 1);
        if (s_req[slot].kind == REQ_NONE) continue;
        s_next_slot = (u32)slot + 1;
        run(slot);
        return;
    }
}

s32 init_card(s32 pad_enable) {
    cards_init();
    pads_enable(pad_enable);
    return 1;
}

s32 start_card(void) { return (s32)pad_card_start(1); }
s32 stop_card(void) { return (s32)pad_card_stop(1); }
