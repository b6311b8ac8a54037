// The persistent game-option table, its values file and the debug report.
#include "game_options.h"
#include "psx_atomic_file.h"
#include "psx_loadstore.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kMaxOptions = 32;
constexpr int kFormatVersion = 1;

char g_path[1024];
int g_count;
uint32_t g_addr[kMaxOptions];
uint8_t g_size[kMaxOptions];
char g_name[kMaxOptions][32];
int32_t g_vmin[kMaxOptions];
int32_t g_vmax[kMaxOptions];
uint32_t g_loaded[kMaxOptions];
uint8_t g_loaded_valid[kMaxOptions];
int g_have_file;
int g_dbg_fopen;
int g_dbg_matched;
int g_dbg_rejected;
int g_dbg_ver_bad;

void copy_cut(char *dst, size_t cap, const char *src) {
    size_t n = strlen(src);
    if (n >= cap) n = cap - 1;
    memcpy(dst, src, n);
    dst[n] = '\0';
}

// strtol with base 0, saturated to 32 bits.
int32_t value_of(const char *text) {
    errno = 0;
    long long v = strtoll(text, nullptr, 0);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return (int32_t)v;
}

void read_values_file() {
    FILE *f = fopen(g_path, "r");
    if (!f) return;
    g_dbg_fopen = 1;
    char line[256];
    int matched = 0;
    while (fgets(line, sizeof line, f)) {
        if (line[0] == '\n' || line[0] == '\r' || line[0] == '#') continue;
        char *eq = strchr(line, '=');
        if (!eq) continue;
        *eq = '\0';
        const int32_t v = value_of(eq + 1);
        if (strcmp(line, "format_version") == 0) {
            if (v > kFormatVersion) {
                g_dbg_ver_bad = 1;
                fclose(f);
                return;
            }
            continue;
        }
        for (int i = 0; i < g_count; i++) {
            if (strcmp(line, g_name[i]) != 0) continue;
            if (v < g_vmin[i] || v > g_vmax[i]) {
                g_dbg_rejected++;
            } else {
                g_loaded[i] = (uint32_t)v;
                g_loaded_valid[i] = 1;
                matched++;
            }
            break;
        }
    }
    fclose(f);
    g_dbg_matched = matched;
    g_have_file = matched > 0;
}

uint32_t current_value(int i) {
    uint32_t v = psx_read_byte(g_addr[i]) & 0xFF;
    if (g_size[i] == 2) v |= (psx_read_byte(g_addr[i] + 1) & 0xFF) << 8;
    return v;
}

// Formats into the caller's buffer without passing its end; counts the full length.
struct JsonOut {
    char *buf;
    int size;
    int len;

    void add(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
        char piece[512];
        va_list ap;
        va_start(ap, fmt);
        int n = vsnprintf(piece, sizeof piece, fmt, ap);
        va_end(ap);
        if (n < 0) return;
        text(piece, (size_t)n < sizeof piece ? (size_t)n : sizeof piece - 1);
    }
    void text(const char *s, size_t n) {
        if (buf && size > 0 && len < size - 1) {
            size_t room = (size_t)(size - 1 - len);
            memcpy(buf + len, s, n < room ? n : room);
            buf[len + (int)(n < room ? n : room)] = '\0';
        }
        len += (int)n;
    }
    // A JSON string body: quotes, backslashes and control bytes escaped.
    void escaped(const char *s) {
        for (; *s; s++) {
            const unsigned char c = (unsigned char)*s;
            if (c == '"' || c == '\\') {
                char e[2] = {'\\', (char)c};
                text(e, 2);
            } else if (c < 0x20) {
                add("\\u%04x", c);
            } else {
                text((const char *)&c, 1);
            }
        }
    }
};

}  // namespace

void game_options_configure(const char *values_path, const uint32_t *addrs, const uint8_t *sizes,
                            const char *const *names, const int32_t *mins, const int32_t *maxs, int count) {
    g_count = 0;
    if (!values_path || count <= 0) return;
    const int n = count < kMaxOptions ? count : kMaxOptions;
    copy_cut(g_path, sizeof g_path, values_path);
    for (int i = 0; i < n; i++) {
        g_addr[i] = addrs[i];
        g_size[i] = sizes[i] == 2 ? 2 : 1;
        copy_cut(g_name[i], sizeof g_name[i], names[i] ? names[i] : "f");
        g_vmin[i] = mins ? mins[i] : INT32_MIN;
        g_vmax[i] = maxs ? maxs[i] : INT32_MAX;
    }
    g_have_file = g_dbg_fopen = g_dbg_matched = g_dbg_rejected = g_dbg_ver_bad = 0;
    memset(g_loaded_valid, 0, sizeof g_loaded_valid);
    g_count = n;
    read_values_file();
}

uint32_t psx_game_option_store(uint32_t addr, uint32_t value) {
    if (!g_have_file) return value;
    for (int i = 0; i < g_count; i++) {
        if ((g_addr[i] & 0x1FFFFFFF) != (addr & 0x1FFFFFFF)) continue;
        return g_loaded_valid[i] ? g_loaded[i] : value;
    }
    return value;
}

void game_options_save_now(void) {
    if (g_count <= 0) return;
    // A file from a newer runtime was refused at start-up; writing would destroy it.
    if (g_dbg_ver_bad) return;
    uint32_t cur[kMaxOptions];
    bool any = false;
    for (int i = 0; i < g_count; i++) {
        cur[i] = current_value(i);
        any = any || cur[i] != 0;
    }
    if (!any && !g_have_file) return;
    std::string text = "# Persistent game options (issue #5). Written by the runtime on exit.\n";
    text += "format_version=" + std::to_string(kFormatVersion) + "\n";
    for (int i = 0; i < g_count; i++) text += std::string(g_name[i]) + "=" + std::to_string(cur[i]) + "\n";
    char err[256];
    psx_atomic_write_file(g_path, text.data(), text.size(), err, sizeof err);
}

int game_options_debug_json(char *out, int size) {
    JsonOut j{out, size, 0};
    if (out && size > 0) out[0] = '\0';
    char path[sizeof g_path];
    copy_cut(path, sizeof path, g_path);
    for (char *p = path; *p; p++)
        if (*p == '\\') *p = '/';
    j.add("{\"count\":%d,\"have_file\":%d,\"fopen\":%d,\"matched\":%d,\"rejected\":%d,\"version_rejected\":%d,"
          "\"format_version\":%d,\"path\":\"",
          g_count, g_have_file, g_dbg_fopen, g_dbg_matched, g_dbg_rejected, g_dbg_ver_bad, kFormatVersion);
    j.escaped(path);
    j.add("\",\"fields\":[");
    for (int i = 0; i < g_count && j.len < size; i++) {
        j.add("%s{\"name\":\"", i ? "," : "");
        j.escaped(g_name[i]);
        j.add("\",\"addr\":\"0x%08X\",\"size\":%d,\"min\":%d,\"max\":%d,\"loaded\":%u,\"valid\":%d,\"cur\":%u}",
              g_addr[i], g_size[i], g_vmin[i], g_vmax[i], g_loaded[i], g_loaded_valid[i], current_value(i));
    }
    if (j.len < size) j.add("]}");
    return j.len;
}
