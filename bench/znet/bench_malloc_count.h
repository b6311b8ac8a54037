// Counts the malloc, calloc and realloc calls of the program that links bench_malloc_count.cpp
// with -Wl,--wrap=malloc,--wrap=calloc,--wrap=realloc (the calls of statically linked code: the
// runtime's libraries and the benchmark).
#pragma once
#include <cstdint>

uint64_t bench_malloc_calls(void);
