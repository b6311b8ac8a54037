// The ring dumps' common form. Request keys are found by the server's field readers; counts are
// clamped by each command; the reply is built in one heap buffer sized from the entries that can
// be printed (never from a count asked of an emptier ring), entries are appended while the text
// stays below the command's limit, and the list and the object are always closed, so a reply
// cut at its limit is still one valid JSON line. A buffer that cannot be had answers "oom".
#pragma once
#include <cstddef>
#include <cstdint>

#include "debug_reply_buffer.h"
#include "psx_log.h"

// An integer key (decimal, 0x hexadecimal or leading-0 octal, quoted or bare) clamped to [lo, hi].
int dump_int(const char *line, const char *key, int def, int lo, int hi);
// A hexadecimal key (optional 0x; a bare decimal number keeps its value): true when present,
// with its value (0 when it holds no hexadecimal digit) in *out.
bool dump_hex(const char *line, const char *key, uint32_t *out);
// A 64-bit number key whose base its prefix gives (0x hexadecimal, leading 0 octal, else
// decimal): true when present, with its value in *out.
bool dump_number(const char *line, const char *key, uint64_t *out);

// The slot the i-th step of a walk visits over a ring of `capacity` slots holding `total`
// entries whose next entry goes to slot head: forwards from the oldest entry held, or backwards
// from the newest.
uint64_t dump_walk_slot(uint64_t total, uint64_t capacity, uint64_t head, bool newest, uint64_t i);
// The slot of the k-th of the newest n entries, oldest first, of a ring whose next entry goes to
// slot head.
uint32_t dump_tail_slot(uint32_t head, uint32_t capacity, uint32_t n, uint32_t k);

// frame_lo and frame_hi of the owners' rings: -1 (or any negative value) leaves a side open.
struct DumpFrames {
    int lo, hi;
    bool pass(uint32_t frame) const { return (lo < 0 || (int64_t)frame >= lo) && (hi < 0 || (int64_t)frame <= hi); }
};
DumpFrames dump_frames(const char *line, int lo, int hi);
// Up to n bytes as a list of quoted "0x%02X" texts into out (7 n + 3 bytes are always enough).
void dump_byte_list(char *out, size_t size, const uint8_t *bytes, unsigned n);

class DebugDump {
public:
    // Room for the header, `entries` entries of at most `per_entry` bytes each, and the tail;
    // never more than one reply may carry.
    DebugDump(uint64_t entries, size_t per_entry);
    DebugDump(const DebugDump &) = delete;
    DebugDump &operator=(const DebugDump &) = delete;

    bool ok(void) const { return out_.ok(); }
    // The reply's text up to and including the list's opening bracket.
    void head(const char *fmt, ...) PSX_PRINTF(2, 3);
    // True while the text is shorter than limit and nothing was refused for want of room.
    bool below(uint64_t limit) const { return !full_ && out_.used() < limit; }
    uint64_t used(void) const { return out_.used(); }
    // The separator the next entry begins with: "" for the first, "," after it.
    const char *sep(void) const { return emitted_ ? "," : ""; }
    // One entry (its format begins with the separator's %s); once one does not fit, no other
    // is added.
    void entry(const char *fmt, ...) PSX_PRINTF(2, 3);
    uint32_t emitted(void) const { return emitted_; }
    // Closes the list and the object with the formatted tail and sends the reply.
    void send(const char *fmt, ...) PSX_PRINTF(2, 3);

private:
    DebugReplyBuffer out_;
    uint32_t emitted_ = 0;
    bool full_ = false;
};
