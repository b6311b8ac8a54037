/*
 * Reads request keys, turns ring positions into slots and builds the bounded replies of the dump
 * commands. A command constructs a DebugDump, checks ok(), then calls head once, entry for each
 * record and send last; a refused piece of text sets a flag that stops further entries while send
 * still closes the reply.
 */
#include "debug_dump.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "debug_server_reply.h"

namespace {

// The header's room beside the entries'; the tail has room of its own in the buffer.
constexpr uint64_t kHeadRoom = 512;
// A reply longer than the transport's reply buffer would be dropped whole: the text stops
// short of it (the tail and the line's end still fit).
constexpr uint64_t kMostText = DEBUG_REPLY_MAX_CAPACITY - 128;

// Capping the entry count before multiplying keeps the product from overflowing, and a per_entry
// of 0 counts as 1 in the division.
size_t capacity_for(uint64_t entries, size_t per_entry) {
    const uint64_t most_entries = (kMostText - kHeadRoom) / (per_entry ? per_entry : 1);
    return (size_t)(std::min(entries, most_entries) * per_entry + kHeadRoom);
}

}  // namespace

int dump_int(const char *line, const char *key, int def, int lo, int hi) {
    return std::clamp(json_get_int(line, key, def), lo, hi);
}

bool dump_hex(const char *line, const char *key, uint32_t *out) {
    char text[32];
    if (!json_get_str(line, key, text, sizeof text)) return false;
    *out = json_get_hex(line, key, 0);
    return true;
}

bool dump_number(const char *line, const char *key, uint64_t *out) {
    char text[32];
    if (!json_get_str(line, key, text, sizeof text)) return false;
    *out = std::strtoull(text, nullptr, 0);
    return true;
}

DumpFrames dump_frames(const char *line, int lo, int hi) {
    return {json_get_int(line, "frame_lo", lo), json_get_int(line, "frame_hi", hi)};
}

void dump_byte_list(char *out, size_t size, const uint8_t *bytes, unsigned n) {
    int pos = snprintf(out, size, "[");
    for (unsigned i = 0; i < n; i++) pos += snprintf(out + pos, size - (size_t)pos, "%s\"0x%02X\"", i ? "," : "", bytes[i]);
    snprintf(out + pos, size - (size_t)pos, "]");
}

// Until the ring has filled, its oldest entry is in slot 0, afterwards at head. With total 10,
// capacity 4 and head 2, the walk visits 2, 3, 0, 1, or 1, 0, 3, 2 for newest.
uint64_t dump_walk_slot(uint64_t total, uint64_t capacity, uint64_t head, bool newest, uint64_t i) {
    if (newest) return (head + capacity - 1 - i % capacity) % capacity;
    return ((total >= capacity ? head : 0) + i) % capacity;
}

// Adding capacity before subtracting keeps the sum from going below 0: head 2, capacity 8 and n 3
// give slots 7, 0, 1.
uint32_t dump_tail_slot(uint32_t head, uint32_t capacity, uint32_t n, uint32_t k) {
    return (uint32_t)(((uint64_t)head + capacity - n % capacity + k) % capacity);
}

DebugDump::DebugDump(uint64_t entries, size_t per_entry) : out_(capacity_for(entries, per_entry)) {}

void DebugDump::head(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    if (!out_.vput(fmt, ap)) full_ = true;
    va_end(ap);
}

void DebugDump::entry(const char *fmt, ...) {
    // Nothing shorter is let in after a refusal, so the list has no gap in its middle.
    if (full_) return;
    va_list ap;
    va_start(ap, fmt);
    if (out_.vput(fmt, ap)) emitted_++;
    else full_ = true;
    va_end(ap);
}

void DebugDump::send(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    out_.vclose(fmt, ap);
    va_end(ap);
    debug_server_send_line(out_.text());
}
