// The dumps' JSON writer (overlay_json_out.h).
#include "overlay_json_out.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

OverlayJsonOut::OverlayJsonOut(char *buffer, size_t size, size_t closers)
    : m_buffer(buffer), m_size(size), m_reserve(closers + 1), m_dead(!buffer || size < closers + 1) {
    if (buffer && size) buffer[0] = 0;
}

size_t OverlayJsonOut::room() const { return m_dead || m_len + m_reserve >= m_size ? 0 : m_size - m_reserve - m_len; }

bool OverlayJsonOut::add(const char *fmt, ...) {
    if (m_dead) return false;
    va_list ap;
    va_start(ap, fmt);
    const size_t free_bytes = m_size - m_len;
    const int n = std::vsnprintf(m_buffer + m_len, free_bytes, fmt, ap);
    va_end(ap);
    if (n < 0 || (size_t)n > room()) {
        m_buffer[m_len] = 0;
        // The opener itself does not fit: nothing at all is written.
        if (m_len == 0) m_dead = true;
        return false;
    }
    m_len += (size_t)n;
    return true;
}

int OverlayJsonOut::close(const char *closers) {
    if (m_dead) {
        if (m_buffer && m_size) m_buffer[0] = 0;
        return 0;
    }
    const size_t n = std::strlen(closers);
    std::memcpy(m_buffer + m_len, closers, n + 1);
    m_len += n;
    return (int)m_len;
}
