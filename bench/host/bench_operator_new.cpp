/*
 * Routes global operator new to malloc and delete to free; array allocations go through the scalar
 * form and are counted once.
 */
#include "bench_operator_new.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<uint64_t> s_calls{0};
}

uint64_t bench_operator_new_calls(void) { return s_calls.load(); }

void *operator new(size_t size) {
    s_calls++;
    // malloc(0) may return null without being out of memory, so size 0 requests one byte.
    if (void *p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void *operator new[](size_t size) { return operator new(size); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete[](void *p, size_t) noexcept { std::free(p); }
