// keybinds.ini: loading, writing, held tests, suppression, session binds and rebinding.
#include "psx_keybinds.h"

#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_mouse.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>

#include "psx_atomic_file.h"
#include "psx_log.h"

namespace {

constexpr size_t kMaxLine = 255;
constexpr size_t kPathSize = 1024;

struct ButtonRow {
    const char *key;
    const char *label;
    uint16_t pad_bit;
};

const ButtonRow s_buttons[PSX_KEYBINDS_ROWS] = {
    {"up", "Up", 0x0010},           {"down", "Down", 0x0040},       {"left", "Left", 0x0080},
    {"right", "Right", 0x0020},     {"cross", "Cross (X)", 0x4000}, {"circle", "Circle (O)", 0x2000},
    {"square", "Square", 0x8000},   {"triangle", "Triangle", 0x1000}, {"l1", "L1", 0x0400},
    {"r1", "R1", 0x0800},           {"l2", "L2", 0x0100},           {"r2", "R2", 0x0200},
    {"l3", "L3 (stick)", 0x0002},   {"r3", "R3 (stick)", 0x0004},   {"start", "Start", 0x0008},
    {"select", "Select", 0x0001},   {"ls_up", "L-Stick Up", 0},     {"ls_down", "L-Stick Down", 0},
    {"ls_left", "L-Stick Left", 0}, {"ls_right", "L-Stick Right", 0}, {"rs_up", "R-Stick Up", 0},
    {"rs_down", "R-Stick Down", 0}, {"rs_left", "R-Stick Left", 0}, {"rs_right", "R-Stick Right", 0},
};

const int32_t s_default_binds[PSX_KEYBINDS_ROWS] = {82, 81, 80, 79, 27, 22, 29, 4,  20, 26, 8, 21,
                                                    23, 28, 40, 229, 82, 81, 80, 79, 0,  0,  0, 0};

int32_t s_binds[PSX_KEYBINDS_PLAYERS][PSX_KEYBINDS_ROWS];
int32_t s_alt_binds[PSX_KEYBINDS_PLAYERS][PSX_KEYBINDS_ROWS];
int32_t s_session_binds[PSX_KEYBINDS_PLAYERS][PSX_KEYBINDS_ROWS];
uint8_t s_session_active[PSX_KEYBINDS_PLAYERS];
uint8_t s_suppressed[PSX_KEYBINDS_PLAYERS][PSX_KEYBINDS_MAX_CODE + 1];
char s_ini_path[kPathSize];
bool s_tables_ready;

const char *const kHeader =
    "# PSXZorvek Keyboard Keybinds (keyboard -> DualShock).\n"
    "# Edit values and restart, or rebind live in the launcher's Controls page.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave an input unbound.\n"
    "# Mouse buttons also bind: Mouse1 (left), Mouse2 (middle), Mouse3 (right),\n"
    "# Mouse4/Mouse5 (side); aliases LMB, MMB, RMB.\n"
    "# Each input accepts an optional SECOND binding after a comma - both\n"
    "# assert the input:  cross = X, Mouse1\n"
    "#\n"
    "# Buttons: up/down/left/right, cross/circle/square/triangle, l1/r1/l2/r2,\n"
    "# l3/r3 (stick clicks), start/select. ls_* / rs_* are the left/right\n"
    "# analog-stick DIRECTIONS driven from the keyboard (analog pad modes).\n"
    "#\n"
    "# Every player slot defaults to the same keyboard map. Rebind per slot\n"
    "# for simultaneous multi-keyboard play (route a port to \"Keyboard\").\n"
    "\n";

struct Alias {
    const char *name;
    int code;
};
const Alias kAliases[] = {
    {"enter", 40},     {"return", 40},       {"tab", 43},         {"space", 44},        {"lshift", 225},
    {"rshift", 229},   {"lctrl", 224},       {"rctrl", 228},      {"lalt", 226},        {"ralt", 230},
    {"backslash", 49}, {"escape", 41},       {"esc", 41},         {"backspace", 42},    {"none", 0},
    {"mouse1", 513},   {"mouse2", 514},      {"mouse3", 515},     {"mouse4", 516},      {"mouse5", 517},
    {"lmb", 513},      {"mouse left", 513},  {"mmb", 514},        {"mouse middle", 514}, {"rmb", 515},
    {"mouse right", 515}, {"mouse x1", 516}, {"mouse x2", 517},
};

const bool *sdl_keyboard(void) { return SDL_GetKeyboardState(nullptr); }
uint32_t sdl_mouse_buttons(void) { return (uint32_t)SDL_GetMouseState(nullptr, nullptr); }
PsxInputReader s_reader = {sdl_keyboard, sdl_mouse_buttons};

void ensure_tables(void) {
    if (s_tables_ready) return;
    s_tables_ready = true;
    for (auto &row : s_binds) memcpy(row, s_default_binds, sizeof row);
}

bool valid_player(int player) { return player >= 1 && player <= PSX_KEYBINDS_PLAYERS; }

char *trim(char *s) {
    while (isspace((unsigned char)*s)) s++;
    size_t n = strlen(s);
    while (n > 0 && isspace((unsigned char)s[n - 1])) s[--n] = 0;
    return s;
}

// Derives s_ini_path; 0 when the result does not fit.
int derive_ini_path(const char *path) {
    std::string dir;
    if (path && *path) {
        size_t n = strlen(path);
        struct stat st;
        if (path[n - 1] == '/' || path[n - 1] == '\\') dir = path;
        else if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) dir = std::string(path) + "/";
        else {
            const char *slash = strrchr(path, '/');
            const char *bslash = strrchr(path, '\\');
            const char *last = slash > bslash ? slash : bslash;
            if (last) dir.assign(path, (size_t)(last - path) + 1);
        }
    }
    int n = snprintf(s_ini_path, sizeof s_ini_path, "%skeybinds.ini", dir.c_str());
    if (n < 0 || (size_t)n >= sizeof s_ini_path) {
        psx_log_line(stderr, "keybinds", "ERROR: the path of keybinds.ini under '%s' is too long", dir.c_str());
        s_ini_path[0] = 0;
        return 0;
    }
    return 1;
}

