// Save slots 0..11: the slot folder per BIOS kind, file names scoped by entry PC, disc and mod
// content, the one-time migration of older root-level files, slot and thumbnail files.
#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdarg>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "boot_state.h"
#include "gpu.h"
#include "psx_atomic_file.h"
#include "psx_log.h"
#include "savestate.h"
#include "savestate_internal.h"

namespace {

int s_configured = 0;
uint32_t s_bios_checksum = 0, s_entry_pc = 0;
char s_root[512];
char s_bios_token[32];
uint32_t s_openbios_wordsum = 0;
char s_dir[512];
char s_disc_token[16];
char s_content_token[72];
int s_content_scope_valid = 1;
int s_title_blocked = 0;

// snprintf that tells whether the whole text fit: a cut path names another file.
__attribute__((format(printf, 3, 4))) bool copy_whole(char *buf, size_t size, const char *format, ...) {
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buf, size, format, args);
    va_end(args);
    return n >= 0 && (size_t)n < size;
}

void make_dirs(const char *path) {
    char p[512];
    std::snprintf(p, sizeof p, "%s", path);
    size_t n = std::strlen(p);
    while (n >= 2 && (p[n - 1] == '/' || p[n - 1] == '\\')) p[--n] = 0;
    for (size_t i = 1; i < n; i++) {
        if (p[i] != '/' && p[i] != '\\') continue;
        if (i == 2 && p[1] == ':') continue;
        char c = p[i];
        p[i] = 0;
        mkdir(p, 0755);
        p[i] = c;
    }
    if (n) mkdir(p, 0755);
}

bool file_exists(const char *path) {
    struct stat st;
    return stat(path, &st) == 0;
}

// "state_" + 1..8 hex digits + "_slot" + 2 digits + ".pst": a name from before disc and content scopes.
bool legacy_name(const char *name) {
    if (std::strncmp(name, "state_", 6) != 0) return false;
    const char *p = name + 6;
    int hex = 0;
    while (hex < 8 && std::isxdigit((unsigned char)p[hex])) hex++;
    if (hex == 0) return false;
    p += hex;
    return std::strncmp(p, "_slot", 5) == 0 && std::isdigit((unsigned char)p[5]) && std::isdigit((unsigned char)p[6]) &&
           std::strcmp(p + 7, ".pst") == 0;
}

void write_marker(const char *root, int moved, int skipped) {
    char path[600], text[128], err[256];
    std::snprintf(path, sizeof path, "%s/.pst_bios_isolated", root);
    int n = std::snprintf(text, sizeof text, "psxzorvek-pst-bios-isolated-v1\nmoved=%d\nskipped=%d\n", moved, skipped);
    psx_atomic_write_file(path, text, (size_t)n, err, sizeof err);
}

void migrate_legacy(void) {
    char marker[600];
    if (!s_root[0]) return;
    std::snprintf(marker, sizeof marker, "%s/.pst_bios_isolated", s_root);
    if (file_exists(marker)) return;
    make_dirs(s_root);
    DIR *d = opendir(s_root);
    int moved = 0, skipped = 0;
    if (d) {
        while (dirent *e = readdir(d)) {
            if (!legacy_name(e->d_name)) continue;
            char from[600];
            struct stat st;
            if (!copy_whole(from, sizeof from, "%s/%s", s_root, e->d_name) || stat(from, &st) != 0 || !S_ISREG(st.st_mode)) continue;
            const char *token = "scph1001";
            if (FILE *f = std::fopen(from, "rb")) {
                uint32_t w[3];
                if (std::fread(w, 1, 12, f) == 12 && w[0] == BOOT_STATE_MAGIC && w[1] >= BOOT_STATE_VERSION_OLDEST &&
                    w[1] <= BOOT_STATE_VERSION_NEWEST && s_openbios_wordsum && w[2] == s_openbios_wordsum)
                    token = "openbios";
                std::fclose(f);
            }
            char dir[600], to[1200];
            std::snprintf(dir, sizeof dir, "%s/%s", s_root, token);
            make_dirs(dir);
            std::snprintf(to, sizeof to, "%s/%s", dir, e->d_name);
            if (!file_exists(to) && rename(from, to) == 0) moved++;
            else skipped++;
        }
        closedir(d);
    }
    write_marker(s_root, moved, skipped);
    if (moved || skipped)
        std::printf("psxzorvek: savestate BIOS isolate \xe2\x80\x94 migrated %d legacy .pst (skipped %d) under %s\n", moved,
                    skipped, s_root);
}

