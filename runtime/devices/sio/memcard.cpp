// Memory-card images and their files: slot set-up (a missing card is created formatted), the
// load of a card file with its extension bytes, the atomic write-back after every guest write,
// formatting, inspection for the launcher and the hand-off of images between sandboxes.
//
// A card file is claimed for the run (psx_file_claim): a second process using the same card
// gets it read-only, and its writes are refused as for a file it may not write. Writes go to
// the file the path names (through links), which keeps its permissions; a file with several
// names (hard links) is written in place, so that every name keeps the same saves.
#include "memcard.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "psx_atomic_file.h"
#include "psx_demand_zero.h"
#include "psx_file_claim.h"
#include "psx_log.h"

namespace {

struct CardRecord {
    uint8_t image[MEMCARD_SIZE];
    char path[MEMCARD_PATH_MAX];
    int present, dirty;
    uint8_t *ext;
    uint32_t ext_len;
    int ext_read_error, ext_invalid;
    int last_flush;
    // The claim on the card file, made when the card is loaded or first written.
    char target[PATH_MAX];   // the file the path names (links resolved); empty: not claimed
    int holds_claim;         // lock_fd is open and holds the claim (records start all zero)
    int lock_fd;
    int read_only;           // writes are refused: another run holds the card, or it cannot be written
    int in_place;            // written in place: the file has other names (hard links)
};

CardRecord s_cards[2];
MemcardExtensionDecode s_decode = nullptr;
MemcardExtensionEncode s_encode = nullptr;

bool valid_slot(int slot) { return slot == 0 || slot == 1; }

#define card_log(...) psx_log_line(nullptr, "memcard", __VA_ARGS__)

void drop_extension(CardRecord &c) {
    free(c.ext);
    c.ext = nullptr;
    c.ext_len = 0;
    c.ext_read_error = 0;
    c.ext_invalid = 0;
}

// Reads up to size bytes; the count read, or -1 on a read error.
ssize_t read_full(int fd, uint8_t *out, size_t size) {
    size_t got = 0;
    while (got < size) {
        ssize_t n = read(fd, out + got, size - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        got += (size_t)n;
    }
    return (ssize_t)got;
}

// Loads an open card file into the record; 0, or -1 when the file is shorter than an image.
int load_card_image(int slot, int fd) {
    CardRecord &c = s_cards[slot];
    drop_extension(c);
    uint8_t *staged = (uint8_t *)malloc(MEMCARD_SIZE + 1);
    if (!staged) {
        card_log("ERROR: %s: out of memory while loading", c.path);
        return -1;
    }
    const ssize_t n = read_full(fd, staged, MEMCARD_SIZE);
    if (n < MEMCARD_SIZE) {
        if (n < 0) card_log("ERROR: %s: read failed: %s; the slot stays empty", c.path, strerror(errno));
        else
            card_log("ERROR: %s: %zd bytes, shorter than a 131072-byte card image; the slot stays empty and the "
                         "file is left as it is",
                         c.path, n);
        free(staged);
        return -1;
    }
    memcpy(c.image, staged, MEMCARD_SIZE);
    const ssize_t more = read_full(fd, staged, MEMCARD_SIZE + 1);
    if (more < 0) {
        c.ext_read_error = 1;
        card_log("ERROR: %s: reading the bytes after the card image failed: %s; writes to this card are refused",
                  c.path, strerror(errno));
        free(staged);
    } else if (more > MEMCARD_SIZE) {
        c.ext_read_error = 1;
        card_log("ERROR: %s: more than 131072 bytes follow the card image; the card is loaded but writes to it are "
                 "refused and the file is never changed",
                 c.path);
        free(staged);
    } else if (more == 0) {
        free(staged);
    } else {
        c.ext = staged;
        c.ext_len = (uint32_t)more;
    }
    if (c.image[0] != 'M' || c.image[1] != 'C')
        card_log("WARNING: %s: the card image does not begin with \"MC\"; loaded as it is", c.path);
    if (s_decode) c.ext_invalid = s_decode(slot, c.image, c.ext, c.ext_len) < 0;
    return 0;
}

// Gives up the claim on the card file; the next load or write claims the file again.
void release_claim(CardRecord &c) {
    if (c.holds_claim) close(c.lock_fd);
    c.holds_claim = c.lock_fd = 0;
    c.target[0] = '\0';
    c.read_only = c.in_place = 0;
}

// Clears a record, releasing what it holds; its pages are handed back rather than written.
void reset_card(CardRecord &c) {
    drop_extension(c);
    release_claim(c);
    psx_demand_zero(&c, sizeof c);
}

// The file the record's path names, through links; the path itself when nothing is there.
void resolve_target(CardRecord &c) {
    char real[PATH_MAX];
    snprintf(c.target, sizeof c.target, "%s", realpath(c.path, real) ? real : c.path);
}

// Claims the card file for this run and says what the run may do with it. Returns 1 with the
// descriptor in *fd for reading (the record keeps it when it holds the claim), or 0 with errno
// (ENOENT when there is no file) and the reason in err.
int claim_card(CardRecord &c, int *fd, char *err, size_t err_size) {
    release_claim(c);
    resolve_target(c);
    PsxClaim how;
    if (!psx_file_claim(c.target, fd, &how, err, err_size)) return 0;
    if (how == PSX_CLAIM_BUSY || how == PSX_CLAIM_READ_ONLY) {
        c.read_only = 1;
        if (how == PSX_CLAIM_BUSY)
            card_log("WARNING: %s is in use by another running program; this run uses it read-only and refuses "
                     "saves to it",
                     c.path);
        else
            card_log("WARNING: %s cannot be written; this run uses it read-only and refuses saves to it", c.path);
        return 1;
    }
    if (how == PSX_CLAIM_UNLOCKED)
        card_log("WARNING: %s cannot be locked on its file system; another run using it at the same time could "
                 "overwrite its saves",
                 c.path);
    c.lock_fd = *fd;
    c.holds_claim = 1;
    struct stat st;
    if (fstat(*fd, &st) == 0 && st.st_nlink > 1) {
        c.in_place = 1;
        card_log("%s has %lu names (hard links); it is written in place so that every name keeps the same saves",
                 c.path, (unsigned long)st.st_nlink);
    }
    const int stale = psx_atomic_remove_stale_temps(c.target);
    if (stale > 0) card_log("removed %d temporary file(s) left beside %s by runs that ended", stale, c.target);
    return 1;
}

// Creates a formatted card at the record's path, which must not exist; 0, or -1 with errno.
int create_card(CardRecord &c) {
    memcard_format(c.image);
    char err[600];
    if (psx_atomic_create_file(c.path, c.image, MEMCARD_SIZE, 0600, err, sizeof err)) return 0;
    const int e = errno;
    if (e != EEXIST) card_log("ERROR: %s; the slot stays empty", err);
    errno = e;
    return -1;
}

// Claims and loads the card at the record's path, first creating a missing one when asked;
// present says whether it worked.
void bind_card(int slot, bool create_missing) {
    CardRecord &c = s_cards[slot];
    c.present = 0;
    for (int attempt = 0; attempt < 2; attempt++) {
        int fd;
        char err[PATH_MAX + 128];
        if (claim_card(c, &fd, err, sizeof err)) {
            c.present = load_card_image(slot, fd) == 0;
            if (!c.holds_claim || fd != c.lock_fd) close(fd);
            return;
        }
        const int e = errno;
        if (e == ENOENT && create_missing && attempt == 0) {
            // Created here or, at the same moment, by another run: either way it is claimed next.
            if (create_card(c) == 0 || errno == EEXIST) continue;
        } else if (e == EINVAL) {
            card_log("ERROR: %s: not a regular file; the slot stays empty", c.path);
        } else if (e == ENOENT) {
            if (create_missing) card_log("ERROR: %s: cannot create it; the slot stays empty", c.path);
        } else {
            card_log("ERROR: %s: cannot open: %s; the slot stays empty", c.path, strerror(e));
        }
        release_claim(c);
        return;
    }
}

// Stores the card path; a path that does not fit is refused (never cut short).
int set_path(CardRecord &c, const char *path) {
    const int n = snprintf(c.path, sizeof c.path, "%s", path);
    if (n < 0 || (size_t)n >= sizeof c.path) {
        card_log("ERROR: card path %s is longer than %d bytes; the slot stays empty", path, MEMCARD_PATH_MAX - 1);
        c.path[0] = '\0';
        return 0;
    }
    return 1;
}

int set_path_in(CardRecord &c, const char *dir, int slot) {
    char path[MEMCARD_PATH_MAX + 32];
    const int n = snprintf(path, sizeof path, "%s/card%d.mcd", dir, slot + 1);
    if (n < 0 || (size_t)n >= sizeof path) {
        card_log("ERROR: card folder %s is too long; the slot stays empty", dir);
        c.path[0] = '\0';
        return 0;
    }
    return set_path(c, path);
}

// Writes image and extension over the claimed file itself, for a file with several names.
int write_in_place(CardRecord &c, const uint8_t *ext, uint32_t length) {
    const char *step = nullptr;
    const auto put = [&](const uint8_t *data, size_t n, off_t at) {
        for (size_t done = 0; !step && done < n;) {
            const ssize_t w = pwrite(c.lock_fd, data + done, n - done, at + (off_t)done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) step = "write";
            else done += (size_t)w;
        }
    };
    put(c.image, MEMCARD_SIZE, 0);
    if (length) put(ext, length, MEMCARD_SIZE);
    if (!step && ftruncate(c.lock_fd, (off_t)MEMCARD_SIZE + length) != 0) step = "truncate";
    if (!step && fsync(c.lock_fd) != 0) step = "fsync";
    if (!step) return 0;
    card_log("ERROR: %s: %s failed: %s; the card file may hold part of this save", c.path, step, strerror(errno));
    return -1;
}

// Publishes the image and extension to the card file: -2 when writes to it are refused.
int publish_card(CardRecord &c, const uint8_t *ext, uint32_t length) {
    if (!c.target[0]) {
        // Not claimed since the card was bound to this path: claim it now (a missing file is
        // created by the publication, which claims it).
        int fd;
        char err[PATH_MAX + 128];
        if (claim_card(c, &fd, err, sizeof err)) {
            if (!c.holds_claim || fd != c.lock_fd) close(fd);
        } else if (errno != ENOENT) {
            card_log("ERROR: %s; the card file is unchanged", err);
            release_claim(c);
            return -1;
        }
    }
    if (c.read_only) return -2;
    if (c.in_place) return write_in_place(c, ext, length);
    const PsxFileChunk chunks[2] = {{c.image, MEMCARD_SIZE}, {ext, length}};
    char err[PATH_MAX + 128];
    int fd = c.holds_claim ? c.lock_fd : -1;
    if (!psx_atomic_replace_locked(c.target, chunks, length ? 2 : 1, 0600, &fd, err, sizeof err)) {
        card_log("ERROR: %s; the card file is unchanged", err);
        return -1;
    }
    c.lock_fd = fd;
    c.holds_claim = 1;
    return 0;
}

}  // namespace

void memcard_format(uint8_t image[MEMCARD_SIZE]) {
    memset(image, 0, 64 * MEMCARD_SECTOR);
    memset(image + 64 * MEMCARD_SECTOR, 0xFF, MEMCARD_SIZE - 64 * MEMCARD_SECTOR);
    image[0] = 'M';
    image[1] = 'C';
    image[127] = 'M' ^ 'C';
    for (int f = 1; f <= 15; f++) {
        uint8_t *d = image + f * MEMCARD_SECTOR;
        d[0] = 0xA0;
        d[8] = d[9] = 0xFF;
        d[127] = 0xA0;
    }
    for (int f = 16; f <= 35; f++) {
        uint8_t *d = image + f * MEMCARD_SECTOR;
        memset(d, 0xFF, 4);
        d[8] = d[9] = 0xFF;
    }
    memcpy(image + 63 * MEMCARD_SECTOR, image, MEMCARD_SECTOR);
}

static void memcard_ensure_dir(const char *path) {
    if (!path || !*path) return;
    char copy[MEMCARD_PATH_MAX];
    const int n = snprintf(copy, sizeof copy, "%s", path);
    if (n < 0 || (size_t)n >= sizeof copy) return;   // a cut path would name another folder
    size_t len = strlen(copy);
    while (len > 1 && (copy[len - 1] == '/' || copy[len - 1] == '\\')) copy[--len] = '\0';
    for (size_t i = 1; i < len; i++) {
        if (copy[i] != '/' && copy[i] != '\\') continue;
        if (i == 2 && copy[1] == ':') continue;
        const char keep = copy[i];
        copy[i] = '\0';
        mkdir(copy, 0700);
        copy[i] = keep;
    }
    mkdir(copy, 0700);
}

void memcard_init_slots(const char *dir, const MemcardSlotConfig *slots) {
    for (CardRecord &c : s_cards) reset_card(c);
    if (dir && *dir) memcard_ensure_dir(dir);
    for (int i = 0; i < 2; i++) {
        CardRecord &c = s_cards[i];
        if (slots && !slots[i].enabled) continue;
        int ok;
        if (slots && slots[i].path && *slots[i].path) ok = set_path(c, slots[i].path);
        else if (dir) ok = set_path_in(c, dir, i);
        else continue;
        if (ok) bind_card(i, true);
    }
}

int memcard_is_present(int slot) { return valid_slot(slot) && s_cards[slot].present ? 1 : 0; }

int memcard_read_sector(int slot, int sector, uint8_t out[MEMCARD_SECTOR]) {
    if (!valid_slot(slot) || !s_cards[slot].present || sector < 0 || sector >= MEMCARD_SECTORS) return -1;
    memcpy(out, s_cards[slot].image + sector * MEMCARD_SECTOR, MEMCARD_SECTOR);
    return 0;
}

int memcard_write_sector(int slot, int sector, const uint8_t in[MEMCARD_SECTOR]) {
    if (!valid_slot(slot) || !s_cards[slot].present || sector < 0 || sector >= MEMCARD_SECTORS) return -1;
    memcpy(s_cards[slot].image + sector * MEMCARD_SECTOR, in, MEMCARD_SECTOR);
    s_cards[slot].dirty = 1;
    return 0;
}

int memcard_flush(int slot) {
    if (!valid_slot(slot)) return -1;
    CardRecord &c = s_cards[slot];
    if (!c.dirty || !c.path[0]) return c.last_flush;
    if (c.ext_read_error || c.ext_invalid) return c.last_flush = -2;
    int result;
    if (s_encode) {
        uint8_t *buf = (uint8_t *)malloc(MEMCARD_SIZE);
        if (!buf) return c.last_flush = -1;
        const int len = s_encode(slot, c.image, buf, MEMCARD_SIZE);
        if ((unsigned)len > (unsigned)MEMCARD_SIZE) {
            free(buf);
            return c.last_flush = -2;
        }
        result = publish_card(c, buf, (uint32_t)len);
        if (result == 0) {
            free(c.ext);
            c.ext = buf;
            c.ext_len = (uint32_t)len;
            c.dirty = 0;
        } else {
            free(buf);
        }
    } else {
        result = publish_card(c, c.ext, c.ext_len);
        if (result == 0) c.dirty = 0;
    }
    return c.last_flush = result;
}

void memcard_flush_all(void) {
    memcard_flush(0);
    memcard_flush(1);
}

int memcard_last_flush_result(int slot) { return valid_slot(slot) ? s_cards[slot].last_flush : -1; }

int memcard_format_file(const char *path) {
    if (!path || !*path) return -1;
    uint8_t *image = (uint8_t *)malloc(MEMCARD_SIZE);
    if (!image) return -1;
    memcard_format(image);
    const PsxFileChunk chunk = {image, MEMCARD_SIZE};
    char err[600];
    const int ok = psx_atomic_write_chunks(path, &chunk, 1, 0600, err, sizeof err);
    free(image);
    if (!ok) psx_log_line(nullptr, "memcard", "ERROR: %s", err);
    return ok ? 0 : -1;
}

int zorvekui_memcard_format_file(const char *path) {
    if (!path || !*path) return -1;
    uint8_t *image = (uint8_t *)malloc(MEMCARD_SIZE);
    if (!image) return -1;
    memcard_format(image);
    char err[600];
    const int ok = psx_atomic_create_file(path, image, MEMCARD_SIZE, 0600, err, sizeof err);
    free(image);
    return ok ? 0 : -1;
}

int memcard_summary_path(const char *path, PsxMemcardSummary *summary) {
    if (!summary) return -1;
    memset(summary, 0, sizeof *summary);
    summary->total_blocks = 15;
    if (!path || !*path) return 0;
    int fd = psx_file_open_regular(path, O_RDONLY);
    if (fd < 0) return 0;
    summary->exists = 1;
    uint8_t *buf = (uint8_t *)malloc(MEMCARD_SIZE);
    if (!buf) {
        close(fd);
        return 0;
    }
    const ssize_t n = read_full(fd, buf, MEMCARD_SIZE);
    const size_t got = n > 0 ? (size_t)n : 0;
    if (got == MEMCARD_SIZE && buf[0] == 'M' && buf[1] == 'C') {
        summary->valid = 1;
        for (int f = 1; f <= 15; f++) {
            if ((buf[f * MEMCARD_SECTOR] & 0xF0) != 0x50) continue;
            summary->used[f - 1] = 1;
            summary->used_blocks++;
        }
    }
    summary->size = (int64_t)got;
    struct stat st;
    if (fstat(fd, &st) == 0) {
        summary->mtime = (int64_t)st.st_mtime;
        summary->size = (int64_t)st.st_size;
    }
    free(buf);
    close(fd);
    return 0;
}

void memcard_set_extension_codec(MemcardExtensionDecode decode, MemcardExtensionEncode encode) {
    if (decode && encode) {
        s_decode = decode;
        s_encode = encode;
        for (CardRecord &c : s_cards)
            if (c.present) c.ext_invalid = 1;
        return;
    }
    s_decode = nullptr;
    s_encode = nullptr;
    s_cards[0].ext_invalid = s_cards[1].ext_invalid = 0;
}

int memcard_extension_codec_active(void) { return s_decode && s_encode ? 1 : 0; }

int memcard_export_raw(int slot, uint8_t *dst) {
    if (!valid_slot(slot) || !dst || !s_cards[slot].present) return -1;
    memcpy(dst, s_cards[slot].image, MEMCARD_SIZE);
    return 0;
}

int memcard_import_raw(int slot, const uint8_t *src) {
    if (!valid_slot(slot) || !src || !s_cards[slot].path[0]) return -1;
    CardRecord &c = s_cards[slot];
    memcpy(c.image, src, MEMCARD_SIZE);
    drop_extension(c);
    if (s_decode) c.ext_invalid = s_decode(slot, c.image, nullptr, 0) < 0;
    c.present = 1;
    c.dirty = 1;
    memcard_flush(slot);
    return c.last_flush;
}

int memcard_rebind_dir(const char *dir) {
    if (!dir || !*dir) return -1;
    memcard_ensure_dir(dir);
    int result = 0;
    for (int i = 0; i < 2; i++) {
        CardRecord &c = s_cards[i];
        if (!c.present && !c.path[0]) continue;
        char saved[MEMCARD_PATH_MAX];
        memcpy(saved, c.path, sizeof saved);
        if (!set_path_in(c, dir, i)) {
            memcpy(c.path, saved, sizeof saved);
            result = -1;
            continue;
        }
        release_claim(c);
        c.dirty = 1;
        memcard_flush(i);
    }
    return result;
}

int memcard_rebind_path(int slot, const char *path) {
    if (!valid_slot(slot)) return -1;
    CardRecord &c = s_cards[slot];
    if (!path || !*path) {
        release_claim(c);
        c.path[0] = '\0';
        c.present = c.dirty = 0;
        return 0;
    }
    if (strlen(path) >= sizeof c.path) return -1;
    release_claim(c);
    snprintf(c.path, sizeof c.path, "%s", path);
    const char *slash = strrchr(c.path, '/');
    const char *back = strrchr(c.path, '\\');
    if (back && (!slash || back > slash)) slash = back;
    if (slash && slash != c.path) {
        char dir[MEMCARD_PATH_MAX];
        snprintf(dir, sizeof dir, "%.*s", (int)(slash - c.path), c.path);
        memcard_ensure_dir(dir);
    }
    return 0;
}

int memcard_reload_bound(void) {
    for (int i = 0; i < 2; i++) {
        CardRecord &c = s_cards[i];
        c.dirty = 0;
        if (c.path[0]) {
            bind_card(i, false);
            if (c.present) continue;
        }
        drop_extension(c);
        release_claim(c);
        c.present = 0;
    }
    return 0;
}

int memcard_debug_info(int slot, const char **path, uint8_t first_two[2], int *present, int *dirty) {
    if (!valid_slot(slot)) return -1;
    const CardRecord &c = s_cards[slot];
    if (path) *path = c.path;
    if (first_two) memcpy(first_two, c.image, 2);
    if (present) *present = c.present;
    if (dirty) *dirty = c.dirty;
    return 0;
}

size_t memcard_debug_read_buffer(int slot, size_t offset, size_t length, uint8_t *dst) {
    if (!valid_slot(slot) || !s_cards[slot].present || !dst || !length || offset >= MEMCARD_SIZE) return 0;
    const size_t n = length < MEMCARD_SIZE - offset ? length : MEMCARD_SIZE - offset;
    memcpy(dst, s_cards[slot].image + offset, n);
    return n;
}
