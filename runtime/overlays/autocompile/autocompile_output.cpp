// The child's output as the watch thread hands it over: split into lines (CR ignored, a line of
// more than 1022 characters a parse failure), the result line and the published modules picked
// out, and the last 8 KiB kept as the output tail.
#include <cctype>
#include <cstring>
#include <new>

#include "autocompile_internal.h"

namespace {

constexpr char kPublished[] = "PSX_SHARD_PUBLISHED ";

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// A literal word of the pattern; a space in it matches any white space, also none.
bool expect(const char *&p, const char *word) {
    for (; *word; word++) {
        if (*word == ' ') {
            while (space(*p)) p++;
            continue;
        }
        if (*p != *word) return false;
        p++;
    }
    return true;
}

// An unsigned number as %u reads it (white space before it skipped).
bool number(const char *&p, unsigned *out) {
    while (space(*p)) p++;
    if (*p == '+') p++;
    if (!std::isdigit((unsigned char)*p)) return false;
    unsigned long v = 0;
    for (; std::isdigit((unsigned char)*p); p++) v = v * 10 + (unsigned)(*p - '0');
    *out = (unsigned)v;
    return true;
}

bool rest_is_tokens(const char *p) {
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '\r') p++;
        if (!*p) return true;
        const char *key = p;
        while (std::isalnum((unsigned char)*p) || *p == '_') p++;
        if (p == key || *p != '=') return false;
        p++;
        if (!std::isdigit((unsigned char)*p)) return false;
        while (std::isdigit((unsigned char)*p)) p++;
        if (*p && *p != ' ' && *p != '\t' && *p != '\r') return false;
    }
}

void end_line() {
    AutocompileRun &r = autocompile_run();
    if (r.overflow) {
        r.parse_failures++;
    } else {
        unsigned ok, failed, skipped;
        if (autocompile_result_line(r.line.c_str(), &ok, &failed, &skipped)) {
            r.result_seen = 1;
            r.shard_ok = ok;
            r.shard_fail = failed;
            r.shard_skipped = skipped;
        } else if (r.line.size() > sizeof kPublished - 1 && r.line.compare(0, sizeof kPublished - 1, kPublished) == 0) {
            const size_t n = r.line.size() - (sizeof kPublished - 1);
            if (n > AUTOCOMPILE_PUBLISHED_PATH_MAX) {
                r.parse_failures++;
            } else if (auto *item = new (std::nothrow) PublishedShard{}) {
                std::memcpy(item->path, r.line.data() + sizeof kPublished - 1, n);
                item->path[n] = 0;
                if (r.raw_tail) r.raw_tail->next = item;
                else r.raw_head = item;
                r.raw_tail = item;
                r.cv.notify_one();
            } else {
                r.drops++;
            }
        }
    }
    r.line.clear();
    r.overflow = false;
}

// Bytes of one line (no line feed among them) appended, carriage returns dropped, the overflow
// flag set past 1023 characters.
void append_to_line(const char *p, const char *stop) {
    AutocompileRun &r = autocompile_run();
    while (p < stop) {
        const char *cr = (const char *)std::memchr(p, '\r', (size_t)(stop - p));
        const char *piece_end = cr ? cr : stop;
        const size_t n = (size_t)(piece_end - p);
        const size_t room = r.line.size() < AUTOCOMPILE_LINE_MAX ? AUTOCOMPILE_LINE_MAX - r.line.size() : 0;
        r.line.append(p, n < room ? n : room);
        if (n > room) r.overflow = true;
        p = cr ? cr + 1 : stop;
    }
}

}  // namespace

bool autocompile_result_line(const char *line, unsigned *ok, unsigned *failed, unsigned *skipped) {
    if (!line) return false;
    const char *p = line;
    unsigned a, b, c;
    if (!expect(p, "PSX_SHARD_RESULT ok=") || !number(p, &a) || !expect(p, " failed=") || !number(p, &b) ||
        !expect(p, " skipped=") || !number(p, &c) || !rest_is_tokens(p))
        return false;
    *ok = a;
    *failed = b;
    *skipped = c;
    return true;
}


void autocompile_feed_output(const char *data, size_t size) {
    AutocompileRun &r = autocompile_run();
    const char *p = data, *end = data + size;
    while (p < end) {
        const char *nl = (const char *)std::memchr(p, '\n', (size_t)(end - p));
        if (!nl) {
            append_to_line(p, end);
            break;
        }
        // A whole line of the chunk that fits and cannot be a result or a publication is done with.
        const size_t n = (size_t)(nl - p);
        if (r.line.empty() && !r.overflow && n && n <= AUTOCOMPILE_LINE_MAX && *p != 'P' && *p != '\r') {
            p = nl + 1;
            continue;
        }
        append_to_line(p, nl);
        end_line();
        p = nl + 1;
    }
    r.tail.append(data, size);
}

void OutputTail::append(const char *data, size_t n) {
    if (n >= AUTOCOMPILE_TAIL) {
        std::memcpy(ring, data + n - AUTOCOMPILE_TAIL, AUTOCOMPILE_TAIL);
        pos = 0;
        len = AUTOCOMPILE_TAIL;
        return;
    }
    const size_t first = n < AUTOCOMPILE_TAIL - pos ? n : AUTOCOMPILE_TAIL - pos;
    std::memcpy(ring + pos, data, first);
    std::memcpy(ring, data + first, n - first);
    pos = (pos + n) % AUTOCOMPILE_TAIL;
    len = len + n < AUTOCOMPILE_TAIL ? len + n : (size_t)AUTOCOMPILE_TAIL;
}

std::string OutputTail::last(size_t n) const {
    if (n > len) n = len;
    const size_t start = (pos + AUTOCOMPILE_TAIL - n) % AUTOCOMPILE_TAIL;
    std::string out(ring + start, n < AUTOCOMPILE_TAIL - start ? n : AUTOCOMPILE_TAIL - start);
    out.append(ring, n - out.size());
    return out;
}

void autocompile_end_output(void) {
    if (!autocompile_run().line.empty() || autocompile_run().overflow) autocompile_run().parse_failures++;
    autocompile_run().line.clear();
    autocompile_run().overflow = false;
}
