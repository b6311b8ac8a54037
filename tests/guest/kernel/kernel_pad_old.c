/* A bare-metal program's pad setup: the old B0:15h with a word of its own, then nothing but
   loads of that word. The driver fills it every VBlank: the program counts by root counter 1
   on HBlank how long the first fill takes, then clears the word and times each refill (nine
   times), and compares it with PAD_dr. Result block: PAD_init's results (a refused type, then
   the real one), the HBlanks to the first fill, the first word, PAD_dr's value, then the nine
   refill times in HBlanks. */
#include "kcalls.h"
#include "kit.h"

#define RC1_VALUE (*(volatile unsigned short *)0x1F801110)
#define RC1_MODE  (*(volatile unsigned short *)0x1F801114)

static volatile unsigned s_word;

static int wait_word(void) {
    int n;
    for (n = 0; n < 20000000; n++)
        if (s_word) return 1;
    return 0;
}

int main(void) {
    unsigned start, i;
    kit_result_begin();
    RC1_MODE = 0x0100;
    kit_result_push(PAD_init(0x12345678, (unsigned *)&s_word, 0, 0));
    start = RC1_VALUE;
    kit_result_push(PAD_init(0x20000001, (unsigned *)&s_word, 0, 0));
    if (!wait_word()) kit_result_end(0);
    kit_result_push((unsigned short)(RC1_VALUE - start));
    kit_result_push(s_word);
    kit_result_push(PAD_dr());
    for (i = 0; i < 9; i++) {
        s_word = 0;
        start = RC1_VALUE;
        if (!wait_word()) break;
        kit_result_push((unsigned short)(RC1_VALUE - start));
    }
    kit_result_end(i == 9);
    return 0;
}
