/* Files on the disc through "cdrom:", booted from that disc's SYSTEM.CNF: the boot's
   configuration and argument, reads of DATA\TEXT.TXT (a 5000-byte pattern) at several
   positions and past its end, names relative to the current directory after cd, refusals,
   CdGetLbn/CdReadSector/CdGetStatus, Load/Exec of CHILD.EXE, and LoadExec of it at the end,
   which never returns. */
#include "kcalls.h"
#include "kit.h"

#define TEXT "cdrom:\\DATA\\TEXT.TXT;1"
#define CHILD "cdrom:\\CHILD.EXE;1"

static unsigned char s_buf[4096] __attribute__((aligned(4)));
static struct EXEC s_exec, s_test;

static unsigned char pattern(unsigned i) { return (unsigned char)('A' + i % 23 + (i / 2048)); }

static int same(const unsigned char *b, unsigned from, unsigned n) {
    unsigned i;
    for (i = 0; i < n; i++)
        if (b[i] != pattern(from + i)) return 0;
    return 1;
}

static void files(void) {
    int fd = open(TEXT, 1), r, r2, c;
    r = read(fd, s_buf, 100);
    printf("read %d %d %d\n", fd >= 2, r, same(s_buf, 0, 100));
    r = lseek(fd, 4000, 0);
    r2 = read(fd, s_buf, 700);
    printf("across %d %d %d\n", r, r2, same(s_buf, 4000, 700));
    r = read(fd, s_buf + 1, 1000);
    r2 = read(fd, s_buf, 10);
    printf("end %d %d %d getc %d\n", r, same(s_buf + 1, 4700, 300), r2, getc(fd));
    lseek(fd, -5000, 1);
    c = getc(fd);
    r = lseek(fd, -2, 2);
    printf("getc %c seek %d %c write %d\n", c, r, getc(fd), write(fd, s_buf, 10));
    r = close(fd) == fd;
    printf("close %d %d\n", r, close(fd));
    fd = open_b0(TEXT, 1);
    r = lseek_b0(fd, 2047, 0);
    r2 = getc_b0(fd);
    printf("b0 %d %c %d", r, r2, read_b0(fd, s_buf, 3));
    printf(" %d %d %d\n", same(s_buf, 2048, 3), write_b0(fd, s_buf, 1), close_b0(fd) == fd);
    r = open("cdrom:\\DATA\\NONE.TXT", 1);
    printf("missing %d %x\n", r, _get_errno());
    fd = open("cdrom:data/text.txt", 1);
    printf("slashes %d", read(fd, s_buf, 2048));
    printf(" %d\n", same(s_buf, 0, 2048));
    close(fd);
    r = cd("cdrom:\\DATA");
    fd = open("cdrom:TEXT.TXT;1", 1);
    printf("cd %d %d %d\n", r, fd >= 2, cd("cdrom:\\NOPE"));
    close(fd);
    cd("cdrom:\\");
}

/* Buffers over the kernel's own memory (here the A0 table) are refused, the table kept. */
static void kernel_memory(void) {
    unsigned *a0 = (unsigned *)0x80000200, first = a0[0];
    const int fd = open(TEXT, 1);
    const int r = read(fd, a0, 100);
    close(fd);
    printf("guarded %d %d %d\n", r, CdReadSector(1, 16, a0), a0[0] == first);
}

static void sectors(void) {
    const int lba = CdGetLbn(TEXT);
    int r;
    printf("status %d\n", (CdGetStatus() & 0x02) != 0);
    r = CdReadSector(2, lba, s_buf);
    printf("sectors %d %d %d %d\n", lba > 16, r, same(s_buf, 0, 4096), CdGetLbn("cdrom:\\NONE.TXT"));
    printf("refused %d %d\n", CdReadSector(1, lba, s_buf + 1), CdReadSector(0, lba, s_buf));
}

static void programs(void) {
    int r;
    r = LoadTest(CHILD, &s_test);
    printf("loadtest %d %08x %d\n", r, s_test.t_addr, Load(TEXT, &s_exec));
    r = Load(CHILD, &s_exec);
    printf("load %d %08x %d\n", r, s_exec.pc0, s_exec.pc0 == s_test.pc0);
    FlushCache();
    printf("exec %d\n", Exec(&s_exec, 3, 4));
    printf("exec again %d\n", Exec(&s_exec, 5, 6));
}

int main(void) {
    unsigned e, t, s;
    GetConf(&e, &t, &s);
    printf("conf %u %u %08x arg \"%s\" init %d %d\n", e, t, s, (const char *)0x80000180, CdInit(), _96_init());
    files();
    kernel_memory();
    sectors();
    programs();
    LoadExec(CHILD, 0x801FF000, 0x400);
    printf("not reached\n");
    return 0;
}
