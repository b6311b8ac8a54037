/* Pads: the SIO0 byte exchange that pads and memory cards share, and the VBlank driver
   (priority 2) that reads both pads into the buffers InitPAD names and then runs one memory
   card request. InitPAD/StartPAD/StopPAD, the old PAD_init/PAD_dr pair and ChangeClearPAD. */
#include "kernel.h"

#define SIO_DATA IO8(0x1F801040)
#define SIO_STAT IO16(0x1F801044)
#define SIO_MODE IO16(0x1F801048)
#define SIO_CTRL IO16(0x1F80104A)
#define SIO_BAUD IO16(0x1F80104E)

#define STAT_RX_READY 0x0002u
#define STAT_IRQ      0x0200u
#define CTRL_SELECT   0x1003u   /* TX enable, /JOY out, ACK interrupt */
#define CTRL_ACK      0x0010u
#define CTRL_RESET    0x0040u
#define CTRL_PORT2    0x2000u

#define SIO_WAIT      3000      /* status polls: a byte and its ACK take far fewer */
#define PAD_BUF_SIZE  0x22
#define PAD_DATA_MAX  (PAD_BUF_SIZE - 2)

static u16 s_ctrl;
static u8 *s_buf[2];
static s32 s_size[2];
static s32 s_pad_enabled;
static s32 s_clear_pad;
static u32 s_started;           /* bit 0 pads, bit 1 cards */
static struct handler_info s_handler;
static u8 s_old_buf[2][PAD_BUF_SIZE];
static u32 *s_button_dest;

void sio_select(s32 port) {
    s_ctrl = (u16)(CTRL_SELECT | (port ? CTRL_PORT2 : 0));
    SIO_CTRL = s_ctrl;
}

void sio_deselect(void) { SIO_CTRL = 0; }

/* One byte out and its answer in; with want_ack, 1 only when the device acknowledged it. */
s32 sio_exchange(u32 byte, u32 *rx, s32 want_ack) {
    u32 n;
    s32 acked;
    SIO_DATA = (u8)byte;
    for (n = 0; n < SIO_WAIT && !(SIO_STAT & STAT_RX_READY); n++) {
    }
    *rx = SIO_DATA;
    if (!want_ack) return 1;
    for (n = 0; n < SIO_WAIT && !(SIO_STAT & STAT_IRQ); n++) {
    }
    acked = (SIO_STAT & STAT_IRQ) != 0;
    I_STAT = ~IRQ_SIO0;
    SIO_CTRL = (u16)(s_ctrl | CTRL_ACK);
    return acked;
}

void pads_init(void) {
    SIO_CTRL = CTRL_RESET;
    SIO_MODE = 0x000D;
    SIO_BAUD = 0x0088;
    SIO_CTRL = 0;
    s_buf[0] = s_buf[1] = NULL;
    s_size[0] = s_size[1] = 0;
    s_pad_enabled = 0;
    s_clear_pad = 1;
    s_started = 0;
    s_button_dest = NULL;
}

/* A poll of the pad on one port into its buffer: status 0, the ID and its data, or status
   FFh with the rest kept when nothing answered. */
static void poll_pad(s32 port) {
    u8 data[PAD_BUF_SIZE];
    u8 *buf = s_buf[port];
    u32 rx, id = 0, i, n;
    s32 ok, limit = s_size[port];
    if (!buf || limit <= 0) return;
    sio_select(port);
    ok = sio_exchange(0x01, &rx, 1);
    if (ok) ok = sio_exchange(0x42, &id, 1);
    n = (id & 0x0F) ? (id & 0x0F) * 2 : PAD_DATA_MAX;
    if (ok) ok = sio_exchange(0x00, &rx, 1) && rx == 0x5A;
    for (i = 0; ok && i < n && i < PAD_DATA_MAX; i++) {
        ok = sio_exchange(0x00, &rx, i + 1 < n);
        data[2 + i] = (u8)rx;
    }
    sio_deselect();
    if (!ok) {
        buf[0] = 0xFF;
        return;
    }
    data[0] = 0;
    data[1] = (u8)id;
    if (limit > PAD_BUF_SIZE) limit = PAD_BUF_SIZE;
    if ((u32)limit > n + 2) limit = (s32)(n + 2);
    memcpy(buf, data, (u32)limit);
}

