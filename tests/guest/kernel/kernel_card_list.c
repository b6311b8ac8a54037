/* The files of the card in slot 1 listed, a one-block file "NEW" created and its first sector
   shown, then the listing again: a save screen's view of whatever card the test made. */
#include "kcalls.h"
#include "kit.h"

static struct DIRENTRY s_dir;

static void listing(void) {
    struct DIRENTRY *d;
    printf("files:");
    for (d = firstfile("bu00:*", &s_dir); d; d = nextfile(&s_dir)) printf(" %s@%u", d->name, d->head);
    printf("\n");
}

int main(void) {
    int fd;
    InitCARD(1);
    StartCARD();
    _bu_init();
    listing();
    fd = open("bu00:NEW", 0x202 | (1 << 16));
    printf("new %d\n", fd >= 2 ? close(fd) >= 2 : -1);
    listing();
    return 0;
}
