// Pictures of passes written out as PNG files, into a folder inside the shots folder: the
// folder is refused when it is absolute or climbs out with "..".
#include <sys/stat.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "psx_atomic_file.h"
#include "psx_png.h"
#include "render_pass_internal.h"

namespace {
// Full path including the shots folder, with no slash added at the end.
std::string s_folder;
// Frames still to be dumped; zero means disarmed.
uint32_t s_remaining = 0;
// Frame number used in file names. Arming does not reset it, so a second dump in the same run
// continues the numbering.
uint64_t s_number = 0;

// Checks the text part by part between slashes. "a/../b" is refused, while "..a" passes because
// that part is three characters long.
bool stays_inside(const char *folder) {
    if (!folder || !*folder || folder[0] == '/') return false;
    for (const char *p = folder; *p;) {
        const size_t len = std::strcspn(p, "/");
        if (len == 2 && p[0] == '.' && p[1] == '.') return false;
        p += len;
        while (*p == '/') p++;
    }
    return true;
}

// Each part of the folder below the shots folder, made when missing.
bool make_folders(const std::string &shots, const char *folder) {
    // The shots folder itself is not created here; if it is missing, the first mkdir fails.
    std::string path = shots;
    for (const char *p = folder; *p;) {
        const size_t len = std::strcspn(p, "/");
        if (len) {
            path += "/" + std::string(p, len);
            // A folder that already exists counts as success.
            if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
        p += len;
        while (*p == '/') p++;
    }
    return true;
}
}  // namespace

// Checks the name before touching the disk, and writes *path only on success.
int render_pass_dump_folder(const char *folder, const char *shots_dir, const char *what, std::string *path) {
    if (!stays_inside(folder)) {
        std::fprintf(stderr, "psxzorvek: %s dump folder must be relative and inside the shots folder: %s\n", what,
                     folder ? folder : "");
        return 0;
    }
    const std::string shots = shots_dir ? shots_dir : ".";
    if (!make_folders(shots, folder)) {
        std::fprintf(stderr, "psxzorvek: cannot make the %s dump folder %s/%s\n", what, shots.c_str(), folder);
        return 0;
    }
    *path = shots + "/" + folder;
    return 1;
}

// An empty folder or a zero count is a successful request to stop dumping. The old state is
// cleared first, so a refused folder also leaves dumping off.
int render_pass_dump_arm(const char *folder, const char *shots_dir, uint32_t count) {
    s_folder.clear();
    s_remaining = 0;
    if (!folder || !*folder || !count) return 1;
    if (!render_pass_dump_folder(folder, shots_dir, "render pass", &s_folder)) return 0;
    s_remaining = count;
    return 1;
}

int render_pass_dump_armed(void) { return s_remaining != 0; }

void render_pass_dump_picture(const uint16_t *vram, int x, int y, int w, int h, uint32_t index, uint32_t phase) {
    if (!s_remaining || w <= 0 || h <= 0) return;
    std::vector<uint8_t> rgb((size_t)w * (size_t)h * 3);
    for (int row = 0; row < h; row++)
        for (int col = 0; col < w; col++) {
            // Coordinates wrap round the 1024 by 512 VRAM: x 1020 with col 6 reads column 2.
            const uint16_t c = vram[(size_t)((y + row) & 511) * 1024 + (size_t)((x + col) & 1023)];
            uint8_t *o = &rgb[((size_t)row * (size_t)w + (size_t)col) * 3];
            // 5-bit channels widened as the console's DAC shows them (bit copy into the low bits).
            for (int ch = 0; ch < 3; ch++) {
                const uint8_t v = (uint8_t)(c >> (5 * ch) & 31);
                // Full intensity stays full: 31 becomes 248 | 7 = 255, and 16 becomes 128 | 4 =
                // 132.
                o[ch] = (uint8_t)(v << 3 | v >> 2);
            }
        }
    render_pass_dump_rgb(rgb.data(), w, h, index, phase);
}

void render_pass_dump_rgb(const uint8_t *rgb, int w, int h, uint32_t index, uint32_t phase) {
    if (!s_remaining || !rgb || w <= 0 || h <= 0) return;
    char *bytes = nullptr;
    size_t size = 0;
    // The picture is encoded in memory, so a failed encode never reaches the disk.
    FILE *f = open_memstream(&bytes, &size);
    if (!f) return;
    const int ok = png_write_channels(f, rgb, (uint32_t)w, (uint32_t)h, 3);
    // bytes and size are final only after the stream is closed.
    std::fclose(f);
    char name[64], err[256];
    // Frame 3, index 1, phase 256 gives "/g003_01_a00256.png"; the leading slash joins it to
    // s_folder.
    std::snprintf(name, sizeof name, "/g%03llu_%02u_a%05u.png", (unsigned long long)s_number, index, phase);
    if (ok && !psx_atomic_write_file((s_folder + name).c_str(), bytes, size, err, sizeof err))
        std::fprintf(stderr, "psxzorvek: render pass dump: %s\n", err);
    std::free(bytes);
}

// The armed count is in frames, not pictures: pictures dumped between two calls share one number.
void render_pass_dump_frame_done(void) {
    if (!s_remaining) return;
    s_number++;
    s_remaining--;
}
