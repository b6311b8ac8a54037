// The held frame both filters keep: 32-bit pixels, rows packed, grown only when a frame grows.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

struct FrameHold {
    uint32_t *pixels;
    uint64_t capacity;  // pixels
    int32_t width, height;
};

// Room for width * height pixels; false (the old buffer kept) when memory is short.
inline bool frame_hold_fit(FrameHold *h, int width, int height) {
    uint64_t need = (uint64_t)width * (uint64_t)height;
    if (h->pixels && h->capacity >= need) return true;
    if (need > SIZE_MAX / 4) return false;
    auto *grown = (uint32_t *)std::realloc(h->pixels, (size_t)need * 4);
    if (!grown) return false;
    h->pixels = grown;
    h->capacity = need;
    return true;
}

inline bool frame_hold_same_size(const FrameHold *h, int width, int height) {
    return h->pixels && h->width == width && h->height == height;
}

// The caller's frame into the held one, row by row.
inline void frame_hold_store(FrameHold *h, const uint32_t *pixels, int stride) {
    const auto *src = (const uint8_t *)pixels;
    size_t row_bytes = (size_t)h->width * 4;
    if ((size_t)stride == row_bytes) {
        std::memcpy(h->pixels, src, row_bytes * (size_t)h->height);
        return;
    }
    for (int y = 0; y < h->height; y++)
        std::memcpy(h->pixels + (size_t)y * h->width, src + (size_t)y * stride, (size_t)h->width * 4);
}

// The checks both filters make before touching anything.
inline bool frame_args_ok(const void *pixels, int width, int height, int stride) {
    return pixels && width > 0 && height > 0 && stride >= 0 && (int64_t)stride >= (int64_t)width * 4;
}
