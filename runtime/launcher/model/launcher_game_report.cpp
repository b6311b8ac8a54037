// The game file's texts: the headline, the report and the requirement the verdicts name.
#include <cstdarg>
#include <cstring>

#include "launcher_game_file.h"
#include "launcher_model_internal.h"

namespace {

// Appends to a text of `size` bytes, cut at its end.
struct TextOut {
    // The first byte must be set to 0 by whoever creates this, as add leaves the buffer untouched
    // when it has no room.
    char *buf;
    size_t size;
    // Length without the terminator, kept below size so that buf + len is a valid place to append.
    size_t len;
    void add(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
        // Written as a sum so that a size of 0 also returns here, where size - 1 would wrap round.
        if (len + 1 >= size) return;
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(buf + len, size - len, fmt, ap);
        va_end(ap);
        // vsnprintf returns the full length it wanted, not what fitted. With size 10, len 6 and n
        // 8 the sum is 14, so len becomes 9, the place of the terminator. An error leaves len
        // alone.
        if (n > 0) len = len + (size_t)n < size ? len + (size_t)n : size - 1;
    }
};

void hex_digest(const uint8_t digest[32], char out[65]) {
    // Each step writes two digits and a terminator that the next step overwrites; the last one
    // lands in out[64].
    for (int i = 0; i < 32; i++) std::snprintf(out + 2 * i, 3, "%02x", digest[i]);
}

}  // namespace

// Builds the "needs ..." part of the verdict messages and the report's "Required" line. Accepted
// dumps are joined with " or "; only without them are the host's plain fingerprints used. With
// neither, the text is empty.
void lm_requirement_text(const LauncherModel *m, char *out, size_t size) {
    TextOut t{out, size, 0};
    if (size) out[0] = 0;
    const ZorvekLauncherCGameInfo &h = m->host;
    bool any = false;
    for (int i = 0; i < h.known_dump_count; i++) {
        const ZorvekLauncherCKnownDump &d = h.known_dumps[i];
        if (!d.accepted) continue;
        t.add("%s%s", any ? " or " : "", d.name && *d.name ? d.name : "the supported ROM");
        // Gives one fingerprint per dump, preferring SHA-256, then SHA-1, then CRC32.
        if (d.sha256 && *d.sha256) t.add(" (SHA-256 %s)", d.sha256);
        else if (d.sha1 && *d.sha1) t.add(" (SHA-1 %s)", d.sha1);
        else if (d.crc32 && *d.crc32) t.add(" (CRC32 %s)", d.crc32);
        any = true;
    }
    if (any) return;
    if (h.rom_sha256_count) {
        char hex[65];
        // Only the first of the host's hashes is named, though judge_cartridge accepts a match
        // with any of them.
        hex_digest(h.rom_sha256[0], hex);
        t.add("the ROM it was built from (SHA-256 %s)", hex);
    } else if (h.rom_sha1_count && h.rom_sha1[0]) {
        t.add("the ROM it was built from (SHA-1 %s)", h.rom_sha1[0]);
    } else if (h.has_rom_crc32) {
        t.add("the ROM it was built from (CRC32 %08X)", (unsigned)h.rom_crc32);
    }
}

size_t launcher_model_rom_headline(const LauncherModel *m, char *buf, size_t size) {
    if (!buf || !size) return 0;
    const char *noun = m && m->media_noun && *m->media_noun ? m->media_noun : "ROM";
    static const char *const kHeadlines[] = {"%s not recognized", "%s verified",        "%s not verified", "Wrong %s",
                                             "%s not recognized", "Archive, not a %s", "%s unreadable"};
    const int status = m ? m->rom_status : 0;
    // A status outside 1 to 6 is told apart by whether a file is chosen: "ROM not recognized" if
    // so, else "No ROM loaded". Each format takes the noun once, so a new entry must do the same.
    const char *fmt = status >= 1 && status <= 6 ? kHeadlines[status] : (m && m->rom_selected ? kHeadlines[0] : "No %s loaded");
    TextOut t{buf, size, 0};
    buf[0] = 0;
    t.add(fmt, noun);
    // The length actually written, not the length wanted, when the buffer is too small.
    return t.len;
}

// Kept for the launcher's game-file page.
size_t launcher_model_rom_report(const LauncherModel *m, char *buf, size_t size) {
    if (!buf || !size) return 0;
    buf[0] = 0;
    if (!m) return 0;
    TextOut t{buf, size, 0};
    char headline[64];
    launcher_model_rom_headline(m, headline, sizeof headline);
    t.add("%s: %s\n", m->title ? m->title : "Unknown Game", headline);
    t.add("File: %s\n", m->rom_selected ? m->rom_path : "(none)");
    // judge_cartridge fills the three hashes together, so one test covers them all. They are left
    // out for discs and for files that could not be read.
    if (m->rom_sha256[0]) {
        t.add("SHA-256: %s\n", m->rom_sha256);
        t.add("SHA-1: %s\n", m->rom_sha1);
        t.add("CRC32: %s\n", m->rom_crc32);
    }
    if (m->rom_identified_as[0]) t.add("Identified as: %s\n", m->rom_identified_as);
    char required[640];
    lm_requirement_text(m, required, sizeof required);
    // Skipped when the host names no requirement, which would leave a bare "Required:" line.
    if (required[0]) t.add("Required: %s\n", required);
    if (m->rom_message[0]) t.add("%s\n", m->rom_message);
    return t.len;
}
