// Range lists of the trace commands: "lo,hi;lo,hi;..." (numbers strtoul base 0, physical).
#pragma once
#include <cstdint>

struct TraceRange {
    uint32_t lo, hi;   // physical, hi exclusive
};

// The number of ranges; -1 for a malformed text, a null argument or a negative max; -2 when the
// text holds more than max ranges.
int psx_debug_parse_trace_ranges(const char *text, TraceRange *out, int max);
