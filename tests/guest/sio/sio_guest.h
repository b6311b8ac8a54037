/* SIO0 access for the kit's pad and memory-card programs: one byte exchanged the way a game's
   driver does it (TX write, wait for the answer, wait for the ACK interrupt, acknowledge), and
   the result block packing two answers to a word. */
#ifndef SIO_GUEST_H
#define SIO_GUEST_H
#include "kit.h"

#define SIO_DATA (*(volatile u8 *)0x1F801040)
#define SIO_STAT (*(volatile u16 *)0x1F801044)
#define SIO_CTRL (*(volatile u16 *)0x1F80104A)
#ifndef I_STAT
#define I_STAT   (*(volatile u32 *)0x1F801070)
#endif

#define SIO_WAIT 4000   /* polls before giving up: far beyond a byte and its ACK */

static u16 s_ctrl;

static void sio_select(int port) {
    s_ctrl = (u16)(0x1003 | (port ? 0x2000 : 0));
    SIO_CTRL = s_ctrl;
}

static void sio_deselect(void) { SIO_CTRL = 0; }

/* The answer in bits 0-7, bit 8 set when the byte raised the SIO interrupt (I_STAT bit 7). */
static u32 sio_xchg(u8 b) {
    int n;
    u32 rx, ack;
    I_STAT = ~0x80u;
    SIO_DATA = b;
    for (n = 0; n < SIO_WAIT && !(SIO_STAT & 2); n++) {}
    rx = SIO_DATA;
    for (n = 0; n < SIO_WAIT && !(I_STAT & 0x80); n++) {}
    ack = (I_STAT >> 7) & 1;
    I_STAT = ~0x80u;
    SIO_CTRL = (u16)(s_ctrl | 0x10);
    return rx | ack << 8;
}

static u32 s_half_word;
static int s_half_used;

/* Answers go to the result block two to a word, the first in the low half. */
static void push_answer(u32 a) {
    if (!s_half_used) {
        s_half_word = a & 0xFFFF;
        s_half_used = 1;
        return;
    }
    kit_result_push(s_half_word | (a & 0xFFFF) << 16);
    s_half_used = 0;
}

static inline void push_answers_end(void) {
    if (s_half_used) kit_result_push(s_half_word);
    s_half_used = 0;
}

/* One transfer on port: every answer goes to the result block. */
static inline void transfer(int port, const u8 *bytes, int n) {
    int i;
    sio_select(port);
    for (i = 0; i < n; i++) push_answer(sio_xchg(bytes[i]));
    sio_deselect();
}

#endif
