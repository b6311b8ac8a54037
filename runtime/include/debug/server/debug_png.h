// The publishing of debug images (8-bit RGB PNG) and other debug files under the shots folder.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "psx_png.h"

// Writes the whole content into f: 1 done, 0 failed.
typedef int (*DebugShotWriter)(FILE *f, void *ctx);
// Writes what write puts into the stream to path, which lies in the shots folder, through a
// temporary name in the same folder, renamed over path once whole: null, or cannot_open (the
// file or its folder cannot be made), write_failed (a failed write or close) or "path must stay
// inside the shots folder" (a path elsewhere, or one through a link inside the folder). A refusal
// leaves nothing behind under either name.
const char *debug_shot_publish(const std::string &path, DebugShotWriter write, void *ctx, const char *cannot_open,
                               const char *write_failed);

// Writes the image to path, which lies in the shots folder, through a temporary name in the same
// folder, renamed over path once whole: null, or "cannot open file" / "png encode failed"
// (nothing is left under either name) / "path must stay inside the shots folder" (a path
// elsewhere, or one through a link inside the folder: no link is followed below it).
const char *debug_png_publish(const std::string &path, const uint8_t *rgb, uint32_t width, uint32_t height);
const char *debug_png_publish_rows(const std::string &path, uint32_t width, uint32_t height, PngRowFn row, void *ctx);
// The same for bytes written as they are ("cannot open file" when they cannot be written).
const char *debug_shot_publish_bytes(const std::string &path, const void *data, size_t size);
// Whether a file could be published at path now: null, or the refusal publishing would give for
// its folders (outside the shots folder, a link on the way, a missing folder: "cannot open file").
const char *debug_shot_folder_check(const std::string &path);

// The file a request names: its "path" (default when absent or empty) inside the shots folder of
// the writable state folder. 0 with *error "path must stay inside the shots folder" for an
// absolute path or a ".." component, or the refusal of a path that is no text of at most 511
// bytes.
int debug_shot_path(const char *line, const char *default_name, std::string *out, const char **error);
// The same for the path under another key.
int debug_shot_path_key(const char *line, const char *key, const char *default_name, std::string *out,
                        const char **error);
// The shots folder (created when missing).
std::string debug_shots_dir(void);
