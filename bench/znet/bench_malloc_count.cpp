/*
 * Each wrapper adds one to a shared atomic before handing the call to the C library's function, so
 * failed requests count too, free never does, and the total only grows.
 */
#include "bench_malloc_count.h"

#include <atomic>
#include <cstddef>

namespace {
std::atomic<uint64_t> s_calls{0};
}

extern "C" {
void *__real_malloc(size_t size);
void *__real_calloc(size_t n, size_t size);
void *__real_realloc(void *p, size_t size);

void *__wrap_malloc(size_t size) {
    s_calls++;
    return __real_malloc(size);
}
void *__wrap_calloc(size_t n, size_t size) {
    s_calls++;
    return __real_calloc(n, size);
}
void *__wrap_realloc(void *p, size_t size) {
    s_calls++;
    return __real_realloc(p, size);
}
}

uint64_t bench_malloc_calls(void) { return s_calls.load(); }