std::string code_name(int code) {
    if (code == 0) return "None";
    if (code >= PSX_KEYBINDS_MOUSE1 && code <= PSX_KEYBINDS_MAX_CODE) return "Mouse" + std::to_string(code - 512);
    const char *n = SDL_GetScancodeName((SDL_Scancode)code);
    return (n && *n) ? n : "None";
}

std::string ini_text(void) {
    std::string out = kHeader;
    char line[160];
    for (int p = 0; p < PSX_KEYBINDS_PLAYERS; p++) {
        snprintf(line, sizeof line, "[player%d]\n", p + 1);
        out += line;
        for (int r = 0; r < PSX_KEYBINDS_ROWS; r++) {
            if (s_alt_binds[p][r])
                snprintf(line, sizeof line, "%-9s = %s, %s\n", s_buttons[r].key, code_name(s_binds[p][r]).c_str(),
                         code_name(s_alt_binds[p][r]).c_str());
            else
                snprintf(line, sizeof line, "%-9s = %s\n", s_buttons[r].key, code_name(s_binds[p][r]).c_str());
            out += line;
        }
        out += "\n";
    }
    return out;
}

// A name's code, warning (with where it came from) when it names nothing.
int name_code(const char *name, int line_no, const char *line) {
    int code = psx_keybinds_code_from_name(name);
    if (code == 0 && strcasecmp(name, "none") != 0)
        psx_log_line(stderr, "keybinds", "WARNING: %s line %d: \"%s\": unknown key '%s', left unbound", s_ini_path,
                     line_no, line, name);
    return code;
}

void load_file(FILE *f) {
    char line[kMaxLine + 2];
    int player = -1;
    int line_no = 0;
    while (fgets(line, sizeof line, f)) {
        line_no++;
        size_t len = strlen(line);
        if (len > kMaxLine && line[len - 1] != '\n') {
            int c;
            while ((c = fgetc(f)) != EOF && c != '\n') {}
            psx_log_line(stderr, "keybinds", "WARNING: %s line %d: longer than %zu characters, skipped", s_ini_path,
                         line_no, kMaxLine);
            continue;
        }
        char *s = trim(line);
        if (!*s || *s == '#' || *s == ';') continue;
        if (*s == '[') {
            char *end = strchr(s, ']');
            if (end) *end = 0;
            player = -1;
            if (strncmp(s, "[player", 7) == 0) {
                int n = atoi(s + 7);
                if (valid_player(n)) player = n - 1;
            }
            continue;
        }
        if (player < 0) continue;
        char whole[kMaxLine + 2];
        snprintf(whole, sizeof whole, "%s", s);
        char *eq = strchr(s, '=');
        if (!eq) continue;
        *eq = 0;
        char *key = trim(s);
        for (char *k = key; *k; k++) *k = (char)tolower((unsigned char)*k);
        int row = -1;
        for (int r = 0; r < PSX_KEYBINDS_ROWS; r++)
            if (strcmp(key, s_buttons[r].key) == 0) row = r;
        if (row < 0) continue;
        char *value = eq + 1;
        char *comma = strchr(value, ',');
        char *alt = nullptr;
        if (comma) {
            *comma = 0;
            alt = trim(comma + 1);
        }
        char *primary = trim(value);
        s_binds[player][row] = *primary ? name_code(primary, line_no, whole) : 0;
        s_alt_binds[player][row] = (alt && *alt) ? name_code(alt, line_no, whole) : 0;
    }
}

