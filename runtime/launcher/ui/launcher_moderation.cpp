/*
 * Keeps a fixed table of players in memory and mirrors it to a text file. Loading parses the file
 * into the table, setting a level changes the table and rewrites the whole file at once, and the
 * queries scan that same table from the start by id. The state is shared by every function here
 * without a lock, and saving is refused until a load has set the path, so the load has to come
 * first.
 */
#include "launcher_moderation.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "psx_atomic_file.h"

namespace {

// The arrays hold 39 and 63 bytes plus the terminating zero. Level 0 means "not listed" and is
// never stored.
struct Entry {
    char id[40];
    char name[64];
    int level;
};

// Only the first s_count slots are live.
Entry s_entries[ZORVEK_MODERATION_MAX];
int s_count;
char s_path[1024];
bool s_loaded;
bool s_save_failure_said;

const char kHeader[] =
    "# Players you have chosen not to hear from, or not to meet.\n#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
    "#              pair you\n#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";
// Pins the text's length without its terminating zero, so editing the header fails to compile
// until this number is changed too.
static_assert(sizeof kHeader - 1 == 561, "the file's header");

// The text into out, at most size - 1 bytes, never splitting a UTF-8 character.
void copy_whole_chars(char *out, size_t size, const char *text, size_t len) {
    // size must be at least 1, or size - 1 wraps around. When the cut lands on a continuation
    // byte, len steps back to the character's first byte, which is then left out too. With size 4
    // and "abé" (4 bytes), len starts at 3, text[3] is the second byte of é, len becomes 2 and
    // "ab" is kept.
    if (len > size - 1) {
        len = size - 1;
        while (len > 0 && (static_cast<unsigned char>(text[len]) & 0xC0) == 0x80) --len;
    }
    std::memcpy(out, text, len);
    out[len] = 0;
}

int find(const char *id) {
    for (int i = 0; i < s_count; ++i)
        if (std::strcmp(s_entries[i].id, id) == 0) return i;
    return -1;
}

// Trims leading spaces and tabs and trailing spaces, tabs, CR and LF in place.
char *trim(char *s) {
    while (*s == ' ' || *s == '\t') ++s;
    size_t n = std::strlen(s);
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r' || s[n - 1] == '\n')) s[--n] = 0;
    return s;
}

void read_entry(char *line, int level) {
    // Splitting at the first '=' lets a name contain the sign but not an id. A line without one is
    // an id with an empty name.
    char *eq = std::strchr(line, '=');
    const char *name = "";
    if (eq) {
        *eq = 0;
        name = trim(eq + 1);
    }
    const char *key = trim(line);
    const size_t key_len = std::strlen(key);
    // The limit leaves room for the zero that the key_len + 1 copy below brings along.
    if (key_len == 0 || key_len > 39) return;
    const int at = find(key);
    if (at >= 0) {  // one entry per player: the first place, the stronger level
        // A key under [blocked] and again under [ignored] stays at 2, and the second line's name
        // is dropped.
        if (level > s_entries[at].level) s_entries[at].level = level;
        return;
    }
    // There is no bounds check here: read_file calls this only while s_count is below the maximum.
    Entry &e = s_entries[s_count++];
    std::memset(&e, 0, sizeof e);
    std::memcpy(e.id, key, key_len + 1);
    copy_whole_chars(e.name, sizeof e.name, name, std::strlen(name));
    e.level = level;
}

void read_file(std::FILE *f) {
    char line[512];
    int level = 0;
    int c = 0;
    while (s_count < ZORVEK_MODERATION_MAX && c != EOF) {
        size_t n = 0;
        bool too_long = false;
        // Reads on to the newline even with a full buffer, so the tail of an overlong line is not
        // parsed as a line of its own. 511 bytes fit; one more discards the line.
        while ((c = std::fgetc(f)) != EOF && c != '\n') {
            if (n < sizeof line - 1) line[n++] = (char)c;
            else too_long = true;
        }
        if (too_long) continue;
        line[n] = 0;
        if (std::memchr(line, 0, n)) continue;  // binary junk: not a line of this file
        char *s = trim(line);
        if (!*s || *s == '#' || *s == ';') continue;
        if (*s == '[') {
            // An unknown title gives level 0, so its lines are skipped until the next known title,
            // as are lines before the first one.
            level = std::strcmp(s, "[ignored]") == 0 ? 1 : std::strcmp(s, "[blocked]") == 0 ? 2 : 0;
            continue;
        }
        if (level) read_entry(s, level);
    }
}

void section(std::string &out, int level, const char *title) {
    bool any = false;
    for (int i = 0; i < s_count; ++i) {
        if (s_entries[i].level != level) continue;
        // The title is written with the first match, so a level without entries leaves no empty
        // section.
        if (!any) out.append("\n[").append(title).append("]\n");
        any = true;
        out.append(s_entries[i].id).append(" = ").append(s_entries[i].name).append("\n");
    }
}

}  // namespace

