// The ".ranges" manifest of a compiled module, read a chunk at a time into one short line at a time.
// Outside input: every line, field and count is bounded before it is used, and any breach
// rejects the whole manifest (a module without an accepted manifest is never loaded).
#include "overlay_manifest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// A line counts as the header only when it starts with exactly these 31 bytes, the closing space
// included; the label is whatever follows them.
constexpr char kProvenance[] = "# psxzorvek overlay provenance ";
constexpr size_t kProvenanceLen = sizeof kProvenance - 1;   // 31
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kLimit8M = 0x800000u;

// Per byte: its hexadecimal digit value (0 to 15), kSpace for whitespace, kOther otherwise.
constexpr int8_t kSpace = -2, kOther = -1;
// Filled at compile time, so each test is one lookup that no locale can change. The line feed is
// left out of the whitespace because read_lines cuts the lines there.
struct ByteClasses {
    int8_t of[256];
    constexpr ByteClasses() : of{} {
        for (int c = 0; c < 256; c++) of[c] = kOther;
        for (int c = '0'; c <= '9'; c++) of[c] = (int8_t)(c - '0');
        for (int c = 'a'; c <= 'f'; c++) of[c] = (int8_t)(c - 'a' + 10);
        for (int c = 'A'; c <= 'F'; c++) of[c] = (int8_t)(c - 'A' + 10);
        for (int c : {'\t', '\v', '\f', '\r', ' '}) of[c] = kSpace;
    }
};
constexpr ByteClasses kClass;

bool is_space(char c) { return kClass.of[(unsigned char)c] == kSpace; }

// Folds both negative classes into -1, so whitespace ends a number just as a stray letter does;
// the caller then looks at which of the two it was.
int hex_value(char c) { return kClass.of[(unsigned char)c] >= 0 ? kClass.of[(unsigned char)c] : -1; }

// True when none of the n bytes is NUL or above 0x7F; eight at a time.
bool plain_bytes(const char *p, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        // Subtracting 1 from a zero byte borrows into its high bit, and ~w drops bytes that had
        // that bit set already. A 0x01 byte just above a zero may be flagged too, which does no
        // harm: only whether anything was flagged matters.
        const uint64_t zero = (w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull;
        if ((w & 0x8080808080808080ull) | zero) return false;
    }
    for (; i < n; i++)
        if (p[i] == 0 || (unsigned char)p[i] >= 0x80) return false;
    return true;
}

// Works on a span that has no terminating NUL, so every read of *p comes after a test against end.
struct Cursor {
    const char *p;
    const char *end;
    void skip_space() {
        while (p < end && is_space(*p)) p++;
    }
    // 1 to digits hexadecimal digits followed by whitespace or the end.
    bool field(int digits, uint64_t *out) {
        skip_space();
        uint64_t v = 0;
        int n = 0;
        for (; p < end; p++, n++) {
            const int h = hex_value(*p);
            if (h < 0) break;
            // Tested before the shift, so v cannot lose high bits even with 16 digits. Leading
            // zeros count as well: with a limit of 8, "080010000" fails at its ninth digit.
            if (n == digits) return false;
            v = v << 4 | (uint64_t)h;
        }
        // Fails an empty field and a number that runs into another character: "12G" stops at G,
        // which is no whitespace.
        if (n == 0 || (p < end && !is_space(*p))) return false;
        *out = v;
        return true;
    }
    // Ends a record's field list: anything but whitespace after the last field makes the line
    // malformed.
    bool only_space() {
        skip_space();
        return p == end;
    }
};

// Holds what must outlive one line: the S line seen, the headers counted and the breach flag,
// which read_lines tests after each line so that nothing is parsed after a breach.
struct Parser {
    OverlayManifest *m;
    bool malformed = false;
    bool s_seen = false;
    int headers = 0;

    // Makes room for one more record. Each pointer is stored as soon as its realloc succeeds, but
    // capacity rises only after both have; if the second fails, records is merely larger than
    // capacity says and is still freed by the release.
    bool grow() {
        if (m->count < m->capacity) return true;
        if (m->capacity >= OVERLAY_MANIFEST_RECORD_CAP) return false;
        const int32_t want = m->capacity < OVERLAY_MANIFEST_INITIAL ? OVERLAY_MANIFEST_INITIAL : m->capacity * 2;
        auto *records = static_cast<OverlayManifestRecord *>(std::realloc(m->records, (size_t)want * sizeof *m->records));
        if (!records) return false;
        m->records = records;
        auto *scratch = static_cast<uint32_t *>(std::realloc(m->scratch, (size_t)want * sizeof *m->scratch));
        if (!scratch) return false;
        m->scratch = scratch;
        m->capacity = want;
        return true;
    }