void apply_empty_player_defaults(void) {
    for (auto &row : s_binds) {
        bool any = false;
        for (int32_t c : row) any |= c != 0;
        if (!any) memcpy(row, s_default_binds, sizeof row);
    }
}

bool held(int p, int code, const bool *keys) {
    if (code <= 0 || code > PSX_KEYBINDS_MAX_CODE) return false;
    bool down = false;
    if (code >= PSX_KEYBINDS_MOUSE1) down = (psx_input_mouse_buttons() >> (code - PSX_KEYBINDS_MOUSE1)) & 1;
    else if (code < 512) down = keys[code];
    if (s_suppressed[p][code]) {
        if (!down) s_suppressed[p][code] = 0;
        return false;
    }
    return down;
}

bool input_held(int p, int row, const bool *keys) {
    if (s_session_active[p]) return held(p, s_session_binds[p][row], keys);
    return held(p, s_binds[p][row], keys) || held(p, s_alt_binds[p][row], keys);
}

}  // namespace

void psx_input_set_reader(const PsxInputReader *reader) {
    s_reader = reader ? *reader : PsxInputReader{sdl_keyboard, sdl_mouse_buttons};
}
const bool *psx_input_keyboard_state(void) { return s_reader.keyboard ? s_reader.keyboard() : nullptr; }
uint32_t psx_input_mouse_buttons(void) { return s_reader.mouse_buttons ? s_reader.mouse_buttons() : 0; }

int psx_keybinds_code_from_name(const char *name) {
    if (!name || !*name) return 0;
    int code = (int)SDL_GetScancodeFromName(name);
    if (code != 0) return code;
    char lower[32];
    snprintf(lower, sizeof lower, "%s", name);
    for (char *c = lower; *c; c++) *c = (char)tolower((unsigned char)*c);
    for (const Alias &a : kAliases)
        if (strcmp(lower, a.name) == 0) return a.code;
    return 0;
}

void psx_keybinds_init(const char *path) {
    ensure_tables();
    if (!derive_ini_path(path)) return;
    FILE *f = fopen(s_ini_path, "r");
    if (!f) {
        if (errno != ENOENT) {
            psx_log_line(stderr, "keybinds", "ERROR: cannot read %s: %s; using the binds in memory", s_ini_path,
                         strerror(errno));
            return;
        }
        const std::string text = ini_text();
        char err[512];
        if (psx_atomic_create_file(s_ini_path, text.data(), text.size(), 0666, err, sizeof err))
            printf("[Keybinds] Wrote %s\n", s_ini_path);
        else
            psx_log_line(stderr, "keybinds", "ERROR: cannot write %s: %s", s_ini_path, err);
        return;
    }
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        psx_log_line(stderr, "keybinds", "ERROR: cannot read %s: it is a folder; using the binds in memory",
                     s_ini_path);
        fclose(f);
        return;
    }
    load_file(f);
    if (ferror(f))
        psx_log_line(stderr, "keybinds", "ERROR: reading %s failed: %s", s_ini_path, strerror(errno));
    fclose(f);
    apply_empty_player_defaults();
    printf("[Keybinds] Loaded %s\n", s_ini_path);
}

int psx_keybinds_save(void) {
    ensure_tables();
    if (!s_ini_path[0] && !derive_ini_path(nullptr)) return 0;
    const std::string text = ini_text();
    char err[512];
    if (!psx_atomic_write_file(s_ini_path, text.data(), text.size(), err, sizeof err)) {
        psx_log_line(stderr, "keybinds", "ERROR: cannot write %s: %s", s_ini_path, err);
        return 0;
    }
    printf("[Keybinds] Wrote %s\n", s_ini_path);
    return 1;
}

const char *psx_keybinds_path(void) { return s_ini_path; }

int psx_keybinds_pad_word(const bool *keys, int player) {
    if (!keys || !valid_player(player)) return -1;
    ensure_tables();
    int word = -1;
    for (int r = 0; r < 16; r++)
        if (input_held(player - 1, r, keys)) word &= ~(int)s_buttons[r].pad_bit;
    return word;
}

void psx_keybinds_sticks(const bool *keys, int player, uint8_t sticks[4]) {
    if (!keys || !sticks || !valid_player(player)) return;
    ensure_tables();
    struct StickRow {
        int row, index;
        uint8_t value;
    };
    static const StickRow kOrder[] = {{18, 0, 0x00}, {19, 0, 0xFF}, {16, 1, 0x00}, {17, 1, 0xFF},
                                      {22, 2, 0x00}, {23, 2, 0xFF}, {20, 3, 0x00}, {21, 3, 0xFF}};
    for (const StickRow &s : kOrder)
        if (input_held(player - 1, s.row, keys)) sticks[s.index] = s.value;
}

