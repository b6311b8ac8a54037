// The projection divide's reciprocal of every depth below 0x8000, made when the code is built.
#include "gte.h"

constexpr std::array<uint32_t, 0x8000> k_gte_unr_reciprocals = [] {
    std::array<uint32_t, 0x8000> t{};
    for (uint32_t d = 1; d < 0x8000; ++d) {
        const int z = __builtin_clz((d << 16) | 0x8000u);
        t[d] = uint32_t((gte_unr_reciprocal(uint64_t(d) << z) << z) >> 1);
    }
    return t;
}();
