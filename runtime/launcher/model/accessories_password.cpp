// Game passwords: the JZRPASS record inside the game's save file, or a one-line text file.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "accessories.h"
#include "accessories_files.h"
#include "launcher_model_internal.h"
#include "psx_atomic_file.h"

namespace {

// Loads and stores a game's password, in a checked record inside the save when a save path is set,
// else in a text file. A reload empties the shown text first and fills it only from a source that
// could be read, and a commit writes the source and then reloads, so the text shown comes from the
// disk. A record is 8 magic bytes, a 1, twelve digits and a check byte.
constexpr int kRecordSize = 22;
constexpr int kDigits = 12;
constexpr int kDefaultSaveSize = 2048;
const char kMagic[8] = {'J', 'Z', 'R', 'P', 'A', 'S', 'S', 0};

uint8_t check_byte(const uint8_t *digits) {
    uint32_t h = 0x9Au ^ digits[0];
    // The order of the digits matters: a start of 1, 1 gives 0x9B (155), then 155 * 33 ^ 1 = 5114.
    // Only the low byte of the last value is kept.
    for (int i = 1; i < kDigits; i++) h = h * 33u ^ digits[i];
    return (uint8_t)h;
}

bool has_text(const char *s) { return s && *s; }

bool publish(const char *path, const std::string &bytes) {
    char err[256];
    if (psx_atomic_write_file(path, bytes.data(), bytes.size(), err, sizeof err)) return true;
    std::fprintf(stderr, "[launcher] could not write %s: %s\n", path, err);
    return false;
}

void reload_from_save(LauncherModel *m) {
    std::string bytes;
    if (accessories_read_file(m->host.password_save_path, bytes) <= 0) return;
    size_t offset = m->host.password_record_offset > 0 ? (size_t)m->host.password_record_offset : 0;
    // This must come before any read through r: a record at offset 100 needs at least 122 bytes.
    if (bytes.size() < offset + kRecordSize) return;
    const auto *r = (const uint8_t *)bytes.data() + offset;
    if (std::memcmp(r, kMagic, 8) != 0 || r[8] != 1) return;
    // The range also keeps each %u below to one character, so the text is 14 characters long.
    for (int i = 0; i < kDigits; i++)
        if (r[9 + i] < 1 || r[9 + i] > 8) return;
    if (r[21] != check_byte(r + 9)) return;
    const uint8_t *d = r + 9;
    std::snprintf(m->password_text, sizeof m->password_text, "%u%u%u%u-%u%u%u%u-%u%u%u%u", d[0], d[1], d[2], d[3],
                  d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11]);
}

void reload_from_text(LauncherModel *m) {
    std::FILE *f = std::fopen(m->host.password_text_path, "r");
    if (!f) return;
    char line[128];
    if (std::fgets(line, sizeof line, f)) {
        line[std::strcspn(line, "\r\n")] = 0;
        lm_copy(m->password_text, sizeof m->password_text, line);
    }
    std::fclose(f);
}

// The twelve digits of a password; false for any other character, a 0 or 9, or another count.
bool parse_digits(const char *text, uint8_t *digits) {
    int n = 0;
    for (const char *p = text ? text : ""; *p; p++) {
        // Separators may stand anywhere: "1234-5678-1234" and "123456781234" give the same digits.
        if (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '-') continue;
        // The count is tested before the store, so a thirteenth digit is refused instead of
        // written past the array.
        if (*p < '1' || *p > '8' || n == kDigits) return false;
        digits[n++] = (uint8_t)(*p - '0');
    }
    return n == kDigits;
}

// The whole save with the record at its offset, padded with zero bytes to the save's size, is
// published at once: a crash mid-write never leaves a half-written save.
void commit_to_save(LauncherModel *m, const uint8_t *digits) {
    size_t offset = m->host.password_record_offset > 0 ? (size_t)m->host.password_record_offset : 0;
    size_t size = m->host.password_save_size > 0 ? (size_t)m->host.password_save_size : kDefaultSaveSize;
    // An offset near the end makes the save grow: 2040 with the default 2048 gives 2062.
    if (offset + kRecordSize > size) size = offset + kRecordSize;
    std::string bytes;
    // A missing save (0) goes on with empty bytes and is created; a failed read stops here, or the
    // padding would replace a save that exists.
    if (accessories_read_file(m->host.password_save_path, bytes) < 0) return;
    if (bytes.size() < size) bytes.resize(size, '\0');
    char record[kRecordSize];
    std::memcpy(record, kMagic, 8);
    record[8] = 1;
    std::memcpy(record + 9, digits, kDigits);
    record[21] = (char)check_byte(digits);
    bytes.replace(offset, kRecordSize, record, kRecordSize);
    publish(m->host.password_save_path, bytes);
}

}  // namespace

void launcher_model_password_reload(LauncherModel *m) {
    if (!m) return;
    m->password_text[0] = 0;
    if (has_text(m->host.password_save_path)) reload_from_save(m);
    else if (has_text(m->host.password_text_path)) reload_from_text(m);
}

void launcher_model_password_commit(LauncherModel *m, const char *text) {
    if (!m) return;
    if (!has_text(m->host.password_save_path)) {
        if (!has_text(m->host.password_text_path)) return;
        if (publish(m->host.password_text_path, std::string(text ? text : "") + "\n")) launcher_model_password_reload(m);
        return;
    }
    uint8_t digits[kDigits];
    if (!parse_digits(text, digits)) return;
    commit_to_save(m, digits);
    launcher_model_password_reload(m);
}
