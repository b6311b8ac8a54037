// Write and commit: the snapshot's JSON becomes a history file named by its signature (unless
// that content is stored already), the store when no newer snapshot got there first, and, with
// history on, an addendum line that points at an immutable copy (v2) or embeds the capture (v1).
// Every file is published whole; the addendum is appended to, a torn last line closed first.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "dirty_ram.h"
#include "overlay_capture_history.h"
#include "overlay_capture_internal.h"
#include "psx_atomic_file.h"
#include "psx_memory.h"
#include "psx_native_guard.h"

namespace {

// kOther also covers a file that exists but cannot be read, so its name is passed over like one
// taken by different content.
enum class Stored { kNo, kSame, kOther };

// Whether path holds exactly text (64 KiB at a time).
Stored compare_file(const char *path, const std::string &text) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? Stored::kNo : Stored::kOther;
    char buf[65536];
    size_t at = 0;
    bool same = true;
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Equal only at a clean end of file with all of text consumed; a file that is a mere
            // prefix of it ends with at too small.
            same = same && n == 0 && at == text.size();
            break;
        }
        // The length test comes first and keeps memcmp inside text when the file is longer.
        if (at + (size_t)n > text.size() || std::memcmp(buf, text.data() + at, (size_t)n) != 0) {
            same = false;
            break;
        }
        at += (size_t)n;
    }
    close(fd);
    return same ? Stored::kSame : Stored::kOther;
}

// The history file of the content: true with its name when stored now or before.
bool store_history(const std::string &text, uint64_t sig, std::string *name) {
    char dir[OVERLAY_CAPTURE_PATH_MAX + 8];
    std::snprintf(dir, sizeof dir, "%s.d", capture_state().path);
    if (mkdir(dir, 0755) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "psxzorvek: ERROR: additive capture history write failed: %s\n", dir);
        return false;
    }
    char file[OVERLAY_CAPTURE_PATH_MAX + 64];
    // Tries the plain signature name, then -1, -2 and so on. A name holding the same content ends
    // the search without a write; one holding other content under the same signature moves it on,
    // so no history file is overwritten.
    for (unsigned counter = 0;; counter++) {
        if (counter) std::snprintf(file, sizeof file, "%s/%016llX-%u.json", dir, (unsigned long long)sig, counter);
        else std::snprintf(file, sizeof file, "%s/%016llX.json", dir, (unsigned long long)sig);
        const Stored s = compare_file(file, text);
        if (s == Stored::kSame) break;
        if (s == Stored::kOther) continue;
        char err[256];
        if (psx_atomic_create_file(file, text.data(), text.size(), 0644, err, sizeof err)) break;
        if (errno == EEXIST) {
            // Undoes the loop's increment so that the same name is compared again. From 0 the
            // unsigned counter wraps to its maximum and the increment brings it back to 0.
            counter--;   // another writer got there: look at its content
            continue;
        }
        std::fprintf(stderr, "psxzorvek: ERROR: additive capture history write failed: %s\n", file);
        return false;
    }
    *name = file;
    return true;
}

void store_latest(const std::string &text, uint64_t seq) {
    // The test and the later update are one step only because the caller holds the commit lock. An
    // equal sequence writes again; a lower one leaves the newer capture in place.
    if (seq < capture_state().latest.load()) return;
    char err[256];
    if (!psx_atomic_write_file(capture_state().path, text.data(), text.size(), err, sizeof err)) {
        std::fprintf(stderr, "psxzorvek: ERROR: latest capture write failed: %s\n", capture_state().path);
        return;
    }
    // Moved only after a successful write, so a failed one does not shut out captures with lower
    // sequences.
    capture_state().latest = seq;
}

