#include "debug_reply_buffer.h"

#include <cstdio>
#include <cstdlib>

DebugReplyBuffer::DebugReplyBuffer(size_t capacity)
    : text_((char *)std::malloc(capacity + kTail)), capacity_(capacity) {
    if (text_) text_[0] = 0;
}

DebugReplyBuffer::~DebugReplyBuffer() { std::free(text_); }

bool DebugReplyBuffer::put(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const bool fits = vput(fmt, ap);
    va_end(ap);
    return fits;
}

bool DebugReplyBuffer::vput(const char *fmt, va_list ap) {
    if (!text_ || used_ >= capacity_) return false;
    const int n = std::vsnprintf(text_ + used_, capacity_ - used_, fmt, ap);
    if (n < 0 || (size_t)n >= capacity_ - used_) {
        text_[used_] = 0;
        return false;
    }
    used_ += (size_t)n;
    return true;
}

void DebugReplyBuffer::close(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vclose(fmt, ap);
    va_end(ap);
}

void DebugReplyBuffer::vclose(const char *fmt, va_list ap) {
    if (!text_) return;
    const int n = std::vsnprintf(text_ + used_, kTail, fmt, ap);
    if (n < 0 || (size_t)n >= kTail) {
        text_[used_] = 0;
        return;
    }
    used_ += (size_t)n;
}
