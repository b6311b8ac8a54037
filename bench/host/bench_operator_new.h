// Counts every allocation made through operator new in the program that links
// bench_operator_new.cpp (which replaces the global operator new and delete).
#pragma once
#include <cstdint>

uint64_t bench_operator_new_calls(void);
