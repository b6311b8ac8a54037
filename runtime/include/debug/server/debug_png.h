// The debug server's PNG writer: 8-bit RGB, one IDAT holding a zlib stream of stored deflate
// blocks (no compression library), and the publishing of debug images under the shots folder.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

// rgb: height rows of 3 * width bytes, top to bottom. 1 unless the stream failed.
int png_write_channels(FILE *f, const uint8_t *rgb, uint32_t width, uint32_t height);
// The same image made row by row: row(ctx, y, out) fills 3 * width bytes at out, and may store
// up to 4 bytes past them.
typedef void (*PngRowFn)(void *ctx, uint32_t y, uint8_t *out);
int png_write_rows(FILE *f, uint32_t width, uint32_t height, PngRowFn row, void *ctx);
// The Adler-32 of a zlib stream, continued over n bytes (start with 1).
uint32_t png_adler32(uint32_t adler, const uint8_t *p, size_t n);

// Writes the image to path, which lies in the shots folder, through a temporary name in the same
// folder, renamed over path once whole: null, or "cannot open file" / "png encode failed"
// (nothing is left under either name) / "path must stay inside the shots folder" (a path
// elsewhere, or one through a link inside the folder: no link is followed below it).
const char *debug_png_publish(const std::string &path, const uint8_t *rgb, uint32_t width, uint32_t height);
const char *debug_png_publish_rows(const std::string &path, uint32_t width, uint32_t height, PngRowFn row, void *ctx);

// The file a request names: its "path" (default when absent or empty) inside the shots folder of
// the writable state folder. 0 with *error "path must stay inside the shots folder" for an
// absolute path or a ".." component.
int debug_shot_path(const char *line, const char *default_name, std::string *out, const char **error);
// The shots folder (created when missing).
std::string debug_shots_dir(void);