void note_unscoped_states(void) {
    DIR *d = opendir(s_dir);
    if (!d) return;
    int count = 0;
    while (dirent *e = readdir(d)) {
        size_t n = std::strlen(e->d_name);
        if (std::strncmp(e->d_name, "state_", 6) == 0 && n > 4 && std::strcmp(e->d_name + n - 4, ".pst") == 0 &&
            !std::strstr(e->d_name, "_disc"))
            count++;
    }
    closedir(d);
    if (count)
        std::printf("psxzorvek: %d savestate(s) in %s predate per-disc naming and are not listed; nothing in them says "
                    "which disc they were taken on, so rename with the disc token to use one.\n",
                    count, s_dir);
}

bool usable(int slot) { return s_configured && s_content_scope_valid && slot >= 0 && slot <= 11; }

bool slot_file(int slot, const char *ext, char *buf, size_t size) {
    if (buf && size) buf[0] = 0;
    if (!usable(slot) || !buf) return false;
    char name[600];
    int n = std::snprintf(name, sizeof name, "%s%sstate_%08X%s%s_slot%02d.%s", s_dir, s_dir[0] ? "/" : "", s_entry_pc,
                          s_disc_token, s_content_token, slot, ext);
    if (n < 0 || (size_t)n >= sizeof name || (size_t)n >= size) return false;
    std::memcpy(buf, name, (size_t)n + 1);
    return true;
}

}  // namespace

void savestate_configure(const char *root, uint32_t bios_checksum, uint32_t entry_pc, const char *bios_token,
                         uint32_t openbios_wordsum) {
    s_configured = 1;
    s_bios_checksum = bios_checksum;
    s_entry_pc = entry_pc;
    s_dir[0] = 0;
    if (!root || !root[0]) {
        s_root[0] = 0;
        return;
    }
    if (!copy_whole(s_root, sizeof s_root, "%s", root)) {
        std::printf("psxzorvek: savestate folder path too long (%zu characters, at most %zu): save states are off\n",
                    std::strlen(root), sizeof s_root - 1);
        s_root[0] = 0;
        s_configured = 0;
        return;
    }
    size_t n = std::strlen(s_root);
    while (n > 1 && (s_root[n - 1] == '/' || s_root[n - 1] == '\\')) s_root[--n] = 0;
    if (!bios_token || !bios_token[0]) {
        std::snprintf(s_dir, sizeof s_dir, "%s", s_root);
        make_dirs(s_dir);
        return;
    }
    if (!copy_whole(s_bios_token, sizeof s_bios_token, "%s", bios_token)) {
        std::printf("psxzorvek: savestate BIOS token '%s' too long (at most %zu characters): save states are off\n",
                    bios_token, sizeof s_bios_token - 1);
        s_bios_token[0] = 0;
        s_configured = 0;
        return;
    }
    s_openbios_wordsum = openbios_wordsum;
    migrate_legacy();
    if (!copy_whole(s_dir, sizeof s_dir, "%s/%s", s_root, s_bios_token))
        std::snprintf(s_dir, sizeof s_dir, "%s", s_root);
    make_dirs(s_dir);
    if (s_disc_token[0]) note_unscoped_states();
}

void savestate_set_disc_scope(int n) {
    if (n > 0) std::snprintf(s_disc_token, sizeof s_disc_token, "_disc%d", n);
    else s_disc_token[0] = 0;
}

int savestate_set_content_scope(const char *digest) {
    char token[72] = "";
    int valid = 1;
    if (digest && digest[0]) {
        size_t n = std::strlen(digest);
        bool hex = n == 64;
        for (size_t i = 0; hex && i < n; i++) hex = (digest[i] >= '0' && digest[i] <= '9') || (digest[i] >= 'a' && digest[i] <= 'f');
        if (hex) std::snprintf(token, sizeof token, "_mods_%s", digest);
        else valid = 0;
    }
    bool changed = valid != s_content_scope_valid || std::strcmp(token, s_content_token) != 0;
    std::snprintf(s_content_token, sizeof s_content_token, "%s", token);
    s_content_scope_valid = valid;
    if (changed) savestate_cancel_requests();
    return valid;
}

void savestate_set_title_blocked(int flag) {
    s_title_blocked = flag ? 1 : 0;
    savestate_cancel_requests();
}

int savestate_title_blocked(void) { return s_title_blocked; }
int savestate_configured(void) { return s_configured; }
int savestate_content_scope_valid(void) { return s_content_scope_valid; }
// Kept for the netplay session's sandboxes.
const char *savestate_dir(void) { return s_dir; }
const char *savestate_root_dir(void) { return s_root; }
// Kept for the netplay session's start (the BIOS check).
const char *savestate_bios_token(void) { return s_bios_token; }
uint32_t savestate_openbios_wordsum(void) { return s_openbios_wordsum; }

void savestate_get_integrity(uint32_t *bios_checksum, uint32_t *entry_pc) {
    if (bios_checksum) *bios_checksum = s_bios_checksum;
    if (entry_pc) *entry_pc = s_entry_pc;
}

