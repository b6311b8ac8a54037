// The JSON writer of the loader's dumps: a caller's buffer filled item by item, each item whole
// or not at all, with room kept for the closers so that the text is valid JSON at any buffer
// size (empty when even the opener and closers do not fit).
#pragma once
#include <cstddef>

#include "psx_log.h"

class OverlayJsonOut {
public:
    // closers: the bytes close() will write (their room is kept from the start).
    OverlayJsonOut(char *buffer, size_t size, size_t closers);
    // Appends one formatted item; false (nothing appended) when it does not fit.
    bool add(const char *fmt, ...) PSX_PRINTF(2, 3);
    // Bytes left for items.
    size_t room() const;
    // Writes the closers; the text's length.
    int close(const char *closers);

private:
    char *m_buffer;
    size_t m_size, m_len = 0, m_reserve;
    bool m_dead;
};
