// write_bulk: a strict reader of its two keys, every check before the first byte is stored.
#include "debug_bulk_write.h"

#include <cstring>

#include "psx_loadstore.h"
#include "psx_memory.h"

namespace {

constexpr size_t kMaxBytes = 1024;

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
const char *skip_ws(const char *p) {
    while (is_ws(*p)) p++;
    return p;
}
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// p at an opening quote: the text up to the closing one, refusing backslashes and control bytes.
bool read_string(const char *p, const char **begin, size_t *len) {
    if (*p != '"') return false;
    const char *s = ++p;
    for (; *p && *p != '"'; p++)
        if (*p == '\\' || (unsigned char)*p < 0x20) return false;
    if (*p != '"') return false;
    *begin = s;
    *len = (size_t)(p - s);
    return true;
}

// The value after "key" and its colon (white space skipped), or null.
const char *value_after(const char *request, const char *quoted_key) {
    const char *p = strstr(request, quoted_key);
    if (!p) return nullptr;
    p = skip_ws(p + strlen(quoted_key));
    if (*p != ':') return nullptr;
    return skip_ws(p + 1);
}

}  // namespace

const char *debug_bulk_write(const char *request) {
    if (!request) return "missing or invalid hex string";
    const char *addr_text = nullptr;
    size_t addr_len = 0;
    const char *addr_value = value_after(request, "\"addr\"");
    bool addr_is_string = addr_value && *addr_value == '"';
    if (addr_is_string && !read_string(addr_value, &addr_text, &addr_len)) addr_is_string = false, addr_value = nullptr;

    const char *hex_text = nullptr;
    size_t hex_len = 0;
    const char *hex_value = value_after(request, "\"hex\"");
    if (!hex_value || !read_string(hex_value, &hex_text, &hex_len)) return "missing or invalid hex string";

    uint64_t addr = 0;
    if (addr_is_string) {
        const char *t = addr_text;
        size_t n = addr_len;
        if (n >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t += 2, n -= 2;
        if (n < 1 || n > 8) return "bad addr";
        for (size_t i = 0; i < n; i++) {
            int d = hex_digit(t[i]);
            if (d < 0) return "bad addr";
            addr = addr << 4 | (uint64_t)d;
        }
    } else {
        if (!addr_value || *addr_value < '0' || *addr_value > '9') return "missing or invalid addr";
        const char *p = addr_value;
        if (*p == '0' && p[1] >= '0' && p[1] <= '9') return "bad addr";
        for (; *p >= '0' && *p <= '9'; p++) {
            addr = addr * 10 + (uint64_t)(*p - '0');
            if (addr > 0xFFFFFFFFull) return "bad addr";
        }
        if (!(is_ws(*p) || *p == ',' || *p == '}')) return "bad addr";
    }

    if (hex_len < 2 || hex_len > 2 * kMaxBytes || (hex_len & 1)) return "hex must contain 1 to 1024 complete bytes";
    const size_t n = hex_len / 2;
    const uint32_t a = (uint32_t)addr;
    if (a & 0x1F800000u) return "write outside contiguous main RAM";
    const uint32_t offset = a & g_psx_ram_mask & 0x1FFFFFFFu;
    if ((uint64_t)g_psx_ram_size - offset < n) return "write outside contiguous main RAM";

    uint8_t bytes[kMaxBytes];
    for (size_t i = 0; i < n; i++) {
        int hi = hex_digit(hex_text[2 * i]), lo = hex_digit(hex_text[2 * i + 1]);
        if (hi < 0 || lo < 0) return "bad hex";
        bytes[i] = (uint8_t)(hi << 4 | lo);
    }
    for (size_t i = 0; i < n; i++) psx_host_write_byte(a + (uint32_t)i, bytes[i]);
    return nullptr;
}