    void header(const char *c, size_t n) {
        // A second header spoils the provenance whatever its label says, but does not reject the
        // manifest.
        if (++headers > 1) {
            m->provenance = -1;
            return;
        }
        // Cannot wrap: line() calls this only with n of at least 31.
        const size_t tail = n - kProvenanceLen;
        const char *label = c + kProvenanceLen;
        if (tail == 9 && std::memcmp(label, "hosted-v1", 9) == 0) m->provenance = 1;
        else if (tail == 9 && std::memcmp(label, "orphan-v1", 9) == 0) m->provenance = 2;
        else m->provenance = -1;
    }

    bool record(char kind, Cursor &c) {
        uint64_t a = 0, b = 0;
        switch (kind) {
        case 'S':
            // S may come once and only before the first F, because each F is checked against the
            // segment when it is read. Without an S line the 0x80000000 set by
            // overlay_manifest_parse stands.
            if (s_seen || m->count > 0 || !c.field(8, &a) || !c.only_space()) return false;
            if (a != 0 && a != 0x80000000u && a != 0xA0000000u) return false;
            s_seen = true;
            m->segment = (uint32_t)a;
            return true;
        case 'P':
            if (m->p_seen || !c.field(16, &a) || !c.only_space()) return false;
            m->p_seen = 1;
            m->pair_id = a;
            return true;
        case 'F': {
            if (!c.field(8, &a) || !c.field(8, &b) || !c.only_space()) return false;
            // The top three bits must be the segment's: 0x80012340 gives 0x80000000. grow() comes
            // last, so a refused line allocates nothing, and before the reference below is taken,
            // since realloc may move the array.
            if (((uint32_t)a & 0xE0000000u) != m->segment || !grow()) return false;
            OverlayManifestRecord &r = m->records[m->count++];
            std::memset(&r, 0, sizeof r);
            r.entry = (uint32_t)a;
            r.checksum = (uint32_t)b;
            r.valid = 1;
            return true;
        }
        default: {   // 'R'
            if (m->count == 0) return true;   // before the first F: ignored
            if (!c.field(8, &a) || !c.field(8, &b) || !c.only_space() || b == 0) return false;
            // An R line belongs to the latest F line, so the order of lines in the manifest
            // carries meaning.
            OverlayManifestRecord &r = m->records[m->count - 1];
            if (r.range_count >= OVERLAY_MAX_RANGES) return false;
            r.start[r.range_count] = (uint32_t)a;
            r.length[r.range_count] = (uint32_t)b;
            r.range_count++;
            return true;
        }
        }
    }

    // One line's characters before its first CR.
    void line(const char *c, size_t n) {
        if (n > OVERLAY_MANIFEST_LINE_MAX) {
            malformed = true;
            return;
        }
        // The length test guarantees 31 readable bytes for memcmp. The prefix must start in the
        // first column; after leading spaces the line reaches the kind test below, where '#' is
        // ignored.
        if (n > kProvenanceLen - 1 && std::memcmp(c, kProvenance, kProvenanceLen) == 0) {
            header(c, n);
            return;
        }
        Cursor cur{c, c + n};
        cur.skip_space();
        if (cur.p == cur.end) return;
        const char kind = *cur.p++;
        // Lines of another kind, or with text glued to the letter such as "Fx", are skipped and
        // not rejected. strchr would also match a NUL, but plain_bytes has kept those out.
        if (std::strchr("FPRS", kind) == nullptr || (cur.p < cur.end && !is_space(*cur.p))) return;
        if (!record(kind, cur)) malformed = true;
    }
};

// The segment bits are ignored and the sum is 64 bits wide, so a huge length cannot wrap.
// 0x807FFFF0 with length 0x10 ends at exactly 0x800000 and passes; with 0x14 it fails.
bool range_inside_8m(uint32_t start, uint32_t length) {
    return (start & 0x1F800000u) == 0 && (uint64_t)(start & kPhysMask) + length <= kLimit8M;
}

// A range holds `bytes` bytes from the physical entry on.
bool entry_inside(const OverlayManifestRecord &r, uint32_t phys, uint32_t bytes) {
    for (int i = 0; i < r.range_count; i++) {
        const uint32_t s = r.start[i] & kPhysMask;
        if (phys >= s && (uint64_t)phys + bytes <= (uint64_t)s + r.length[i]) return true;
    }
    return false;
}

// Needs at least one record, which the caller tests first. The last record meets the strict test
// here, the others the looser ones of the loop; overlay_lazy_load.cpp applies the strict test to a
// row before comparing it with RAM.
bool accepted(OverlayManifest *m) {
    if (!man_structurally_valid(&m->records[m->count - 1])) return false;
    for (int32_t i = 0; i < m->count; i++) {
        const OverlayManifestRecord &r = m->records[i];
        if (r.range_count < 1) return false;
        for (int k = 0; k < r.range_count; k++)
            if (!range_inside_8m(r.start[k], r.length[k])) return false;
        if (!entry_inside(r, r.entry & kPhysMask, 1)) return false;
        m->scratch[i] = r.entry & kPhysMask;
    }
    // Sorting brings equal physical entries together, so one pass finds a duplicate. It is done in
    // scratch to leave the records in file order.
    std::sort(m->scratch, m->scratch + m->count);
    return std::adjacent_find(m->scratch, m->scratch + m->count) == m->scratch + m->count;
}

