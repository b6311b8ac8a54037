// A reply written in pieces: the head, every element and the tail are lines of their own (the
// transport ends each with a line feed) and together still one JSON object. Elements stop once
// the reply nears the transport's limit, so the tail, and with it a valid object, always goes out.
#pragma once
#include <cstdint>

#include "psx_log.h"

class DebugPieces {
public:
    // comma_piece: the separating comma is a piece of its own rather than the element's first byte.
    explicit DebugPieces(bool comma_piece) : comma_piece_(comma_piece) {}
    void head(const char *fmt, ...) PSX_PRINTF(2, 3);
    // True while another element may be written.
    bool room(void) const;
    void element(const char *fmt, ...) PSX_PRINTF(2, 3);
    void tail(const char *fmt, ...) PSX_PRINTF(2, 3);
    uint32_t emitted(void) const { return emitted_; }

private:
    bool comma_piece_;
    uint32_t emitted_ = 0;
};
