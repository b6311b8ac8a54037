/* Pads through the kernel's VBlank driver: InitPAD with two 34-byte buffers, StartPAD, the
   buffers after the first polls (the runner holds a digital pad in port 1, an analog one in
   port 2 when asked), then VBlank left unacknowledged (ChangeClearPAD(0)) for a custom exit
   hook that counts it while the pads are still read, and StopPAD ending the polls. */
#include "kcalls.h"
#include "kit.h"

#define I_STAT (*(volatile u32 *)0x1F801070)
#define I_MASK (*(volatile u32 *)0x1F801074)

static volatile unsigned char s_pad[2][34];
static struct JMPBUF s_hook;
static unsigned s_hook_stack[256];
static volatile int s_vblanks;

static unsigned gp_now(void) {
    unsigned g;
    __asm__ volatile("move %0, $gp" : "=r"(g));
    return g;
}

static void hook(void) {
    if (I_STAT & I_MASK & 1) {
        s_vblanks++;
        I_STAT = ~1u;
    }
    ReturnFromException();
}

static void show(int port) {
    const volatile unsigned char *b = s_pad[port];
    int i;
    printf("pad%d", port + 1);
    for (i = 0; i < 10; i++) printf(" %02x", b[i]);
    printf("\n");
}

/* Marks a buffer, then waits until the driver writes its status again. */
static int refreshed(int port) {
    int n;
    s_pad[port][0] = 0x55;
    for (n = 0; n < 20000000; n++)
        if (s_pad[port][0] != 0x55) return 1;
    return 0;
}

int main(void) {
    unsigned vb;
    int i, n;
    printf("init %d %d %d\n", InitPAD((void *)s_pad[0], 34, (void *)s_pad[1], 34), s_pad[0][0], s_pad[0][33]);
    printf("start %d\n", StartPAD());
    printf("polled %d %d\n", refreshed(0), refreshed(1));
    show(0);
    show(1);

    printf("clear %d\n", ChangeClearPAD(0));
    s_hook.ra = (unsigned)hook;
    s_hook.sp = (unsigned)&s_hook_stack[252];
    s_hook.gp = gp_now();
    SetCustomExitFromException(&s_hook);
    for (i = 0; i < 30000000 && s_vblanks < 4; i++) {
    }
    printf("hook saw %d still polled %d\n", s_vblanks, refreshed(0));
    ResetEntryInt();
    ChangeClearPAD(1);

    printf("stop %d\n", StopPAD());
    ChangeClearRCnt(3, 1);
    vb = OpenEvent(0xF2000003, 2, 0x2000, 0);
    EnableEvent(vb);
    s_pad[0][0] = 0x55;
    for (n = 0, i = 0; i < 20000000 && n < 5; i++) n += TestEvent(vb);
    printf("after stop %d frames %02x\n", n, s_pad[0][0]);
    return 0;
}