// Feeds the file to the parser line by line; false when it cannot be read or a line breaks
// the byte rules.
bool read_lines(int fd, Parser &p) {
    char line[OVERLAY_MANIFEST_LINE_HARD];
    // before_cr is the offset of the line's first CR, or the largest size_t while none has been
    // met.
    size_t len = 0, before_cr = (size_t)-1;
    char chunk[4096];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0) return false;
        if (got == 0) break;
        const char *at = chunk, *const end = chunk + got;
        while (at < end) {
            // The bytes up to the next line feed (or the chunk's end) join the line.
            const char *nl = static_cast<const char *>(std::memchr(at, '\n', (size_t)(end - at)));
            const size_t n = (size_t)((nl ? nl : end) - at);
            // The room is checked before the copy, and the byte rules hold for the whole line,
            // also for what follows a CR and is dropped later.
            if (n > sizeof line - len || !plain_bytes(at, n)) return false;
            // The offset counts from the line's start, not the chunk's. When "P 12" and its CR are
            // split after "P 1", len is 3 and the CR sits at 1 in the next piece, giving 4.
            if (before_cr == (size_t)-1)
                if (const void *cr = std::memchr(at, '\r', n)) before_cr = len + (size_t)(static_cast<const char *>(cr) - at);
            std::memcpy(line + len, at, n);
            len += n;
            if (!nl) break;
            p.line(line, before_cr == (size_t)-1 ? len : before_cr);
            if (p.malformed) return false;
            len = 0;
            before_cr = (size_t)-1;
            at = nl + 1;
        }
    }
    // A last line without a line feed counts like any other.
    if (len > 0) p.line(line, before_cr == (size_t)-1 ? len : before_cr);
    return !p.malformed;
}

}  // namespace

// Leaves its verdict in r->valid as well as returning it. Once ok is false the remaining tests are
// skipped, so the ranges are not read when range_count is out of bounds.
int man_structurally_valid(OverlayManifestRecord *r) {
    r->valid = 1;
    bool ok = r->range_count >= 1 && r->range_count <= OVERLAY_MAX_RANGES;
    const uint32_t seg = r->entry & 0xE0000000u;
    // The mask 0x1F800003 demands a physical entry below 8 MiB and a multiple of 4.
    ok = ok && (seg == 0 || seg == 0x80000000u || seg == 0xA0000000u) && (r->entry & 0x1F800003u) == 0;
    for (int i = 0; ok && i < r->range_count; i++) {
        const uint32_t s = r->start[i], n = r->length[i];
        // Ranges must be written with 0x80000000 addresses even when the entry itself uses another
        // segment.
        ok = (s & 0xFF800000u) == 0x80000000u && (s & 3) == 0 && (n & 3) == 0 && n >= 4 &&
             (uint64_t)(s & kPhysMask) + n <= kLimit8M;
        // Ranges may touch but not overlap: 0x80010000 with length 0x10 passes beside 0x80010010.
        // The sums cannot wrap, as both ranges have passed the 8 MiB test by now.
        for (int k = 0; ok && k < i; k++) ok = s + n <= r->start[k] || r->start[k] + r->length[k] <= s;
    }
    ok = ok && entry_inside(*r, r->entry & kPhysMask, 4);
    r->valid = ok ? 1 : 0;
    return r->valid;
}

// The buffers of an earlier parse are kept and reused. After a rejection count is 0, but pair_id,
// provenance and segment may still hold what the rejected text said.
int overlay_manifest_parse(const char *path, OverlayManifest *out) {
    out->count = 0;
    out->pair_id = 0;
    out->p_seen = 0;
    out->provenance = 0;
    out->segment = 0x80000000u;
    // With O_NONBLOCK, opening a FIFO does not wait for a writer; the S_ISREG test on the open
    // descriptor then refuses it.
    const int fd = path ? open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK) : -1;
    if (fd < 0) return 0;
    struct stat st;
    Parser p{out};
    const bool read_ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && read_lines(fd, p);
    close(fd);
    if (!read_ok || out->count == 0 || !accepted(out)) {
        out->count = 0;
        return 0;
    }
    return 1;
}

void overlay_manifest_release(OverlayManifest *m) {
    std::free(m->records);
    std::free(m->scratch);
    *m = OverlayManifest{};
}

int overlay_manifest_path(const char *module_path, char *out, size_t out_size) {
    if (!module_path || !out) return 0;
    const size_t n = std::strlen(module_path);
    // The ending's sizeof is 8 with its NUL, so "a.so" needs 1 + 8 = 9 bytes for "a.ranges". A
    // path that does not fit is refused, not cut short.
    if (n < 3 || std::strcmp(module_path + n - 3, ".so") != 0 || n - 3 + sizeof ".ranges" > out_size) return 0;
    std::memcpy(out, module_path, n - 3);
    std::memcpy(out + n - 3, ".ranges", sizeof ".ranges");
    return 1;
}