static u32 pad_card_irq(void) {
    if (!(I_STAT & I_MASK & IRQ_VBLANK)) return 0;
    if ((s_started & 1) && s_pad_enabled) {
        poll_pad(0);
        poll_pad(1);
        if (s_button_dest) pad_read_old();
    }
    if (s_started & 2) cards_vblank();
    if (s_clear_pad) {
        I_STAT = ~IRQ_VBLANK;
        return_from_exception();
    }
    return 0;
}

/* Pads (card 0) or cards (card 1) join the VBlank driver. */
u32 pad_card_start(u32 card) {
    if (!s_started) {
        s_handler.func1 = (u32)pad_card_irq;
        s_handler.func2 = 0;
        sys_enq_int_rp(2, &s_handler);
    }
    s_started |= 1u << card;
    I_MASK |= IRQ_VBLANK;
    return 1;
}

u32 pad_card_stop(u32 card) {
    s_started &= ~(1u << card);
    if (!s_started) sys_deq_int_rp(2, &s_handler);
    return 1;
}

/* A buffer of the program's (user memory only) or the kernel's own. */
static s32 take_buffer(s32 port, u8 *buf, s32 size, s32 users) {
    if (size < 0 || (users ? !user_area(buf, (u32)size) : !ram_range(buf, (u32)size))) size = 0;
    s_buf[port] = size ? buf : NULL;
    s_size[port] = size;
    if (size) memset(buf, 0, (u32)size);
    return size != 0;
}

s32 init_pad(u8 *buf1, s32 size1, u8 *buf2, s32 size2) {
    take_buffer(0, buf1, size1, 1);
    take_buffer(1, buf2, size2, 1);
    s_pad_enabled = 1;
    return 1;
}

s32 start_pad(void) { return (s32)pad_card_start(0); }

/* The driver serves cards too: stopping the pads stops both. */
s32 stop_pad(void) {
    pad_card_stop(1);
    return (s32)pad_card_stop(0);
}

void pads_enable(s32 flag) { s_pad_enabled = flag != 0; }

s32 change_clear_pad(s32 flag) {
    const s32 old = s_clear_pad;
    s_clear_pad = flag != 0;
    return old;
}

/* The old interface: the kernel's own buffers, and the two button words at button_dest
   after every poll. */
s32 pad_init_old(u32 type, u32 *button_dest, u32 unused1, u32 unused2) {
    (void)unused1;
    (void)unused2;
    if (type != 0x20000000u && type != 0x20000001u) return 0;
    memset(s_old_buf, 0xFF, sizeof s_old_buf);
    take_buffer(0, s_old_buf[0], PAD_BUF_SIZE, 0);
    take_buffer(1, s_old_buf[1], PAD_BUF_SIZE, 0);
    s_pad_enabled = 1;
    s_button_dest = (!((u32)button_dest & 3) && user_area(button_dest, 4)) ? button_dest : NULL;
    start_pad();
    return 2;
}

/* One pad's buttons with the first button byte in the upper half; FFFFh (nothing pressed)
   for a missing pad or an ID it does not know. */
static u32 old_buttons(const u8 *b) {
    u32 v;
    if (b[0] != 0) return 0xFFFF;
    v = (u32)b[2] << 8 | b[3];
    if (b[1] == 0x41) return v;
    if (b[1] != 0x23) return 0xFFFF;
    v |= 0x07C7;
    if (b[6] > 0x10) v &= ~0x40u;
    if (b[7] > 0x10) v &= ~0x80u;
    return v;
}

u32 pad_read_old(void) {
    const u32 v = old_buttons(s_old_buf[0]) | old_buttons(s_old_buf[1]) << 16;
    if (s_button_dest) *s_button_dest = v;
    return v;
}
