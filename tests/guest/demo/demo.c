/* The demo disc's program. It works out the sample's checksum and prints it as the sample does,
   counts its starts on the memory card, plays a short tone, and then draws, frame by frame:
   the checksum and the count in a small font, a square that turns and bounces (shaded and
   textured), and the buttons of pad 1, each pressed one lit and playing a note. While the
   runner's game window shows the picture it runs until the window is closed; otherwise (a
   headless run, a hidden window) it draws two frames and exits. */
#include "demo.h"
#include "../kernel/kcalls.h"
#include "../sample/checksum_table.h"

#define VBLANK_EVENT 0xF2000003
#define EVENT_READY_NO_HANDLER 0x2000
#define TONE_PITCH 0x0478               /* 440 Hz for the 28-sample waveform */
#define TONE_FRAMES 90

struct button {
    u16 bit;
    const char *name;
};

/* Three rows of names, each row ending with a null name. */
static const struct button k_buttons[] = {
    {PAD_UP, "UP"},         {PAD_DOWN, "DOWN"},     {PAD_LEFT, "LEFT"},       {PAD_RIGHT, "RIGHT"},
    {PAD_START, "START"},   {PAD_SELECT, "SELECT"}, {0, 0},
    {PAD_CROSS, "CROSS"},   {PAD_CIRCLE, "CIRCLE"}, {PAD_SQUARE, "SQUARE"},   {PAD_TRIANGLE, "TRIANGLE"},
    {0, 0},
    {PAD_L1, "L1"},         {PAD_R1, "R1"},         {PAD_L2, "L2"},           {PAD_R2, "R2"},
    {PAD_L3, "L3"},         {PAD_R3, "R3"},         {0, 0},
};
#define BUTTON_ENTRIES ((int)(sizeof k_buttons / sizeof k_buttons[0]))

static u32 s_table[CHECKSUM_WORDS];
static volatile u8 s_pad[2][34];
static volatile u32 s_window;
static char s_checksum_text[40], s_count_text[40];
static unsigned s_vblank;

/* Decimal and hexadecimal text without a C library. */
static char *put_text(char *p, const char *s) {
    while (*s) *p++ = *s++;
    *p = 0;
    return p;
}
static char *put_hex(char *p, u32 v) {
    static const char digits[] = "0123456789ABCDEF";
    int shift;
    for (shift = 28; shift >= 0; shift -= 4) *p++ = digits[(v >> shift) & 15];
    *p = 0;
    return p;
}
static char *put_decimal(char *p, u32 v) {
    char digits[10];
    int n = 0;
    do digits[n++] = (char)('0' + v % 10);
    while ((v /= 10) != 0);
    while (n) *p++ = digits[--n];
    *p = 0;
    return p;
}

/* Asks the runner whether its window shows the picture. */
static int window_shown(void) {
    s_window = 0;
    *(volatile u32 *)KIT_WINDOW_PORT = (u32)&s_window;
    return s_window == KIT_WINDOW_SHOWN;
}

static void start_frames_and_pads(void) {
    EnterCriticalSection();
    s_vblank = OpenEvent(VBLANK_EVENT, 2, EVENT_READY_NO_HANDLER, 0);
    EnableEvent(s_vblank);
    InitPAD((void *)s_pad[0], 34, (void *)s_pad[1], 34);
    StartPAD();
    ExitCriticalSection();
}

static void wait_vblank(void) {
    while (!TestEvent(s_vblank)) {
    }
}

/* Pad 1's buttons, 1 for pressed; 0 with no pad there (or before the first poll, which
   writes the pad's ID). */
static u16 pad1_pressed(int *connected) {
    *connected = s_pad[0][0] == 0 && s_pad[0][1] != 0;
    return *connected ? (u16)~(s_pad[0][2] | s_pad[0][3] << 8) : 0;
}

static void draw_pad(u16 pressed, int connected) {
    int i, x = 16, y = 200;
    text_draw(16, 188, 0x808080, connected ? "PAD 1" : "PAD 1: NOT CONNECTED");
    for (i = 0; i < BUTTON_ENTRIES; i++) {
        const struct button *b = &k_buttons[i];
        if (!b->name) {
            x = 16;
            y += 12;
            continue;
        }
        text_draw(x, y, (pressed & b->bit) ? 0x40E0FF : 0x383838, b->name);
        x += text_width(b->name) + 6;
    }
}

static void draw_frame(int frame, u16 pressed, int connected, int tone) {
    frame_begin();
    text_draw(16, 12, 0xF09030, "PSXZORVEK DEMO");
    text_draw(16, 28, 0x808080, s_checksum_text);
    text_draw(16, 40, 0x60C0C0, s_count_text);
    text_draw(16, 52, 0x80A060, tone ? "TONE: 440 HZ" : "PRESS A BUTTON FOR A NOTE");
    shape_draw(frame);
    draw_pad(pressed, connected);
    frame_end();
}

/* The lowest pressed button's note while any is held. */
static void notes(u16 pressed, u16 before) {
    int i;
    if (!pressed) {
        if (before) note_stop();
        return;
    }
    if (!(pressed & ~before)) return;
    for (i = 0; i < 16 && !(pressed & ~before & (1u << i)); i++) {
    }
    note_play(i);
}

int main(void) {
    u32 crc, sum, count;
    u16 pressed = 0, before;
    int frame, connected, watched = window_shown();
    char *p;

    checksum_compute(s_table, &crc, &sum);
    printf("checksum crc=%08x sum=%08x\n", crc, sum);
    p = put_text(s_checksum_text, "CHECKSUM CRC=");
    p = put_hex(p, crc);
    p = put_text(p, " SUM=");
    put_hex(p, sum);

    gpu_start();
    font_upload();
    sound_start();
    start_frames_and_pads();
    count = card_count_start();
    if (count) {
        printf("demo: start %u, counted on the memory card in slot 1\n", count);
        put_decimal(put_text(s_count_text, "STARTS ON THIS CARD: "), count);
    } else {
        printf("demo: no memory card in slot 1, starts are not counted\n");
        put_text(s_count_text, "NO MEMORY CARD IN SLOT 1");
    }
    tone_start(TONE_PITCH);
    printf("demo: tone at pitch 0x%04x, one period every %d samples\n", TONE_PITCH, TONE_PERIOD);
    printf(watched ? "demo: running until the window is closed\n" : "demo: no window shows the picture, done\n");

    for (frame = 0; watched || frame < 2; frame++) {
        if (frame == TONE_FRAMES) tone_stop();
        before = pressed;
        pressed = pad1_pressed(&connected);
        notes(pressed, before);
        draw_frame(frame, pressed, connected, frame < TONE_FRAMES);
        wait_vblank();
        frame_show();
    }
    return 0;
}
