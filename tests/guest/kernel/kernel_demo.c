/* A small game's frame loop on the built-in kernel, booted from its disc: a VSync counted by
   a custom exception exit hook that also delivers a frame event the loop waits on, pads read
   by the kernel's driver, a save written to and read back from "bu00:", and a line read
   from "cdrom:". Each part prints one line. */
#include "kcalls.h"
#include "kit.h"

#define I_STAT (*(volatile u32 *)0x1F801070)
#define I_MASK (*(volatile u32 *)0x1F801074)
#define FRAME_CLASS 0xF3000001
#define SAVE "bu00:BESLUS-00001DEMO"

static struct JMPBUF s_hook;
static unsigned s_hook_stack[256];
static volatile int s_vsyncs;
static unsigned s_frame;
static volatile unsigned char s_pad[2][34];
static char s_buf[256];

static void vsync_hook(void) {
    if (I_STAT & I_MASK & 1) {
        s_vsyncs++;
        I_STAT = ~1u;
        DeliverEvent(FRAME_CLASS, 1);
    }
    ReturnFromException();
}

static int vsync(void) {
    int n;
    for (n = 0; n < 20000000; n++)
        if (TestEvent(s_frame)) return 1;
    return 0;
}

static void start_frames(void) {
    unsigned g;
    __asm__ volatile("move %0, $gp" : "=r"(g));
    EnterCriticalSection();
    s_frame = OpenEvent(FRAME_CLASS, 1, 0x2000, 0);
    EnableEvent(s_frame);
    s_hook.ra = (unsigned)vsync_hook;
    s_hook.sp = (unsigned)&s_hook_stack[252];
    s_hook.gp = g;
    SetCustomExitFromException(&s_hook);
    InitPAD((void *)s_pad[0], 34, (void *)s_pad[1], 34);
    StartPAD();
    ChangeClearPAD(0);
    ExitCriticalSection();
}

static int save_and_load(void) {
    int fd, ok;
    InitCARD(1);
    StartCARD();
    _bu_init();
    erase(SAVE);
    fd = open(SAVE, 0x202 | (1 << 16));
    if (fd < 0) return 0;
    memset(s_buf, 0, 128);
    strcpy(s_buf, "level 3, 1200 points");
    ok = write(fd, s_buf, 128) == 128;
    close(fd);
    memset(s_buf, 0, 128);
    fd = open(SAVE, 1);
    ok = ok && read(fd, s_buf, 128) == 128 && strcmp(s_buf, "level 3, 1200 points") == 0;
    close(fd);
    return ok;
}

int main(void) {
    int frames = 0, polled = 0, fd, n;
    printf("demo: start\n");
    start_frames();
    while (frames < 10 && vsync()) {
        polled += s_pad[0][0] != 0x55;
        s_pad[0][0] = 0x55;
        frames++;
    }
    printf("demo: vsync %d frames, hook %d\n", frames, s_vsyncs >= 10);
    printf("demo: pads polled %d\n", polled >= 9);
    printf("demo: card %d\n", save_and_load());
    fd = open("cdrom:\\README.TXT;1", 1);
    n = read(fd, s_buf, sizeof s_buf - 1);
    close(fd);
    s_buf[n > 0 ? n : 0] = 0;
    printf("demo: cdrom says \"%s\"\n", s_buf);
    printf("demo: done\n");
    return 0;
}