int psx_keybinds_dpad_active(const bool *keys, int player) {
    if (!keys || !valid_player(player)) return 0;
    ensure_tables();
    for (int r = 0; r < 4; r++)
        if (input_held(player - 1, r, keys)) return 1;
    return 0;
}

void psx_keybinds_host_keys(const bool *src, bool *dst) {
    if (!dst) return;
    if (!src) {
        memset(dst, 0, 512 * sizeof(bool));
        return;
    }
    memcpy(dst, src, 512 * sizeof(bool));
    for (int code = 1; code < 512; code++)
        if (s_suppressed[0][code]) dst[code] = false;
}

void psx_keybinds_suppress_control(int player, int code) {
    if (valid_player(player) && code >= 1 && code <= PSX_KEYBINDS_MAX_CODE) s_suppressed[player - 1][code] = 1;
}
void psx_keybinds_release_control(int player, int code) {
    if (valid_player(player) && code >= 1 && code <= PSX_KEYBINDS_MAX_CODE) s_suppressed[player - 1][code] = 0;
}
int psx_keybinds_control_suppressed(int player, int code) {
    return valid_player(player) && code >= 1 && code <= PSX_KEYBINDS_MAX_CODE && s_suppressed[player - 1][code];
}

int psx_keybinds_set_session_player(int player, const int32_t binds[PSX_KEYBINDS_ROWS]) {
    if (!valid_player(player) || !binds) return 0;
    memcpy(s_session_binds[player - 1], binds, sizeof s_session_binds[0]);
    s_session_active[player - 1] = 1;
    return 1;
}
void psx_keybinds_clear_session_players(void) { memset(s_session_active, 0, sizeof s_session_active); }

const int32_t (*psx_keybinds_get(void))[PSX_KEYBINDS_ROWS] {
    ensure_tables();
    return s_binds;
}
// Kept for the launcher's bind pages.
int psx_keybinds_button_count(void) { return PSX_KEYBINDS_ROWS; }
const char *psx_keybinds_button_name(int row) { return row >= 0 && row < PSX_KEYBINDS_ROWS ? s_buttons[row].key : "?"; }
const char *psx_keybinds_button_label(int row) {
    return row >= 0 && row < PSX_KEYBINDS_ROWS ? s_buttons[row].label : "?";
}

int psx_keybinds_get_button(int player, int row) {
    if (!valid_player(player) || row < 0 || row >= PSX_KEYBINDS_ROWS) return 0;
    ensure_tables();
    return s_binds[player - 1][row];
}

void psx_keybinds_set_button(int player, int row, int code) {
    if (!valid_player(player) || row < 0 || row >= PSX_KEYBINDS_ROWS) return;
    ensure_tables();
    int p = player - 1;
    if (code != 0)
        for (int r = 0; r < PSX_KEYBINDS_ROWS; r++) {
            if (r != row && s_binds[p][r] == code) s_binds[p][r] = 0;
            if (s_alt_binds[p][r] == code) s_alt_binds[p][r] = 0;
        }
    s_binds[p][row] = code;
}

int psx_keybinds_get_button_alt(int player, int row) {
    if (row < 0 || row >= PSX_KEYBINDS_ROWS) return 0;
    return s_alt_binds[valid_player(player) ? player - 1 : 0][row];
}

void psx_keybinds_set_button_alt(int player, int row, int code) {
    if (row < 0 || row >= PSX_KEYBINDS_ROWS) return;
    ensure_tables();
    const bool known = valid_player(player);
    int p = known ? player - 1 : 0;
    if (code != 0 && known)
        for (int r = 0; r < PSX_KEYBINDS_ROWS; r++) {
            if (s_binds[p][r] == code) s_binds[p][r] = 0;
            if (r != row && s_alt_binds[p][r] == code) s_alt_binds[p][r] = 0;
        }
    s_alt_binds[p][row] = code;
}

void psx_keybinds_reset_player(int player) {
    if (!valid_player(player)) return;
    memcpy(s_binds[player - 1], s_default_binds, sizeof s_binds[0]);
    memset(s_alt_binds[player - 1], 0, sizeof s_alt_binds[0]);
}

void psx_keybinds_test_reset(void) {
    s_tables_ready = false;
    memset(s_alt_binds, 0, sizeof s_alt_binds);
    memset(s_session_active, 0, sizeof s_session_active);
    memset(s_suppressed, 0, sizeof s_suppressed);
    s_ini_path[0] = 0;
    ensure_tables();
}
