/* The demo disc's program: what its parts share. The picture is built each frame as a DMA
   linked list of GP0 packets and drawn into the buffer that is not shown. */
#ifndef DEMO_H
#define DEMO_H
#include "kit.h"

/* Pad 1 buttons as the pad sends them, active low. */
#define PAD_SELECT   0x0001
#define PAD_L3       0x0002
#define PAD_R3       0x0004
#define PAD_START    0x0008
#define PAD_UP       0x0010
#define PAD_RIGHT    0x0020
#define PAD_DOWN     0x0040
#define PAD_LEFT     0x0080
#define PAD_L2       0x0100
#define PAD_R2       0x0200
#define PAD_L1       0x0400
#define PAD_R1       0x0800
#define PAD_TRIANGLE 0x1000
#define PAD_CIRCLE   0x2000
#define PAD_CROSS    0x4000
#define PAD_SQUARE   0x8000

/* demo_gpu.c: display and packets. */
void gpu_start(void);
void frame_begin(void);                 /* into the buffer not shown, cleared */
u32 *packet(int words);                 /* room for one GP0 packet of the frame */
void frame_end(void);                   /* draws the list */
void frame_show(void);                  /* shows the buffer just drawn */
void shape_draw(int frame);             /* the moving shaded and textured square */

/* demo_font.c: 6 x 8 text from a font of our own. */
void font_upload(void);
void text_draw(int x, int y, u32 colour, const char *s);  /* colour: 0xBBGGRR, 0x808080 plain */
int text_width(const char *s);

/* demo_sound.c: the start-up tone and the buttons' notes. */
#define TONE_PERIOD 28                  /* samples of the tone's waveform, one sound block */
void sound_start(void);
void tone_start(u16 pitch);
void tone_stop(void);
void note_play(int index);              /* index 0..15 */
void note_stop(void);

/* demo_card.c: the start counter on the memory card in slot 1; 0 when it could not be kept. */
u32 card_count_start(void);

#endif
