/* Heaps: the program's (InitHeap, malloc, free, calloc, realloc) and the kernel's control
   block memory at 0xE000 (alloc_kernel_memory, free_kernel_memory). Blocks are laid end to
   end, each after a header word holding its size, bit 0 set while it is free; free blocks
   merge as malloc walks past them. A pointer that is not a block of the heap is ignored. */
#include "kernel.h"

#define FREE_BIT 1u
#define HEADER 4u

struct heap g_kernel_heap;
static struct heap s_user_heap;

static u32 *header_at(u32 a) { return (u32 *)a; }
static u32 size_of(u32 h) { return h & ~3u; }

void heap_init(struct heap *h, void *addr, u32 size) {
    u32 start = ((u32)addr + 3) & ~3u;
    const u32 end = ((u32)addr + size) & ~3u;
    h->start = h->end = 0;
    if (!addr || size < 2 * HEADER || end <= start || end - start < 2 * HEADER || !ram_range(addr, size)) return;
    h->start = start;
    h->end = end;
    *header_at(start) = (end - start - HEADER) | FREE_BIT;
}

static void *heap_alloc(struct heap *h, u32 size) {
    u32 at = h->start;
    if (!h->end || size == 0 || size > h->end - h->start) return NULL;
    size = (size + 3) & ~3u;
    while (at + HEADER <= h->end) {
        u32 word = *header_at(at), sz = size_of(word);
        if (sz > h->end - at - HEADER) return NULL;   /* a header a program overwrote */
        if (word & FREE_BIT) {
            u32 next = at + HEADER + sz;
            while (next + HEADER <= h->end && (*header_at(next) & FREE_BIT) &&
                   size_of(*header_at(next)) <= h->end - next - HEADER) {
                sz += HEADER + size_of(*header_at(next));
                next = at + HEADER + sz;
            }
            if (sz >= size) {
                if (sz - size >= 2 * HEADER) {
                    *header_at(at + HEADER + size) = (sz - size - HEADER) | FREE_BIT;
                    sz = size;
                }
                *header_at(at) = sz;
                return (void *)(at + HEADER);
            }
            *header_at(at) = sz | FREE_BIT;
        }
        at += HEADER + sz;
    }
    return NULL;
}

/* The header of the block at p, or null when p does not start a block in use. */
static u32 *block_of(struct heap *h, void *p) {
    u32 at = h->start;
    const u32 want = (u32)p - HEADER;
    if (!h->end || !p) return NULL;
    while (at + HEADER <= h->end && at <= want) {
        const u32 word = *header_at(at), sz = size_of(word);
        if (sz > h->end - at - HEADER) return NULL;
        if (at == want) return (word & FREE_BIT) ? NULL : header_at(at);
        at += HEADER + sz;
    }
    return NULL;
}

static void heap_free(struct heap *h, void *p) {
    u32 *hdr = block_of(h, p);
    if (hdr) *hdr |= FREE_BIT;
}

/* The program's heap may not lie over the kernel's memory. */
void init_heap(void *addr, u32 size) {
    if (user_area(addr, size)) heap_init(&s_user_heap, addr, size);
    else s_user_heap.start = s_user_heap.end = 0;
}
void *malloc(u32 size) { return heap_alloc(&s_user_heap, size); }
void free(void *p) { heap_free(&s_user_heap, p); }

void *calloc(u32 n, u32 size) {
    void *p;
    if (size && n > 0xFFFFFFFFu / size) return NULL;
    p = malloc(n * size);
    if (p) memset(p, 0, n * size);
    return p;
}

/* The old block's bytes, as many as both hold, move to the new one. */
void *realloc(void *p, u32 size) {
    u32 *hdr;
    void *q;
    u32 keep;
    if (!p) return malloc(size);
    if (!size) {
        free(p);
        return NULL;
    }
    hdr = block_of(&s_user_heap, p);
    if (!hdr) return NULL;
    keep = size_of(*hdr) < size ? size_of(*hdr) : size;
    q = malloc(size);
    if (!q) return NULL;
    memcpy(q, p, keep);
    free(p);
    return q;
}

void *alloc_kernel_memory(u32 size) { return heap_alloc(&g_kernel_heap, size); }
void free_kernel_memory(void *p) { heap_free(&g_kernel_heap, p); }
