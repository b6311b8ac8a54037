// A reply built in a buffer of fixed size, for the listings that stop when their buffer is
// nearly full: a piece is written whole or not at all, and the closing text has room of its own
// beyond the capacity, so a listing cut at its limit still closes as valid JSON.
#pragma once
#include <cstdarg>
#include <cstddef>

#include "psx_log.h"

class DebugReplyBuffer {
public:
    explicit DebugReplyBuffer(size_t capacity);   // ok() is false when the buffer cannot be had
    ~DebugReplyBuffer();
    DebugReplyBuffer(const DebugReplyBuffer &) = delete;
    DebugReplyBuffer &operator=(const DebugReplyBuffer &) = delete;

    bool ok(void) const { return text_ != nullptr; }
    size_t room(void) const { return capacity_ - used_; }   // bytes still free
    size_t used(void) const { return used_; }               // bytes of text so far
    // Appends the formatted piece when it fits with its terminator; false (nothing written) otherwise.
    bool put(const char *fmt, ...) PSX_PRINTF(2, 3);
    bool vput(const char *fmt, va_list ap);
    // Appends the formatted closing text (at most 63 characters), which always fits.
    void close(const char *fmt, ...) PSX_PRINTF(2, 3);
    void vclose(const char *fmt, va_list ap);
    const char *text(void) const { return text_; }

private:
    static constexpr size_t kTail = 64;
    char *text_;
    size_t capacity_;
    size_t used_ = 0;
};
