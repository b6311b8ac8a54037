/* The netplay guest: per VBlank it polls both pads through SIO0, moves one sprite per pad by its
   D-pad and left stick, steps a random number from the frame and both pads' bytes, draws the two
   sprites, and every 256 frames prints its state. Two machines fed the same inputs print the
   same lines. It exits after NETPLAY_FRAMES frames. With NETPLAY_CARDS it also reads sector 8
   of the memory card in slot 2 at frame 2 and prints its checksum, and writes sector 9 of that
   card from the random number at frame 200. */
#include "../sio/sio_guest.h"

#ifndef NETPLAY_FRAMES
#define NETPLAY_FRAMES 3600
#endif

#define GP0 (*(volatile u32 *)0x1F801810)
#define GP1 (*(volatile u32 *)0x1F801814)

#define PAD_UP 0x0010
#define PAD_RIGHT 0x0020
#define PAD_DOWN 0x0040
#define PAD_LEFT 0x0080

static const u8 k_poll[] = {0x01, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

struct sprite {
    int x, y;
};

static void wait_vblank(void) {
    while (!(I_STAT & 1)) {}
    I_STAT = ~1u;
}

/* One poll: the answer bytes after the two header bytes (buttons, then the sticks of an analog
   pad; 0xFF where the pad sent nothing). */
static void poll_pad(int port, u8 out[7]) {
    int i;
    for (i = 0; i < 7; i++) out[i] = 0xFF;
    sio_select(port);
    for (i = 0; i < (int)sizeof k_poll; i++) {
        const u32 a = sio_xchg(k_poll[i]);
        if (i >= 2) out[i - 2] = (u8)a;
        if (!(a & 0x100)) break; /* no ACK: the pad's answer ended */
    }
    sio_deselect();
}

#ifdef NETPLAY_CARDS
#define CARD_READ_SECTOR 8
#define CARD_WRITE_SECTOR 9
#define CARD_WRITE_FRAME 200

/* The card in slot 2: one sector read (the FNV-1a of its bytes, 0 when the card did not answer)
   and one written with bytes from seed. */
static u32 card2_read(int sector) {
    static const u8 head[4] = {0x81, 0x52, 0x00, 0x00};
    u32 h = 0x811C9DC5u;
    int i, answered = 1;
    sio_select(1);
    for (i = 0; i < 4; i++) sio_xchg(head[i]);
    sio_xchg((u8)(sector >> 8));
    sio_xchg((u8)sector);
    for (i = 0; i < 4; i++) sio_xchg(0);
    for (i = 0; i < 128; i++) {
        const u32 a = sio_xchg(0);
        if (!(a & 0x100)) answered = 0;
        h = (h ^ (a & 0xFF)) * 16777619u;
    }
    sio_xchg(0);
    sio_xchg(0);
    sio_deselect();
    return answered ? h : 0;
}

static void card2_write(int sector, u32 seed) {
    static const u8 head[4] = {0x81, 0x57, 0x00, 0x00};
    u8 x = (u8)((sector >> 8) ^ sector);
    int i;
    sio_select(1);
    for (i = 0; i < 4; i++) sio_xchg(head[i]);
    sio_xchg((u8)(sector >> 8));
    sio_xchg((u8)sector);
    for (i = 0; i < 128; i++) {
        const u8 b = (u8)(seed >> (i & 24));
        sio_xchg(b);
        x ^= b;
    }
    sio_xchg(x);
    sio_xchg(0);
    sio_xchg(0);
    sio_xchg(0);
    sio_deselect();
}
#endif

static int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

static void move(struct sprite *s, const u8 p[7]) {
    const u32 buttons = p[0] | p[1] << 8;
    if (!(buttons & PAD_LEFT)) s->x -= 2;
    if (!(buttons & PAD_RIGHT)) s->x += 2;
    if (!(buttons & PAD_UP)) s->y -= 2;
    if (!(buttons & PAD_DOWN)) s->y += 2;
    if (p[4] != 0xFF || p[5] != 0xFF) { /* an analog pad: the left stick moves it too */
        s->x += ((int)p[4] - 128) / 32;
        s->y += ((int)p[5] - 128) / 32;
    }
    s->x = clamp(s->x, 0, 304);
    s->y = clamp(s->y, 0, 224);
}

static void fill(u32 colour, int x, int y, int w, int h) {
    GP0 = 0x02000000u | colour;
    GP0 = (u32)y << 16 | (u32)x;
    GP0 = (u32)h << 16 | (u32)w;
}

static void print_state(u32 frame, u32 rng, const struct sprite *a, const struct sprite *b) {
    kit_puts("netplay frame=");
    kit_put_hex(frame);
    kit_puts(" rng=");
    kit_put_hex(rng);
    kit_puts(" a=");
    kit_put_hex((u32)a->x << 16 | (u32)a->y);
    kit_puts(" b=");
    kit_put_hex((u32)b->x << 16 | (u32)b->y);
    kit_puts("\n");
}

int main(void) {
    struct sprite a = {64, 112}, b = {240, 112};
    u32 frame, rng = 0x12345678u;
    u8 p1[7], p2[7];
    int i;

    GP1 = 0x00000000u; /* reset */
    GP1 = 0x03000000u; /* display on */
    for (frame = 1; frame <= NETPLAY_FRAMES; frame++) {
        wait_vblank();
        poll_pad(0, p1);
        poll_pad(1, p2);
        move(&a, p1);
        move(&b, p2);
        rng = rng * 1103515245u + 12345u + frame;
        for (i = 0; i < 7; i++) rng = (rng ^ p1[i]) * 16777619u ^ p2[i];
        fill(0x000000, 0, 0, 320, 240);
        fill(0x0000FF, a.x, a.y, 16, 16);
        fill(0xFF0000, b.x, b.y, 16, 16);
        if ((frame & 255) == 0) print_state(frame, rng, &a, &b);
#ifdef NETPLAY_CARDS
        if (frame == 2) {
            kit_puts("netplay card2 sector8 fnv=");
            kit_put_hex(card2_read(CARD_READ_SECTOR));
            kit_puts("\n");
        }
        if (frame == CARD_WRITE_FRAME) {
            card2_write(CARD_WRITE_SECTOR, rng);
            kit_puts("netplay card2 sector9 written=");
            kit_put_hex(rng);
            kit_puts("\n");
        }
#endif
    }
    print_state(frame - 1, rng, &a, &b);
    kit_exit(0);
}
