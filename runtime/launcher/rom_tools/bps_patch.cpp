// BPS version 1: "BPS1", the source, target and metadata sizes, the metadata, the actions, and
// a footer of three little-endian CRC-32s (source, target, the patch without its last 4 bytes).
// Every number is at most 10 bytes and fits 64 bits; every end and relative offset is checked
// in 64 bits; a target above the cap is refused before anything is allocated.
#include <cstdlib>
#include <cstring>

#include "ips_patch.h"
#include "rom_digests.h"
#include "rom_patch_alloc.h"

namespace {
enum : uint64_t { kSourceRead = 0, kTargetRead = 1, kSourceCopy = 2, kTargetCopy = 3 };
constexpr uint64_t kMaxRelative = 0x7FFFFFFFFFFFFFFFull;

uint32_t le32(const unsigned char *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// One number from *pos, ending before `end`; 0 when cut, longer than 10 bytes or above 2^64 - 1.
int bps_number(const unsigned char *patch, uint64_t end, uint64_t *pos, uint64_t *value) {
    uint64_t v = 0, shift = 1;
    for (int i = 0; i < 10; i++) {
        if (*pos >= end) return 0;
        const unsigned char b = patch[(*pos)++];
        uint64_t part;
        if (__builtin_mul_overflow((uint64_t)(b & 0x7F), shift, &part) || __builtin_add_overflow(v, part, &v)) return 0;
        if (b & 0x80) {
            *value = v;
            return 1;
        }
        if (i == 9) return 0;
        shift <<= 7;
        if (__builtin_add_overflow(v, shift, &v)) return 0;
    }
    return 0;
}

// Moves a relative offset by a signed number (sign in bit 0); 0 below 0 or above 2^63 - 1.
int bps_move(uint64_t number, uint64_t *offset) {
    const uint64_t delta = number >> 1;
    if (number & 1) {
        if (delta > *offset) return 0;
        *offset -= delta;
        return 1;
    }
    if (delta > kMaxRelative - *offset) return 0;
    *offset += delta;
    return 1;
}

// Runs the actions from *pos into `target`; 1 when the target is full exactly at the footer.
int bps_actions(const unsigned char *source, uint64_t source_len, const unsigned char *patch, uint64_t end,
                uint64_t pos, unsigned char *target, uint64_t target_len) {
    uint64_t out_pos = 0, source_rel = 0, target_rel = 0;
    while (out_pos < target_len) {
        uint64_t action;
        if (!bps_number(patch, end, &pos, &action)) return 0;
        const uint64_t length = (action >> 2) + 1;
        if (length > target_len - out_pos) return 0;
        const uint64_t command = action & 3;
        if (command == kSourceRead) {
            if (out_pos + length > source_len) return 0;
            std::memcpy(target + out_pos, source + out_pos, length);
        } else if (command == kTargetRead) {
            if (length > end - pos) return 0;
            std::memcpy(target + out_pos, patch + pos, length);
            pos += length;
        } else {
            uint64_t number;
            uint64_t &rel = command == kSourceCopy ? source_rel : target_rel;
            if (!bps_number(patch, end, &pos, &number) || !bps_move(number, &rel)) return 0;
            if (command == kSourceCopy) {
                if (rel > source_len || length > source_len - rel) return 0;
                std::memcpy(target + out_pos, source + rel, length);
            } else {
                // Each byte reads behind the output, so a run closer than its length repeats.
                if (rel >= out_pos) return 0;
                if (out_pos - rel >= length)
                    std::memcpy(target + out_pos, target + rel, length);
                else
                    for (uint64_t i = 0; i < length; i++) target[out_pos + i] = target[rel + i];
            }
            rel += length;
        }
        out_pos += length;
    }
    return pos == end;
}
}  // namespace

// Kept for callers that apply a patch they know is BPS.
int bps_apply(const unsigned char *source, uint64_t source_len, const unsigned char *patch, uint64_t patch_len,
              unsigned char **out, uint64_t *out_len) {
    if (!out || !out_len || (source_len > 0 && !source) || !patch || patch_len < 19 ||
        std::memcmp(patch, "BPS1", 4) != 0)
        return 0;
    const uint64_t end = patch_len - 12;
    const uint32_t source_crc = le32(patch + end), target_crc = le32(patch + end + 4);
    if (zorvekui_crc32_compute(patch, patch_len - 4) != le32(patch + end + 8)) return 0;
    uint64_t pos = 4, source_size, target_size, meta_size;
    if (!bps_number(patch, end, &pos, &source_size) || !bps_number(patch, end, &pos, &target_size) ||
        !bps_number(patch, end, &pos, &meta_size))
        return 0;
    if (source_size != source_len || meta_size > end - pos || target_size > ROM_PATCH_MAX_OUTPUT) return 0;
    pos += meta_size;
    if (zorvekui_crc32_compute(source, source_len) != source_crc) return 0;
    if (target_size == 0 && (pos != end || target_crc != 0)) return 0;
    unsigned char *target = rom_patch_alloc(target_size);
    if (!target) return 0;
    if (!bps_actions(source, source_len, patch, end, pos, target, target_size) ||
        zorvekui_crc32_compute(target, target_size) != target_crc) {
        std::free(target);
        return 0;
    }
    *out = target;
    *out_len = target_size;
    return 1;
}
