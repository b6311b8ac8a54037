/* The C library of the A0 table: strings, memory, characters, number conversion, rand,
   sorting and searching. Null pointers get the documented refusals (strlen(0) is 0, a copy
   to 0 does nothing); the retail kernel's known slips (memcmp past the mismatch, strstr
   missing overlapped matches, memmove's extra byte) are not reproduced. */
#include "kernel.h"

#define BLANK(c) ((c) == ' ' || ((c) >= 9 && (c) <= 13))

static u32 s_rand_state;
static char s_strtok_buf[256];
static char *s_strtok_at;

s32 ram_range(const void *p, u32 size) {
    const u32 a = (u32)p, seg = a >> 29, phys = a & 0x1FFFFFFFu;
    if (seg != 0 && seg != 4 && seg != 5) return 0;
    if (phys < USER_RAM_END) return size <= USER_RAM_END - phys;
    return phys >= 0x1F800000u && phys < 0x1F800400u && size <= 0x1F800400u - phys;
}

/* Memory a program may hand the kernel to fill: main RAM above the kernel's 64 KiB, or the
   scratchpad. */
s32 user_area(const void *p, u32 size) {
    return ram_range(p, size) && (((u32)p & 0x1FFFFFFFu) >= USER_RAM_FIRST);
}

/* Where DMA can put sectors: word-aligned main RAM above the kernel's 64 KiB. */
s32 dma_area(const void *p, u32 size) {
    const u32 phys = (u32)p & 0x1FFFFFFFu;
    return !((u32)p & 3) && user_area(p, size) && phys < USER_RAM_END;
}

s32 todigit(s32 c) {
    c &= 0xFF;
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 9999999;
}

s32 toupper(s32 c) {
    c &= 0xFF;
    return c >= 'a' && c <= 'z' ? c - 32 : c;
}

s32 tolower(s32 c) {
    c &= 0xFF;
    return c >= 'A' && c <= 'Z' ? c + 32 : c;
}

/* The digits of s in base after blanks and, when signed_, a '-'; a "0b" or "0x" prefix, or
   the one-letter octal prefix given, overrides the base. */
static u32 convert(const char *s, char **end, s32 base, s32 signed_, char octal_prefix) {
    s32 negative = 0, d;
    u32 value = 0;
    while (BLANK(*s)) s++;
    if (signed_ && *s == '-') {
        negative = 1;
        s++;
    }
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s += 2;
    } else if (s[0] == '0' && (s[1] == 'b' || s[1] == 'B')) {
        base = 2;
        s += 2;
    } else if (toupper(s[0]) == toupper(octal_prefix)) {
        base = 8;
        s += 1;
    }
    if (base < 2 || base > 36) base = 10;
    while ((d = todigit(*s)) < base) {
        value = value * (u32)base + (u32)d;
        s++;
    }
    if (end) *end = (char *)s;
    return negative ? 0u - value : value;
}

long strtol(const char *s, char **end, s32 base) { return s ? (long)convert(s, end, base, 1, 'o') : 0; }
u32 strtoul(const char *s, char **end, s32 base) { return s ? convert(s, end, base, 0, 'o') : 0; }
s32 atoi(const char *s) { return s ? (s32)convert(s, NULL, 10, 1, '0') : 0; }
s32 abs(s32 v) { return v < 0 ? -v : v; }

char *atob(const char *s, s32 *out) {
    char *end = (char *)s;
    const s32 v = (s32)strtol(s, &end, 10);
    if (ram_range(out, 4)) *out = v;
    return end;
}

u32 strlen(const char *s) {
    u32 n = 0;
    if (!s) return 0;
    while (s[n]) n++;
    return n;
}

char *strcpy(char *dst, const char *src) {
    char *d = dst;
    if (!dst || !src) return NULL;
    while ((*d++ = *src++) != 0) {
    }
    return dst;
}

char *strncpy(char *dst, const char *src, u32 n) {
    u32 i = 0;
    if (!dst || !src) return NULL;
    for (; i < n && src[i]; i++) dst[i] = src[i];
    for (; i < n; i++) dst[i] = 0;
    return dst;
}

char *strcat(char *dst, const char *src) {
    if (!dst || !src) return NULL;
    strcpy(dst + strlen(dst), src);
    return dst;
}

char *strncat(char *dst, const char *src, u32 n) {
    char *d;
    u32 i;
    if (!dst || !src) return NULL;
    d = dst + strlen(dst);
    for (i = 0; i < n && src[i]; i++) d[i] = src[i];
    d[i] = 0;
    return dst;
}

s32 strcmp(const char *a, const char *b) {
    if (!a || !b) return a == b ? 0 : a ? 1 : -1;
    while (*a && *a == *b) {
        a++;
        b++;
    }
    return (s32)(signed char)*a - (s32)(signed char)*b;
}

s32 strncmp(const char *a, const char *b, u32 n) {
    if (!a || !b) return a == b ? 0 : a ? 1 : -1;
    for (; n; n--, a++, b++) {
        if (*a != *b) return (s32)(signed char)*a - (s32)(signed char)*b;
        if (!*a) break;
    }
    return 0;
}

char *strchr(const char *s, s32 c) {
    if (!s) return NULL;
    for (;; s++) {
        if (*s == (char)c) return (char *)s;
        if (!*s) return NULL;
    }
}

