// The SDK's progress lines: the pipe cut into lines, the values found by searching a line's
// text (no parsing), the progress reports and the failure notes kept while reading.
#pragma once
#include <cstddef>

#include "zorvek_launcher_records.h"

namespace codegen {

enum : size_t { kCliLineMax = 16383, kCliNoteSize = 480 };

// The pipe's bytes as lines: CR dropped, LF ends a line, a line keeps at most kCliLineMax
// characters (the rest of it is dropped, never made into new lines). No allocation.
struct CliLineReader {
    void (*on_line)(void *ctx, const char *line, size_t len);
    void *ctx;
    size_t len;
    char buf[kCliLineMax + 1];
};
void cli_reader_init(CliLineReader *r, void (*on_line)(void *, const char *, size_t), void *ctx);
void cli_reader_feed(CliLineReader *r, const char *data, size_t size);
// Hands on the unterminated rest, if any.
void cli_reader_finish(CliLineReader *r);

// The string value of key in line (a NUL-terminated line): the text after "key":" up to the
// next unescaped quote or the line's end, a backslash taking the next character literally; at
// most out_size - 1 characters kept. Empty when the key is absent.
void cli_find_string(const char *line, const char *key, char *out, size_t out_size);
// The number after "pct": (spaces skipped); -1 when missing or unreadable.
float cli_find_pct(const char *line);

// Failure notes: last line L and last error line E.
struct CliTailNote {
    char last[kCliNoteSize];
    char error[kCliNoteSize];
};
void cli_tail_note_reset(CliTailNote *n);
void cli_tail_note_take(CliTailNote *n, const char *line, size_t len);
// E when non-empty, else L.
const char *cli_tail_note_text(const CliTailNote *n);

// One line's progress report ("phase", "log", "error") and the chosen toolchain ("result").
void handle_progress_line(const char *line, ZorvekLauncherProgress progress, void *user);

}  // namespace codegen
