/* A timer sample as SDK programs write it: root counter 2 named by its descriptor (RCntCNT2)
   counts the system clock to 0xF000 and interrupts there, its event's handler counts the
   interrupts; VSync comes from the VBlank counter's event. The program counts the ticks of
   120 frames: 33868800 / 61440 a second, about 551, 1102 in two seconds' frames. */
#include "sdk.h"

static volatile int s_ticks;

static void tick(void) { s_ticks++; }

int main(void) {
    u32 ev;
    int i, n;
    sdk_vsync_init();
    EnterCriticalSection();
    ev = OpenEvent(RCntCNT2, EvSpINT, EvMdINTR, tick);
    EnableEvent(ev);
    printf("set %d start %d\n", SetRCnt(RCntCNT2, 0xF000, RCntMdINTR), StartRCnt(RCntCNT2));
    ExitCriticalSection();
    sdk_vsync();
    s_ticks = 0;
    for (i = 0; i < 120; i++) sdk_vsync();
    n = s_ticks;
    printf("timer %d ticks in 120 frames\n", n);
    printf("stop %d\n", StopRCnt(RCntCNT2));
    CloseEvent(ev);
    exit_b0(0);
}