// Appends line to the addendum after a line feed when its last line lacks one.
bool append_line(const std::string &line) {
    const char *path = capture_history().addendum;
    // O_RDWR because the last byte is read back below; O_APPEND puts each write at the file's end
    // at that moment.
    const int fd = open(path, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = true;
    struct stat st;
    if (fstat(fd, &st) != 0) ok = false;
    std::string out;
    if (ok && st.st_size > 0) {
        char last = 0;
        // An interrupted append leaves a line without its line feed. Starting with one keeps the
        // new record on a line of its own, and costs at most one broken line.
        if (pread(fd, &last, 1, st.st_size - 1) != 1) ok = false;
        else if (last != '\n') out = "\n";
    }
    out += line;
    // write may take only part of the buffer, so the rest is sent from where it stopped.
    for (size_t at = 0; ok && at < out.size();) {
        const ssize_t n = write(fd, out.data() + at, out.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else at += (size_t)n;
    }
    if (ok && fsync(fd) != 0) ok = false;
    // Runs after a failure too, or the descriptor would leak; an error reported here also counts
    // as a failed append.
    if (close(fd) != 0) ok = false;
    return ok;
}

void put_json_string(std::string &out, const char *s) {
    out += '"';
    char esc[8];
    for (; *s; s++) {
        const unsigned char c = (unsigned char)*s;
        if (c < 0x20) {
            std::snprintf(esc, sizeof esc, "\\u%04X", c);
            out += esc;
            continue;
        }
        if (c == '"' || c == '\\') out += '\\';
        out += (char)c;
    }
    out += '"';
}

// Leaves the object open after a comma: the caller must add one last member, the closing brace and
// the line feed. It reads h.sequence, so the number has to be raised beforehand.
std::string line_head(int version, const char *reason, uint64_t sig) {
    const OverlayCaptureHistory &h = capture_history();
    char head[512];
    std::snprintf(head, sizeof head,
                  "{\"schema\":\"psxzorvek overlay capture addendum v%d\",\"game\":\"%s\",\"session\":\"%s\","
                  "\"sequence\":%u,\"reason\":\"%s\",\"fnv64\":\"%016llX\",",
                  version, h.game, h.session, h.sequence, reason, (unsigned long long)sig);
    return head;
}

// Steps after the history file: the sequence, the immutable copy and its line, or the
// embedded form.
void add_history_line(const std::string &text, const char *reason, uint64_t sig) {
    OverlayCaptureHistory &h = capture_history();
    // Only a repeat of the last recorded content is skipped: contents A, A, B, A give three lines.
    if (!h.enabled || (h.written && h.last_signature == sig)) return;
    // Used up even when a later step fails, so the numbers in the addendum can have gaps but do
    // not repeat within a run of this counter.
    h.sequence++;
    bool copy_failed = false;
    if (h.immutable_dir[0]) {
        char copy[1400];
        std::snprintf(copy, sizeof copy, "%s/%s_%s_%04u_%016llX.json", h.immutable_dir, h.game, h.session, h.sequence,
                      (unsigned long long)sig);
        char err[256];
        if (psx_atomic_write_file(copy, text.data(), text.size(), err, sizeof err)) {
            std::string line = line_head(2, reason, sig) + "\"snapshot\":";
            put_json_string(line, copy);
            line += "}\n";
            // Once the copy exists there is no fallback to the embedded form. If the append fails,
            // last_signature stays as it was and the same content is tried again at the next
            // commit, under a new number.
            if (append_line(line)) {
                h.last_signature = sig;
                h.written = 1;
            } else {
                std::fprintf(stderr, "psxzorvek: failed to append overlay capture history %s\n", h.addendum);
            }
            return;
        }
        std::printf("psxzorvek: failed to persist overlay capture snapshot %s\n", copy);
        copy_failed = true;
    }
    std::string compact;
    if (!overlay_capture_json_compact(text, &compact)) {
        std::fprintf(stderr, "psxzorvek: failed to append overlay capture history %s\n", h.addendum);
        return;
    }
    std::string line = line_head(1, reason, sig) + "\"captures\":" + compact + "}\n";
    if (!append_line(line)) {
        std::fprintf(stderr, "psxzorvek: failed to append overlay capture history %s\n", h.addendum);
        return;
    }
    // After a failed copy the embedded line is written but not remembered, so the next commit of
    // the same content tries for an immutable copy again.
    if (!copy_failed) {
        h.last_signature = sig;
        h.written = 1;
    }
}

}  // namespace

extern "C" {

// Returns the signature, or 0 for a null view, a zero signature or a history file that could not
// be stored. The JSON and its signature are made before the lock is taken, so only the file work
// is serialized.
uint64_t overlay_capture_commit_view(const OverlayCaptureView *view, const char *reason, uint64_t sequence) {
    if (!view) return 0;
    const std::string text = overlay_capture_json(*view);
    const uint64_t sig = overlay_capture_signature(text.data(), text.size());
    if (!sig) return 0;
    std::lock_guard<std::mutex> hold(capture_state().commit);
    std::string history;
    const bool stored = store_history(text, sig, &history);
    // Runs even when the history failed, so the latest store can still advance; the addendum line
    // is what depends on a stored history file.
    store_latest(text, sequence);
    if (!stored) return 0;
    add_history_line(text, reason, sig);
    return sig;
}

void overlay_capture_write_json(void) {
    if (!capture_state().active) return;
    const uint32_t words = dirty_ram_get_bitmap_word_count();
    uint32_t pages[DIRTY_RAM_BITMAP_WORDS];
    overlay_capture_exec_pages(g_dirty_marks.exec_pc, g_psx_ram_size, 0, g_psx_ram_size, false, pages, words);
    const OverlayCaptureView view{memory_get_ram_ptr(), g_psx_ram_size, g_dirty_marks.dispatch_pc,
                                  &g_dirty_marks.dispatch_seg[0][0], g_dirty_marks.exec_pc, pages, words};
    // The sequence is drawn before the commit lock is taken. If another commit with a higher
    // number gets the lock first, store_latest keeps that one, while this capture still goes into
    // the history.
    overlay_capture_commit_view(&view, "shutdown-or-manual", overlay_capture_next_sequence());
}

}  // extern "C"
