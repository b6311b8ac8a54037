/* Memory cards as a save screen drives them. With the save file already on the card in slot 1
   (a second run over the same card file) it is loaded and checked, then erased. Before that,
   _card_info on the card just inserted tells a new card. Otherwise:
   the sector calls with their events (the write test, _card_info after it and on
   the empty slot 2, reads and writes of one sector, refused sector numbers), then files on
   "bu00:": the save file created and written, read back at two positions, a two-block file
   written and read across its block boundary, the listing, rename, erase, the deleted-file
   listing, undelete,
   the refusals with their error numbers, an asynchronous write's events, and the save file
   left on the card. */
#include "kcalls.h"
#include "kit.h"

#define SAVE "bu00:BESLUS-99999KERNEL"
#define SPEC_COUNT 4

static const unsigned k_specs[SPEC_COUNT] = {0x0004, 0x0100, 0x2000, 0x8000};
static unsigned s_hw[SPEC_COUNT];
static unsigned char s_buf[16384], s_sector[128];
static struct DIRENTRY s_dir;

static unsigned char pattern(unsigned i) { return (unsigned char)(i * 13 + (i >> 7)); }

/* Which F0000011h event ended the request (its code), 0 when none came. */
static unsigned hw_outcome(void) {
    int n, i;
    for (n = 0; n < 3000000; n++)
        for (i = 0; i < SPEC_COUNT; i++)
            if (TestEvent(s_hw[i])) return k_specs[i];
    return 0;
}

static int same(const unsigned char *a, unsigned from, unsigned n) {
    unsigned i;
    for (i = 0; i < n; i++)
        if (a[i] != pattern(from + i)) return 0;
    return 1;
}

static void listing(const char *title) {
    struct DIRENTRY *d;
    printf("%s:", title);
    for (d = firstfile("bu00:*", &s_dir); d; d = nextfile(&s_dir)) printf(" %s/%x/%u", d->name, d->attr, d->size);
    printf("\n");
}

static void sectors(void) {
    int i, r;
    unsigned got, status;
    r = card_write_test(0x00);
    printf("write test %d %x\n", r, hw_outcome());
    _card_info(0x00);
    got = hw_outcome();
    _card_info(0x10);
    printf("info %x empty slot %x\n", got, hw_outcome());
    printf("status after %x %x\n", _card_status(0), _card_status(1));
    for (i = 0; i < 128; i++) s_sector[i] = pattern(i);
    r = _card_write(0x00, 0x3E, s_sector);
    status = _card_status(0);
    got = hw_outcome();
    printf("write %d busy %x %x wait %x\n", r, status, got, _card_wait(0));
    for (i = 0; i < 128; i++) s_sector[i] = 0;
    r = _card_read(0x00, 0x3E, s_sector);
    status = _card_status(0);
    got = hw_outcome();
    printf("read %d busy %x %x same %d\n", r, status, got, same(s_sector, 0, 128));
    _card_read(0x00, 0, s_sector);
    hw_outcome();
    r = _card_read(0x00, 1024, s_sector);
    printf("header %c%c %d %d\n", s_sector[0], s_sector[1], r, _card_write(0x20, 5, s_sector));
    r = _card_load(0x00);
    printf("load %d auto %d\n", r, _card_auto(0));
}

static void files(void) {
    unsigned i, done = 0;
    int fd, fd2, r, r2;
    unsigned ev_fd, ev_card;
    for (i = 0; i < sizeof s_buf; i++) s_buf[i] = pattern(i);
    fd = open(SAVE, 0x202 | (1 << 16));
    r = write(fd, s_buf, 1024);
    printf("create %d write %d\n", fd >= 2, r);
    close(fd);
    for (i = 0; i < sizeof s_buf; i++) s_buf[i] = 0;
    fd = open(SAVE, 1);
    r = read(fd, s_buf, 128);
    printf("reread %d %d\n", r, same(s_buf, 0, 128));
    r = lseek(fd, 512, 0);
    r2 = read(fd, s_buf, 256);
    printf("seek %d %d %d\n", r, r2, same(s_buf, 512, 256));
    r = read(fd, s_buf, 100);
    printf("unaligned %d %x", r, _get_error(fd));
    lseek(fd, 0, 2);
    printf(" past end %d\n", read(fd, s_buf, 128));
    close(fd);
    r = open(SAVE, 0x202 | (1 << 16));
    printf("again %d %x\n", r, _get_errno());
    r = open("bu00:ABCDEFGHIJKLMNOPQRSTU", 0x202);
    printf("long name %d %x\n", r, _get_errno());
    r = open("bu00:NOSUCHFILE", 1);
    printf("missing %d %x\n", r, _get_errno());

    for (i = 0; i < sizeof s_buf; i++) s_buf[i] = pattern(i);
    fd2 = open("bu00:TWOBLOCKS", 0x202 | (2 << 16));
    lseek(fd2, 8064, 0);
    printf("two blocks %d\n", write(fd2, s_buf + 8064, 256));
    close(fd2);
    fd2 = open("bu00:TWOBLOCKS", 1);
    lseek(fd2, 8064, 0);
    for (i = 0; i < 256; i++) s_buf[i] = 0;
    r = read(fd2, s_buf, 256);
    printf("across %d %d\n", r, same(s_buf, 8064, 256));
    close(fd2);
    listing("list");
    r = rename("bu00:TWOBLOCKS", "bu00:RENAMED");
    r2 = rename("bu00:RENAMED", SAVE);
    printf("rename %d %d %x\n", r, r2, _get_errno());
    r = erase("bu00:RENAMED");
    printf("erase %d %d\n", r, erase("bu00:RENAMED"));
    listing("after erase");
    set_card_find_mode(1);
    listing("deleted");
    printf("find mode %d\n", get_card_find_mode());
    set_card_find_mode(0);
    printf("undelete %d\n", undelete("bu00:RENAMED"));
    listing("undeleted");
    erase("bu00:RENAMED");

    ev_card = OpenEvent(0xF4000001, 4, 0x2000, 0);
    EnableEvent(ev_card);
    fd = open(SAVE, 0x8003);
    ev_fd = OpenEvent((unsigned)fd, 4, 0x2000, 0);
    EnableEvent(ev_fd);
    for (i = 0; i < 1024; i++) s_buf[i] = pattern(i);
    done = write(fd, s_buf, 1024);
    r = TestEvent(ev_fd);
    printf("async %u %d %d\n", done, r, TestEvent(ev_card));
    close(fd);
    printf("format absent %d\n", format("bu10:"));
}

static int load(void) {
    const int fd = open(SAVE, 1);
    int n;
    if (fd < 0) return 0;
    n = read(fd, s_buf, 1024);
    close(fd);
    printf("loaded %d %d\n", n, same(s_buf, 0, 1024));
    printf("erased %d\n", erase(SAVE));
    listing("left");
    return 1;
}

int main(void) {
    const int init = InitCARD(1), start = StartCARD(), bu = _bu_init() + _bu_init_70() - 1;
    int i, r;
    printf("card %d %d %d\n", init, start, bu);
    for (i = 0; i < SPEC_COUNT; i++) {
        s_hw[i] = OpenEvent(0xF0000011, k_specs[i], 0x2000, 0);
        EnableEvent(s_hw[i]);
    }
    r = _card_info(0x00);
    printf("new card %d %x\n", r, hw_outcome());
    if (!load()) {
        sectors();
        files();
        listing("saved");
    }
    printf("stop %d\n", StopCARD());
    return 0;
}
