// The SDK's progress lines. Everything here but the "result" line works in fixed buffers.
#include "codegen_progress.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#ifdef _WIN32
#include <filesystem>
#endif

#include "codegen_host.h"

namespace codegen {

namespace {

enum : size_t { kEventMax = 64, kProgressMessageMax = 240, kPhaseMax = 64, kToolchainBinMax = 1400 };

// The text right after the exact needle in line; null when absent.
const char *after(const char *line, const char *needle) {
    const char *hit = std::strstr(line, needle);
    return hit ? hit + std::strlen(needle) : nullptr;
}

void copy_cut(char *out, size_t out_size, const char *text, size_t len) {
    if (len >= out_size) len = out_size - 1;
    std::memcpy(out, text, len);
    out[len] = '\0';
}

bool contains(const char *text, const char *word) { return std::strstr(text, word) != nullptr; }

bool names_error(const char *text) {
    for (const char *w : {"rror", "ailed", "FAILED", "Traceback", "fatal", "Fatal"})
        if (contains(text, w)) return true;
    return false;
}

void adopt_cli_toolchain(const char *bin) {
    std::string dir = bin;
    if (!is_dir(dir)) {
        dir.clear();
#ifdef _WIN32
        const std::string local = env("LOCALAPPDATA");
        std::error_code ec;
        for (const auto &e : std::filesystem::directory_iterator(path_join(local, "Packages"), ec)) {
            const std::string name = e.path().filename().string();
            if (name.rfind("PythonSoftwareFoundation.Python.", 0) != 0) continue;
            const std::string mirror = store_python_mirror_candidate(local, name, bin);
            if (!mirror.empty() && is_dir(mirror)) {
                dir = mirror;
                break;
            }
        }
#endif
        if (dir.empty()) return;
    }
    state().cli_toolchain_bin = dir;
    env_set("PSXZORVEK_TOOLCHAIN_DIR", path_parent(dir));
}

}  // namespace

void cli_reader_init(CliLineReader *r, void (*on_line)(void *, const char *, size_t), void *ctx) {
    r->on_line = on_line;
    r->ctx = ctx;
    r->len = 0;
    r->buf[0] = '\0';
}

void cli_reader_feed(CliLineReader *r, const char *data, size_t size) {
    const char *end = data + size;
    while (data < end) {
        const char *lf = static_cast<const char *>(std::memchr(data, '\n', (size_t)(end - data)));
        const char *stop = lf ? lf : end;
        for (const char *p = data; p < stop; ++p)
            if (*p != '\r' && r->len < kCliLineMax) r->buf[r->len++] = *p;
        if (!lf) return;
        r->buf[r->len] = '\0';
        r->on_line(r->ctx, r->buf, r->len);
        r->len = 0;
        data = lf + 1;
    }
}

void cli_reader_finish(CliLineReader *r) {
    if (r->len == 0) return;
    r->buf[r->len] = '\0';
    r->on_line(r->ctx, r->buf, r->len);
    r->len = 0;
}

void cli_find_string(const char *line, const char *key, char *out, size_t out_size) {
    char needle[80];
    std::snprintf(needle, sizeof needle, "\"%s\":\"", key);
    size_t n = 0;
    const char *p = after(line, needle);
    for (; p && *p && *p != '"'; ++p) {
        if (*p == '\\' && p[1]) ++p;
        if (n + 1 < out_size) out[n++] = *p;
    }
    out[n] = '\0';
}

float cli_find_pct(const char *line) {
    const char *p = after(line, "\"pct\":");
    if (!p) return -1.0f;
    while (*p == ' ') ++p;
    float value = -1.0f;
    const char *end = p + std::strlen(p);
    const auto res = std::from_chars(p, end, value);
    return res.ec == std::errc() ? value : -1.0f;
}

void cli_tail_note_reset(CliTailNote *n) {
    n->last[0] = '\0';
    n->error[0] = '\0';
}

void cli_tail_note_take(CliTailNote *n, const char *line, size_t len) {
    if (len == 0) return;
    if (line[0] != '{') {
        copy_cut(n->last, sizeof n->last, line, len);
        if (names_error(n->last)) std::memcpy(n->error, n->last, sizeof n->last);
        return;
    }
    char message[kCliNoteSize];
    cli_find_string(line, "message", message, sizeof message);
    if (!message[0]) return;
    std::memcpy(n->last, message, sizeof message);
    if (contains(line, "\"event\":\"error\"") || names_error(message)) std::memcpy(n->error, message, sizeof message);
}

const char *cli_tail_note_text(const CliTailNote *n) { return n->error[0] ? n->error : n->last; }

void handle_progress_line(const char *line, ZorvekLauncherProgress progress, void *user) {
    if (line[0] != '{') return;
    char event[kEventMax];
    cli_find_string(line, "event", event, sizeof event);
    if (std::strcmp(event, "result") == 0) {
        char bin[kToolchainBinMax];
        cli_find_string(line, "toolchain_bin", bin, sizeof bin);
        if (bin[0]) adopt_cli_toolchain(bin);
        return;
    }
    if (!progress) return;
    char message[kProgressMessageMax];
    cli_find_string(line, "message", message, sizeof message);
    if (std::strcmp(event, "phase") == 0) {
        char phase[kPhaseMax];
        cli_find_string(line, "phase", phase, sizeof phase);
        progress(user, cli_find_pct(line), message[0] ? message : phase[0] ? phase : nullptr);
    } else if ((std::strcmp(event, "log") == 0 || std::strcmp(event, "error") == 0) && message[0]) {
        progress(user, -1.0f, message);
    }
}

}  // namespace codegen
