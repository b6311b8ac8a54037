/* The C library of the A0 table as a program calls it: every string, memory, character,
   conversion, sorting, heap and TTY call, each printing one line the test compares with the
   documented results. Null and out-of-range arguments get the documented refusals. */
#include "kcalls.h"
#include "kit.h"

static int cmp_int(const void *a, const void *b) { return *(const int *)a - *(const int *)b; }

static void strings(void) {
    char buf[32], *end;
    int n;
    strcpy(buf, "abc");
    strcat(buf, "def");
    strncat(buf, "ghijk", 2);
    printf("str %s %d %d %d\n", buf, strlen(buf), strlen(0), strcpy(0, "x") == 0);
    printf("cmp %d %d %d %d %d %d\n", strcmp("abc", "abd") < 0, strcmp("b", "a") > 0, strcmp("x", "x"),
           strncmp("abcx", "abcy", 3), strcmp(0, "a"), strcmp("a", 0));
    strncpy(buf, "xy", 5);
    printf("ncpy %d %d %d %d\n", buf[0], buf[1], buf[2], buf[4]);
    strcpy(buf, "hello world");
    printf("find %d %d %d %d %d %d\n", index(buf, 'o') - buf, rindex(buf, 'o') - buf, strchr(buf, 'z') == 0,
           strrchr(buf, 0) - buf, strpbrk(buf, "wr") - buf, strstr(buf, "wor") - buf);
    printf("span %d %d %d\n", strspn("aabbc", "ab"), strcspn("xyz,q", ",;"), strstr("aaab", "aab") != 0);
    printf("tok");
    for (end = strtok(",,one,two;;three", ",;"); end; end = strtok(0, ",;")) printf(" %s", end);
    printf("\n");
    printf("case %c %c %c %c\n", toupper('q'), tolower('Q'), toupper('1'), tolower(0x141));
    printf("digit %d %d %d %d\n", todigit('7'), todigit('b'), todigit('Z'), todigit('!'));
    printf("strtol %d %d %d %d %d\n", (int)strtol("  -123x", &end, 10), *end, (int)strtol("0x1F", 0, 10),
           (int)strtol("0b101", 0, 10), (int)strtol("o17", 0, 10));
    printf("strtoul %u %d\n", strtoul("4294967295", 0, 10), (int)strtoul("-5", &end, 10) == 0 && *end == '-');
    printf("atoi %d %d %d %d %d\n", atoi("42"), atoi("-7"), atoi("010"), (int)atol("0x10"), atoi(0));
    end = atob("  99rest", &n);
    printf("atob %d %s\n", n, end);
    printf("abs %d %d %d\n", abs(-5), abs(5), (int)labs(-70000));
}

static void memory(void) {
    unsigned char a[16], b[16];
    int i;
    memset(a, 0x5A, sizeof a);
    memcpy(b, "0123456789abcdef", 16);
    printf("mem %d %d %d\n", a[15], b[10], memset(a, 1, 0) == 0);
    memmove(b + 2, b, 8);
    printf("move %c%c%c%c%c%c\n", b[0], b[1], b[2], b[3], b[9], b[10]);
    memcpy(b, "0123456789abcdef", 16);
    memmove(b, b + 4, 8);
    printf("move2 %c%c%c\n", b[0], b[7], b[8]);
    printf("mcmp %d %d %d %d\n", memcmp("abcd", "abed", 4) < 0, memcmp("abcd", "abcd", 4), bcmp("xa", "xb", 2) < 0,
           memcmp(0, "a", 1));
    printf("chr %d %d\n", (char *)memchr("abcdef", 'd', 6) - "abcdef" >= 0, memchr("abc", 'z', 3) == 0);
    bzero(a, 8);
    bcopy("ZZ", a + 8, 2);
    for (i = 0; i < 10; i++) putchar(a[i] ? a[i] : '.');
    putchar('\n');
    printf("null %d %d\n", memcpy(0, "x", 1) == 0, memchr(0, 'x', 1) == 0);
}

static void sorting(void) {
    int v[9] = {5, -3, 9, 0, 5, 12, -8, 1, 7}, key = 9, missing = 4, i;
    srand(1);
    printf("rand %d %d %d\n", rand(), rand(), rand());
    qsort(v, 9, sizeof v[0], cmp_int);
    printf("sort");
    for (i = 0; i < 9; i++) printf(" %d", v[i]);
    printf("\n");
    printf("search %d %d %d\n", (int *)bsearch(&key, v, 9, sizeof v[0], cmp_int) - v,
           bsearch(&missing, v, 9, sizeof v[0], cmp_int) == 0, (int *)lsearch(&key, v, 9, sizeof v[0], cmp_int) - v);
}

static unsigned heap_area[1024];

static void heap(void) {
    char *a, *b, *c, *d;
    printf("noheap %d\n", malloc(16) == 0);
    InitHeap((void *)0x80001000, 0x1000);
    printf("kernel heap refused %d\n", malloc(16) == 0);
    InitHeap(heap_area, sizeof heap_area);
    a = malloc(100);
    b = malloc(200);
    printf("heap %d %d %d\n", a != 0 && b != 0, ((unsigned)a & 3) == 0, b - a >= 100);
    strcpy(a, "kept");
    c = realloc(a, 300);
    printf("realloc %s %d\n", c, realloc(0, 8) != 0);
    free(b);
    free(c);
    free((char *)heap_area + 6);
    d = calloc(10, 40);
    printf("calloc %d %d %d\n", d != 0 && d[0] == 0 && d[399] == 0, calloc(0x10000, 0x10001) == 0,
           malloc(sizeof heap_area) == 0);
}

static struct JMPBUF jb;
static int jumps;

/* Nested calls down to the one that jumps back (through a pointer the compiler keeps). */
static void deep(int n);
static void (*volatile s_next)(int) = deep;
static void deep(int n) {
    if (n == 0) longjmp(&jb, 7);
    s_next(n - 1);
}

static void formats(void) {
    int count = 0;
    printf("[%5d|%-5d|%05d|%+d|% d|%x|%X|%#x|%o|%#o|%u]\n", 42, 42, 42, 42, 42, 255, 255, 255, 8, 8, -1);
    printf("[%#x|%#X|%#o|%#6x|%#x]\n", 0, 0, 0, 0, 16);
    printf("[%s|%.2s|%8s|%-4s|%c|%%|%s|%*d|%.*s|%hd|%p]\n", "str", "abc", "r", "l", 'c', (char *)0, 4, 7, 1, "xy",
           0x12345, 0xABC);
    printf("abc%n\n", &count);
    printf("count %d\n", count);
    puts("puts line\n");
    puts(0);
    putchar('\n');
    putchar_b0('b');
    puts_b0("0 too\n");
    putc('f', 1);
    putc('d', 1);
    putc_b0('1', 1);
    putc_b0('\n', 1);
}

int main(void) {
    int v;
    strings();
    memory();
    sorting();
    heap();
    v = setjmp(&jb);
    if (v == 0) {
        jumps++;
        deep(5);
    }
    printf("jmp %d %d\n", v, jumps);
    formats();
    printf("done\n");
    _exit(0);
}
