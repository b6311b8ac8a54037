// [Keymap] of config.ini: parsing, defaults, event matching, held checks and labels.
#include "host_keymap.h"

#include <SDL3/SDL_keyboard.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "psx_log.h"

namespace {

constexpr int kMaxBindings = 4;
constexpr size_t kMaxLine = 511;
constexpr size_t kMaxValue = 255;

struct KeyBinding {
    int32_t keycode;
    int32_t scancode;
    int32_t mods;
};

struct ActionRecord {
    KeyBinding bind[kMaxBindings];
    int32_t count;
    int32_t unbound;
};

ActionRecord s_actions[HOST_KEYMAP_ACTION_COUNT];

const char *const kActionNames[HOST_KEYMAP_ACTION_COUNT] = {
    "Fullscreen", "Turbo",     "VolumeUp",    "VolumeDown",  "DisplayPerf", "Rewind",
    "SaveStateMenu", "Scanlines", "TurboToggle", "CaptureMark", "OpenLauncher"};

struct DefaultBinding {
    int action;
    KeyBinding bind;
};

const DefaultBinding kDefaults[] = {
    {HOST_KEYMAP_FULLSCREEN, {0x0D, 40, HOST_KEYMAP_ALT}},
    {HOST_KEYMAP_FULLSCREEN, {0x66, 9, HOST_KEYMAP_CTRL}},
    {HOST_KEYMAP_TURBO, {0x09, 43, 0}},
    {HOST_KEYMAP_VOLUME_UP, {0x40000057, 87, 0}},
    {HOST_KEYMAP_VOLUME_DOWN, {0x40000056, 86, 0}},
    {HOST_KEYMAP_DISPLAY_PERF, {0x66, 9, 0}},
    {HOST_KEYMAP_REWIND, {0x40000041, 65, 0}},
    {HOST_KEYMAP_SAVE_STATE_MENU, {0x40000040, 64, 0}},
    {HOST_KEYMAP_SCANLINES, {0x4000003F, 63, 0}},
    {HOST_KEYMAP_TURBO_TOGGLE, {0x40000042, 66, 0}},
    {HOST_KEYMAP_CAPTURE_MARK, {0x6D, 16, HOST_KEYMAP_CTRL}},
    {HOST_KEYMAP_OPEN_LAUNCHER, {0x6C, 15, HOST_KEYMAP_CTRL}},
    {HOST_KEYMAP_OPEN_LAUNCHER, {0x40000043, 67, 0}},
};

int mod_class(int modifiers) {
    int c = 0;
    if (modifiers & HOST_KEYMAP_CTRL) c |= HOST_KEYMAP_CTRL;
    if (modifiers & HOST_KEYMAP_ALT) c |= HOST_KEYMAP_ALT;
    if (modifiers & HOST_KEYMAP_SHIFT) c |= HOST_KEYMAP_SHIFT;
    return c;
}

bool valid_action(int action) { return action >= 0 && action < HOST_KEYMAP_ACTION_COUNT; }

bool is_trim(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Trims in place and returns the start.
char *trim(char *s) {
    while (is_trim(*s)) s++;
    size_t n = strlen(s);
    while (n > 0 && is_trim(s[n - 1])) s[--n] = 0;
    return s;
}

bool strip_prefix(char **s, const char *prefix) {
    size_t n = strlen(prefix);
    if (strncasecmp(*s, prefix, n) != 0) return false;
    *s += n;
    return true;
}

void add_item(ActionRecord &a, char *item, const char *path, int line_no, const char *line) {
    item = trim(item);
    if (!*item || strcasecmp(item, "(unbound)") == 0 || strcasecmp(item, "None") == 0) return;
    int mods = 0;
    for (;;) {
        if (strip_prefix(&item, "Shift+")) mods |= HOST_KEYMAP_SHIFT;
        else if (strip_prefix(&item, "Ctrl+")) mods |= HOST_KEYMAP_CTRL;
        else if (strip_prefix(&item, "Alt+")) mods |= HOST_KEYMAP_ALT;
        else break;
    }
    item = trim(item);
    if (!*item) return;
    SDL_Keycode key = SDL_GetKeyFromName(item);
    if (key == SDLK_UNKNOWN) {
        fprintf(stderr, "host_keymap: unknown key '%s'\n", item);
        psx_log_line(stderr, "host_keymap", "WARNING: %s line %d: \"%s\": key '%s' unknown, left out", path, line_no,
                     line, item);
        return;
    }
    if (a.count < kMaxBindings) a.bind[a.count++] = {(int32_t)key, (int32_t)SDL_GetScancodeFromName(item), mods};
}

void parse_action_line(char *text, const char *path, int line_no) {
    char copy[kMaxLine + 2];
    snprintf(copy, sizeof copy, "%s", text);
    char *eq = strchr(text, '=');
    if (!eq) return;
    *eq = 0;
    char *name = trim(text);
    char value[kMaxValue + 1];
    const int n = snprintf(value, sizeof value, "%s", trim(eq + 1));
    if (n < 0 || (size_t)n >= sizeof value) {
        psx_log_line(stderr, "host_keymap", "WARNING: %s line %d: \"%s\": value longer than %zu characters, left out",
                     path, line_no, trim(copy), kMaxValue);
        return;
    }
    for (int i = 0; i < HOST_KEYMAP_ACTION_COUNT; i++) {
        if (strcasecmp(name, kActionNames[i]) != 0) continue;
        ActionRecord &a = s_actions[i];
        a.count = 0;
        a.unbound = 0;
        char *save = nullptr;
        for (char *item = strtok_r(value, ",", &save); item; item = strtok_r(nullptr, ",", &save))
            add_item(a, item, path, line_no, trim(copy));
        if (a.count == 0) a.unbound = 1;
        return;
    }
}

void read_file(const char *path) {
    FILE *f = fopen(path, "r");
    if (!f) return;
    char line[kMaxLine + 2];
    bool in_keymap = false;
    int line_no = 0;
    while (fgets(line, sizeof line, f)) {
        line_no++;
        size_t n = strlen(line);
        if (n > kMaxLine && line[n - 1] != '\n') {
            // Over-long: skip the rest of it and the line as a whole.
            int c;
            while ((c = fgetc(f)) != EOF && c != '\n') {}
            psx_log_line(stderr, "host_keymap", "WARNING: %s line %d: longer than %zu characters, skipped", path,
                         line_no, kMaxLine);
            continue;
        }
        char *s = line;
        while (*s == ' ' || *s == '\t') s++;
        if (*s == '[') {
            char *end = strchr(s + 1, ']');
            if (end) *end = 0;
            in_keymap = strcasecmp(trim(s + 1), "Keymap") == 0;
            continue;
        }
        if (*s == 0 || *s == '\n' || *s == '\r' || *s == '#' || *s == ';' || !in_keymap) continue;
        parse_action_line(s, path, line_no);
    }
    fclose(f);
}

// SDL key names are upper-cased; one punctuation character becomes a word.
const char *punctuation_word(char c) {
    switch (c) {
    case '"': case '\'': return "APOS";
    case '+': return "PLUS";
    case ',': case '<': return "COMMA";
    case '-': case '_': return "MINUS";
    case '.': case '>': return "DOT";
    case '/': case '?': return "SLASH";
    case ':': case ';': return "SEMI";
    case '=': return "EQUAL";
    case '[': case '{': return "LBRK";
    case '\\': case '|': return "BSLH";
    case ']': case '}': return "RBRK";
    case '`': case '~': return "GRAVE";
    default: return nullptr;
    }
}

}  // namespace

void host_keymap_load(const char *path) {
    memset(s_actions, 0, sizeof s_actions);
    if (path && *path) read_file(path);
    for (int i = 0; i < HOST_KEYMAP_ACTION_COUNT; i++) {
        ActionRecord &a = s_actions[i];
        if (a.count || a.unbound) continue;
        for (const DefaultBinding &d : kDefaults)
            if (d.action == i && a.count < kMaxBindings) a.bind[a.count++] = d.bind;
    }
}

int host_keymap_match_event(int action, int32_t keycode, int32_t scancode, int modifiers) {
    if (!valid_action(action)) return 0;
    const int cls = mod_class(modifiers);
    const ActionRecord &a = s_actions[action];
    for (int i = 0; i < a.count; i++) {
        const KeyBinding &b = a.bind[i];
        if (b.mods != cls) continue;
        if (scancode > 0 ? (keycode == b.keycode || scancode == b.scancode) : keycode == b.keycode) return 1;
    }
    return 0;
}

int host_keymap_down_scancode(int action, const bool *keyboard_state, int modifiers) {
    if (!keyboard_state || !valid_action(action)) return 0;
    const int cls = mod_class(modifiers);
    const ActionRecord &a = s_actions[action];
    for (int i = 0; i < a.count; i++) {
        const KeyBinding &b = a.bind[i];
        if (b.scancode >= 1 && b.scancode <= 511 && keyboard_state[b.scancode] && b.mods == cls) return b.scancode;
    }
    return 0;
}

int host_keymap_down(int action, const bool *keyboard_state, int modifiers) {
    return host_keymap_down_scancode(action, keyboard_state, modifiers) != 0;
}

const char *host_keymap_label(int action, char *buffer, size_t size) {
    static char s_empty[1];
    if (!buffer || size == 0) return s_empty;
    buffer[0] = 0;
    if (!valid_action(action)) return buffer;
    const ActionRecord &a = s_actions[action];
    char text[128];
    if (a.count == 0) {
        const char *fallback = "";
        if (!a.unbound && action == HOST_KEYMAP_REWIND) fallback = "F8";
        if (!a.unbound && action == HOST_KEYMAP_SAVE_STATE_MENU) fallback = "F7";
        snprintf(buffer, size, "%s", fallback);
        return buffer;
    }
    const KeyBinding &b = a.bind[0];
    const char *name = SDL_GetKeyName((SDL_Keycode)b.keycode);
    if (!name || !*name) name = "?";
    if (name[0] && !name[1] && punctuation_word(name[0])) name = punctuation_word(name[0]);
    int n = snprintf(text, sizeof text, "%s%s%s", (b.mods & HOST_KEYMAP_CTRL) ? "Ctrl+" : "",
                     (b.mods & HOST_KEYMAP_ALT) ? "Alt+" : "", (b.mods & HOST_KEYMAP_SHIFT) ? "Shift+" : "");
    for (const char *p = name; *p && n + 1 < (int)sizeof text; p++) {
        unsigned char c = (unsigned char)*p;
        if (c >= 'a' && c <= 'z') text[n++] = (char)(c - 'a' + 'A');
        else if (c >= ' ' && c <= 'Z') text[n++] = (char)c;
        else text[n++] = '?';
    }
    text[n] = 0;
    snprintf(buffer, size, "%s", text);
    return buffer;
}

int host_keymap_binding_count(int action) { return valid_action(action) ? s_actions[action].count : 0; }
int host_keymap_unbound(int action) { return valid_action(action) ? s_actions[action].unbound : 0; }