int zorvek_moderation_load(const char *directory) {
    std::snprintf(s_path, sizeof s_path, "%s/moderation.ini", directory && directory[0] ? directory : ".");
    s_count = 0;
    // Set before the open, so a missing file does not bar later saves.
    s_loaded = true;
    std::FILE *f = std::fopen(s_path, "rb");
    if (!f) return 0;
    read_file(f);
    return std::fclose(f) == 0 ? 0 : -1;
}

int zorvek_moderation_save(void) {
    if (!s_loaded) return -1;
    std::string text(kHeader);
    section(text, ZORVEK_MODERATION_IGNORED, "ignored");
    section(text, ZORVEK_MODERATION_BLOCKED, "blocked");
    char err[256];
    if (!psx_atomic_write_file(s_path, text.data(), text.size(), err, sizeof err)) {
        // Reports once per run of failures; the next successful save rearms the message.
        if (!s_save_failure_said) std::fprintf(stderr, "[zui] moderation.ini not saved: %s\n", err);
        s_save_failure_said = true;
        return -1;
    }
    s_save_failure_said = false;
    return 0;
}

int zorvek_moderation_level(const char *id) {
    if (!id || !id[0]) return 0;
    const int at = find(id);
    return at < 0 ? 0 : s_entries[at].level;
}

bool zorvek_moderation_is_ignored(const char *id) { return zorvek_moderation_level(id) >= 1; }

bool zorvek_moderation_is_blocked(const char *id) { return zorvek_moderation_level(id) == 2; }

void zorvek_moderation_set(const char *id, const char *name, int level) {
    if (!id || !id[0]) return;
    const int at = find(id);
    if (at >= 0) {
        // The last entry fills the gap, so removal changes the order: with 5 entries, removing
        // index 1 moves entry 4 there. A caller that removes while walking by index must look at
        // the same index again.
        if (level == 0) s_entries[at] = s_entries[--s_count];
        else {
            s_entries[at].level = level;
            // A null or empty name keeps the label already stored.
            if (name && name[0]) copy_whole_chars(s_entries[at].name, sizeof s_entries[at].name, name, std::strlen(name));
        }
        zorvek_moderation_save();
        return;
    }
    if (level == 0 || s_count >= ZORVEK_MODERATION_MAX) return;
    Entry &e = s_entries[s_count++];
    std::memset(&e, 0, sizeof e);
    copy_whole_chars(e.id, sizeof e.id, id, std::strlen(id));
    if (name) copy_whole_chars(e.name, sizeof e.name, name, std::strlen(name));
    e.level = level;
    zorvek_moderation_save();
}

int zorvek_moderation_count(void) { return s_count; }

int zorvek_moderation_get(int index, char *id, size_t id_size, char *name, size_t name_size, int *level) {
    if (index < 0 || index >= s_count) return 0;
    const Entry &e = s_entries[index];
    if (id && id_size) copy_whole_chars(id, id_size, e.id, std::strlen(e.id));
    if (name && name_size) copy_whole_chars(name, name_size, e.name, std::strlen(e.name));
    if (level) *level = e.level;
    return 1;
}

size_t zorvek_moderation_blocked_list(char *buf, size_t size) {
    if (buf && size) buf[0] = 0;
    size_t total = 0, written = 0;
    bool stopped = false;
    for (int i = 0; i < s_count; ++i) {
        if (s_entries[i].level != ZORVEK_MODERATION_BLOCKED) continue;
        const size_t sep = total ? 1 : 0, len = std::strlen(s_entries[i].id);
        if (buf && size && !stopped) {
            // The + 1 is for the terminating zero. With size 8 and ids "abc" and "defg", the first
            // needs 4, the second 3 + 1 + 4 + 1 = 9, so buf stays "abc" while 8 is returned. A
            // result of size or more therefore means the list was cut.
            if (written + sep + len + 1 <= size) {
                if (sep) buf[written++] = ';';
                std::memcpy(buf + written, s_entries[i].id, len);
                written += len;
                buf[written] = 0;
            } else {
                // Later ids are not tried even if they are short enough, so buf is always a
                // leading part of the full list.
                stopped = true;
            }
        }
        total += sep + len;
    }
    return total;
}