int savestate_slot_path(int slot, char *buffer, size_t size) { return slot_file(slot, "pst", buffer, size) ? 1 : 0; }
int savestate_slot_file_path(int slot, const char *ext, char *buffer, size_t size) {
    return slot_file(slot, ext, buffer, size) ? 1 : 0;
}

int savestate_slot_exists(int slot) {
    char path[600];
    struct stat st;
    return slot_file(slot, "pst", path, sizeof path) && stat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

int savestate_slot_mtime(int slot, int64_t *time_out) {
    if (time_out) *time_out = 0;
    char path[600];
    struct stat st;
    if (!slot_file(slot, "pst", path, sizeof path) || stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
        return 0;
    if (time_out) *time_out = (int64_t)st.st_mtime;
    return 1;
}

int savestate_read_slot(int slot, uint8_t **data, size_t *length) {
    if (!data || !length) return 0;
    *data = nullptr;
    *length = 0;
    char path[600];
    if (!slot_file(slot, "pst", path, sizeof path)) return 0;
    FILE *f = std::fopen(path, "rb");
    if (!f) return 0;
    struct stat st;
    bool ok = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 1 && st.st_size <= BOOT_STATE_MAX_BYTES;
    uint8_t *buf = ok ? (uint8_t *)std::malloc((size_t)st.st_size) : nullptr;
    ok = buf && std::fread(buf, 1, (size_t)st.st_size, f) == (size_t)st.st_size;
    std::fclose(f);
    if (!ok) {
        std::free(buf);
        return 0;
    }
    *data = buf;
    *length = (size_t)st.st_size;
    return 1;
}

int savestate_write_slot(int slot, const uint8_t *data, size_t length) {
    if (!data || !length) return 0;
    char path[600];
    if (!slot_file(slot, "pst", path, sizeof path)) {
        std::printf("savestate: write_slot=%d failed (not configured / bad slot) dir='%s' configured=%d\n", slot, s_dir,
                    s_configured);
        return 0;
    }
    make_dirs(s_dir);
    char err[256];
    if (!psx_atomic_write_file(path, data, length, err, sizeof err)) {
        std::printf("savestate: write_slot publish('%s') failed: %s\n", path, err);
        return 0;
    }
    return 1;
}

int savestate_slot_compatible(int slot, char *reasons, size_t size) {
    if (reasons && size) reasons[0] = 0;
    if (!s_configured) {
        if (reasons && size) std::snprintf(reasons, size, "not_configured");
        return 0;
    }
    uint8_t *data = nullptr;
    size_t length = 0;
    if (!savestate_read_slot(slot, &data, &length)) {
        if (reasons && size) std::snprintf(reasons, size, "missing");
        return 0;
    }
    int ok = boot_state_check_buffer(data, length, s_bios_checksum, s_entry_pc, reasons, size);
    std::free(data);
    return ok;
}

int savestate_capture_thumb(int slot) {
    char path[600];
    if (!slot_file(slot, "thumb", path, sizeof path)) return 0;
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    uint32_t w = info.width ? info.width : 320, h = info.visible_height ? info.visible_height : 240;
    static uint32_t buf[3 + SAVESTATE_THUMB_W * SAVESTATE_THUMB_H];
    buf[0] = SAVESTATE_THUMB_MAGIC;
    buf[1] = SAVESTATE_THUMB_W;
    buf[2] = SAVESTATE_THUMB_H;
    for (uint32_t r = 0; r < SAVESTATE_THUMB_H; r++)
        for (uint32_t k = 0; k < SAVESTATE_THUMB_W; k++)
            buf[3 + r * SAVESTATE_THUMB_W + k] =
                info.disabled ? 0xFF000000u : (gpu_display_pixel_argb(&info, k * w / SAVESTATE_THUMB_W, r * h / SAVESTATE_THUMB_H) | 0xFF000000u);
    char err[256];
    return psx_atomic_write_file(path, buf, sizeof buf, err, sizeof err);
}

int savestate_read_thumb(int slot, uint32_t *pixels, int width, int height) {
    if (!pixels || width != (int)SAVESTATE_THUMB_W || height != (int)SAVESTATE_THUMB_H) return 0;
    char path[600];
    if (!slot_file(slot, "thumb", path, sizeof path)) return 0;
    FILE *f = std::fopen(path, "rb");
    if (!f) return 0;
    uint32_t head[3];
    bool ok = std::fread(head, 1, 12, f) == 12 && head[0] == SAVESTATE_THUMB_MAGIC && head[1] == SAVESTATE_THUMB_W &&
              head[2] == SAVESTATE_THUMB_H &&
              std::fread(pixels, 4, SAVESTATE_THUMB_W * SAVESTATE_THUMB_H, f) == SAVESTATE_THUMB_W * SAVESTATE_THUMB_H;
    std::fclose(f);
    return ok ? 1 : 0;
}
