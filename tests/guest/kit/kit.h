/* The guest side of the test kit: TTY text, exit, and the result block. */
#ifndef KIT_H
#define KIT_H
#include "kit_abi.h"

typedef unsigned int u32;
typedef unsigned short u16;
typedef unsigned char u8;

struct kit_result {
    u32 magic;    /* KIT_RESULT_MAGIC once the program has started */
    u32 status;   /* KIT_RESULT_RUNNING, _PASS or _FAIL */
    u32 count;    /* values[] in use */
    u32 values[KIT_RESULT_VALUES];
};

#define KIT_RESULT ((volatile struct kit_result *)KIT_RESULT_ADDR)

/* BIOS calls through the A0 table (answered by the kit's boot ROM). */
void kit_putchar(int c);
void kit_puts(const char *s);          /* no newline added */
void kit_exit(int code) __attribute__((noreturn));

void kit_result_begin(void);
void kit_result_push(u32 value);
void kit_result_end(int pass);
void kit_put_hex(u32 value);           /* 8 lower-case digits */

#endif