char *strrchr(const char *s, s32 c) {
    const char *last = NULL;
    if (!s) return NULL;
    for (;; s++) {
        if (*s == (char)c) last = s;
        if (!*s) return (char *)last;
    }
}

char *strpbrk(const char *s, const char *list) {
    if (!s || !list) return NULL;
    for (; *s; s++)
        if (strchr(list, *s)) return (char *)s;
    return NULL;
}

u32 strspn(const char *s, const char *list) {
    u32 n = 0;
    if (!s || !list) return 0;
    while (s[n] && strchr(list, s[n])) n++;
    return n;
}

u32 strcspn(const char *s, const char *list) {
    u32 n = 0;
    if (!s || !list) return 0;
    while (s[n] && !strchr(list, s[n])) n++;
    return n;
}

/* The first call copies the string (up to 255 characters) into the kernel's buffer and the
   fragments come from there. */
char *strtok(char *s, const char *list) {
    char *start;
    if (!list) return NULL;
    if (s) {
        strncpy(s_strtok_buf, s, sizeof s_strtok_buf - 1);
        s_strtok_buf[sizeof s_strtok_buf - 1] = 0;
        s_strtok_at = s_strtok_buf;
    }
    if (!s_strtok_at) return NULL;
    s_strtok_at += strspn(s_strtok_at, list);
    if (!*s_strtok_at) {
        s_strtok_at = NULL;
        return NULL;
    }
    start = s_strtok_at;
    s_strtok_at += strcspn(s_strtok_at, list);
    if (*s_strtok_at) *s_strtok_at++ = 0;
    else s_strtok_at = NULL;
    return start;
}

char *strstr(const char *s, const char *sub) {
    u32 n;
    if (!s || !sub) return NULL;
    n = strlen(sub);
    for (; *s; s++)
        if (strncmp(s, sub, n) == 0) return (char *)s;
    return n ? NULL : (char *)s;
}

/* A length with the top bit set is refused, like a null destination. */
void *memcpy(void *dst, const void *src, u32 n) {
    u8 *d = dst;
    const u8 *s = src;
    if (!dst || !src || n > 0x7FFFFFFFu) return dst;
    while (n--) *d++ = *s++;
    return dst;
}

void *memset(void *dst, s32 c, u32 n) {
    u8 *d = dst;
    if (!dst || n == 0 || n > 0x7FFFFFFFu) return NULL;
    while (n--) *d++ = (u8)c;
    return dst;
}

void *memmove(void *dst, const void *src, u32 n) {
    u8 *d = dst;
    const u8 *s = src;
    if (!dst || !src || n > 0x7FFFFFFFu) return dst;
    if (d <= s || d >= s + n) return memcpy(dst, src, n);
    while (n--) d[n] = s[n];
    return dst;
}

s32 memcmp(const void *a, const void *b, u32 n) {
    const u8 *x = a, *y = b;
    if (!a || !b) return 0;
    for (; n; n--, x++, y++)
        if (*x != *y) return (s32)*x - (s32)*y;
    return 0;
}

void *memchr(const void *s, s32 c, u32 n) {
    const u8 *p = s;
    if (!s || n > 0x7FFFFFFFu) return NULL;
    for (; n; n--, p++)
        if (*p == (u8)c) return (void *)p;
    return NULL;
}

void *bcopy(const void *src, void *dst, u32 n) {
    if (!src) return NULL;
    memmove(dst, src, n);
    return (void *)src;
}

void *bzero(void *dst, u32 n) { return memset(dst, 0, n); }
s32 bcmp(const void *a, const void *b, u32 n) { return memcmp(a, b, n); }

s32 rand(void) {
    s_rand_state = s_rand_state * 0x41C64E6Du + 0x3039u;
    return (s32)((s_rand_state >> 16) & 0x7FFF);
}

void srand(u32 seed) { s_rand_state = seed; }

typedef s32 (*compare_fn)(const void *, const void *);

static void swap(u8 *a, u8 *b, u32 width) {
    while (width--) {
        const u8 t = *a;
        *a++ = *b;
        *b++ = t;
    }
}

/* Shell sort in place: no heap needed, whatever the element width. */
void qsort(void *base, u32 nel, u32 width, compare_fn cmp) {
    u8 *b = base;
    u32 gap, i, j;
    if (!base || !cmp || width == 0 || nel < 2 || nel > 0x7FFFFFFFu / width || !ram_range(base, nel * width)) return;
    for (gap = nel / 2; gap > 0; gap /= 2)
        for (i = gap; i < nel; i++)
            for (j = i; j >= gap && cmp(b + (j - gap) * width, b + j * width) > 0; j -= gap)
                swap(b + (j - gap) * width, b + j * width, width);
}

void *lsearch(const void *key, void *base, s32 nel, u32 width, compare_fn cmp) {
    u8 *b = base;
    s32 i;
    if (!b || !cmp) return NULL;
    for (i = 0; i < nel; i++, b += width)
        if (cmp(key, b) == 0) return b;
    return NULL;
}

void *bsearch(const void *key, void *base, s32 nel, u32 width, compare_fn cmp) {
    u8 *b = base;
    s32 lo = 0, hi = nel - 1;
    if (!b || !cmp) return NULL;
    while (lo <= hi) {
        const s32 mid = lo + (hi - lo) / 2;
        const s32 r = cmp(key, b + (u32)mid * width);
        if (r == 0) return b + (u32)mid * width;
        if (r < 0) hi = mid - 1;
        else lo = mid + 1;
    }
    return NULL;
}
