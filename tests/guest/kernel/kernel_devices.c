/* The kernel's device and TTY calls as SDK programs make them, one line each: the drive's
   status a while after the boot's CdInit found no disc (both answers of Init read); ioctl on the TTY and on a bad handle; a device
   of the program's own added with AddDrv (its init, open, write, read, ioctl and close reached
   through the file calls), then removed with DelDrv; _96_remove; and a prompt answered on the
   TTY, getchar waiting for each byte, then the end of the input. */
#include "kcalls.h"
#include "kit.h"

#define CD_INDEX (*(volatile unsigned char *)0x1F801800)

static char s_written[8];
static int s_inits;

static int toy_init(void) { return ++s_inits; }
static int toy_open(void *fcb, const char *path, int mode) {
    (void)fcb;
    (void)mode;
    return strcmp(path, "toy:thing") == 0 ? 0 : -1;
}
static int toy_close(void *fcb) {
    (void)fcb;
    return 0;
}
static int toy_ioctl(void *fcb, int cmd, int arg) {
    (void)fcb;
    return cmd * 10 + arg;
}
static int toy_read(void *fcb, void *dst, int len) {
    (void)fcb;
    memcpy(dst, "toy!", len < 4 ? len : 4);
    return len < 4 ? len : 4;
}
static int toy_write(void *fcb, const void *src, int len) {
    (void)fcb;
    memcpy(s_written, src, len < 7 ? len : 7);
    return len;
}

static const struct DCB s_toy = {
    "toy", 0x14, 1, "TOY DEVICE", {toy_init, toy_open, 0, toy_close, toy_ioctl, toy_read, toy_write},
};

int main(void) {
    char buf[32];
    int fd, n, c, r;
    for (n = 0; n < 100000; n++) __asm__ volatile("" ::: "memory");   /* the drive's second answer is due */
    CD_INDEX = 0;
    printf("cdrom status %02x\n", CD_INDEX);

    r = ioctl(0, 1, 2);
    printf("ioctl tty %d %x", r, _get_errno());
    r = ioctl(9, 1, 2);
    printf(" bad %d %x\n", r, _get_errno());

    r = AddDrv(&s_toy);
    printf("add %d init %d", r, s_inits);
    r = AddDrv(&s_toy);
    printf(" again %d\n", r);
    fd = open("toy:thing", 1);
    r = write(fd, "hey", 3);
    n = read(fd, buf, 8);
    buf[n > 0 ? n : 0] = 0;
    printf("toy %d %d %s %s %d", fd >= 2, r, s_written, buf, ioctl(fd, 4, 2));
    printf(" close %d\n", close(fd) == fd);
    r = DelDrv("toy");
    printf("del %d", r);
    r = open("toy:thing", 1);
    printf(" open %d %x", r, _get_errno());
    r = DelDrv("toy");
    printf(" again %d\n", r);

    _96_remove();
    printf("removed\n");

    printf("name? ");
    for (n = 0; n + 1 < (int)sizeof buf && (c = getchar()) >= 0 && c != '\n'; n++) buf[n] = (char)c;
    buf[n] = 0;
    printf("hello %s\n", buf);
    printf("end %d\n", getchar());
    exit_b0(0);
}
