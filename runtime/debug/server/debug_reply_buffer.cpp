#include "debug_reply_buffer.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

DebugReplyBuffer::DebugReplyBuffer(size_t capacity)
    : text_((char *)std::malloc(capacity + kTail)), capacity_(capacity) {
    if (text_) text_[0] = 0;
}

DebugReplyBuffer::~DebugReplyBuffer() { std::free(text_); }

bool DebugReplyBuffer::put(const char *fmt, ...) {
    if (!text_ || used_ >= capacity_) return false;
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(text_ + used_, capacity_ - used_, fmt, ap);
    va_end(ap);
    if (n < 0 || (size_t)n >= capacity_ - used_) {
        text_[used_] = 0;
        return false;
    }
    used_ += (size_t)n;
    return true;
}

void DebugReplyBuffer::close(const char *tail) {
    if (!text_) return;
    const size_t n = std::strlen(tail);
    if (n >= kTail) return;
    std::memcpy(text_ + used_, tail, n + 1);
    used_ += n;
}
