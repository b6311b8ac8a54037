// The user patch and its cache file, and the MSU-1 patch.
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "ips_patch.h"
#include "launcher_game_file.h"
#include "launcher_model_internal.h"
#include "launcher_rom_patch.h"
#include "psx_atomic_file.h"
#include "rom_digests.h"

namespace {

// Turns the user's choice of patch into a ready ROM image on disk, in two independent ways. For
// the user patch, set, clear and toggle only edit the settings and drop the last prepared result;
// launcher_model_prepare_rom_patch then does the work: it reads both files, applies the patch in
// memory, checks digests, writes a cache file and records its path in the model. The MSU-1 patch
// instead writes a new ROM beside the selected one and selects it. Both leave the source ROM file
// unmodified.
void forget_prepared(LauncherModel *m) { m->patched_rom_path[0] = m->patched_rom_sha1[0] = 0; }

// Gives launcher_model_prepare_rom_patch its failure result and the text to show in one statement.
int refuse(LauncherModel *m, const char *reason) {
    lm_copy(m->patch_message, sizeof m->patch_message, reason);
    return 0;
}

// The ROM's extension with its dot when it is shorter than 13 bytes, else ".rom".
const char *cache_extension(const char *rom_path) {
    // The search starts at the file name, so a dot in a folder does not count: "/a.b/game" gives
    // ".rom".
    const char *dot = std::strrchr(lm_file_name_part(rom_path), '.');
    return dot && std::strlen(dot) < 13 ? dot : ".rom";
}

// `out` takes 40 hex digits and the terminating zero.
void sha1_text(const unsigned char *data, uint64_t size, char out[41]) {
    uint8_t digest[20];
    zorvekui_sha1_compute(data, size, digest);
    zorvekui_sha1_hex(digest, out);
}

// An applied image, released with free().
struct Image {
    // Must not be copied: both copies would free the same buffer. Null until a patch applies, and
    // free() accepts null.
    unsigned char *data = nullptr;
    uint64_t size = 0;
    ~Image() { std::free(data); }
};

}  // namespace

// Kept for the launcher's patch page.
void launcher_model_set_rom_patch(LauncherModel *m, const char *path) {
    if (!m || !m->host.rom_patch_offered) return;
    ZorvekLauncherCSettings &s = m->settings;
    lm_copy(s.rom_patch_path, sizeof s.rom_patch_path, path);
    // Tested on the stored copy, so an empty path switches the patch off.
    s.rom_patch_enabled = s.rom_patch_path[0] != 0;
    forget_prepared(m);
    m->patch_message[0] = 0;
}

// Kept for the launcher's patch page.
void launcher_model_clear_rom_patch(LauncherModel *m) {
    // Unlike set and toggle, this works even when the host offers no patch, so old settings can
    // still be removed.
    if (!m) return;
    ZorvekLauncherCSettings &s = m->settings;
    s.rom_patch_enabled = 0;
    s.rom_patch_path[0] = s.rom_patch_source[0] = s.rom_patch_sha1[0] = s.rom_patch_crc32[0] = 0;
    forget_prepared(m);
    m->patch_message[0] = 0;
}

// Kept for the launcher's patch page.
void launcher_model_toggle_rom_patch(LauncherModel *m) {
    if (!m || !m->host.rom_patch_offered) return;
    ZorvekLauncherCSettings &s = m->settings;
    if (!s.rom_patch_path[0]) {
        s.rom_patch_enabled = 0;
        lm_copy(m->patch_message, sizeof m->patch_message, "Select a patch file first.");
        return;
    }
    s.rom_patch_enabled = !s.rom_patch_enabled;
    // The prepared path belongs to the former setting; the next prepare fills it again.
    forget_prepared(m);
}

// Kept for the launcher's patch page.
int launcher_model_prepare_rom_patch(LauncherModel *m) {
    // Returns 1 when the launch may go on, with or without a patch, and 0 with patch_message set
    // when it may not.
    if (!m) return 1;
    ZorvekLauncherCSettings &s = m->settings;
    const ZorvekLauncherCGameInfo &h = m->host;
    if (!h.rom_patch_offered || !s.rom_patch_enabled) {
        // With the patch off, the plain ROM is recorded as the source and both digests of a
        // patched image are emptied.
        forget_prepared(m);
        lm_copy(s.rom_patch_source, sizeof s.rom_patch_source, m->rom_path);
        s.rom_patch_sha1[0] = s.rom_patch_crc32[0] = 0;
        return 1;
    }
    // The ROM's SHA-1 becomes part of the cache name below, so an empty one is refused along with
    // an unverified ROM.
    if (!m->rom_selected || m->rom_status != LAUNCHER_ROM_VERIFIED || !m->rom_sha1[0])
        return refuse(m, "The source ROM must verify before applying a patch.");
    if (!s.rom_patch_path[0] || !h.rom_patch_cache_dir || !h.rom_patch_cache_dir[0])
        return refuse(m, "Patch file or cache directory is unavailable.");
    std::vector<unsigned char> rom, patch;
    if (!lm_read_whole_file(m->rom_path, &rom) || !lm_read_whole_file(s.rom_patch_path, &patch))
        return refuse(m, "Could not read the source ROM or patch file.");
    Image out;
    if (!rom_patch_apply(rom.data(), rom.size(), patch.data(), patch.size(), &out.data, &out.size))
        return refuse(m, "Patch rejected: wrong source, invalid data, or checksum failure.");
    char patch_sha1[41], patched_sha1[41];
    sha1_text(patch.data(), patch.size(), patch_sha1);
    sha1_text(out.data, out.size, patched_sha1);
    // The expected digest is that of the patched image, not of the patch file. Null or empty
    // accepts any result, and letter case is ignored.
    if (h.rom_patch_expected_sha1 && h.rom_patch_expected_sha1[0] && strcasecmp(h.rom_patch_expected_sha1, patched_sha1) != 0)
        return refuse(m, "This executable was built for a different patch release.");
    std::snprintf(s.rom_patch_crc32, sizeof s.rom_patch_crc32, "%08x", zorvekui_crc32_compute(out.data, out.size));
    const char *dir = h.rom_patch_cache_dir;
    // `dir` was found non-empty above, so the index cannot fall below zero.
    const char last = dir[std::strlen(dir) - 1];
    char cache[512];
    // Naming the file after both digests gives each pair of ROM and patch its own cache file, and
    // preparing the same pair again replaces it. The digests and dash take 81 characters, so with
    // ".sfc" and an added slash a folder of up to 425 characters fits.
    const int n = std::snprintf(cache, sizeof cache, "%s%s%s-%s%s", dir, last == '/' || last == '\\' ? "" : "/",
                                m->rom_sha1, patch_sha1, cache_extension(m->rom_path));
    // snprintf returns the length it needed, so 512 or more means the name was cut.
    if (n < 0 || (size_t)n >= sizeof cache) return refuse(m, "The patched-ROM cache path is too long.");
    // Published whole: a crash leaves the old cache file or the new one, never a cut one.
    int replace_failed = 0;
    char err[256];
    if (!psx_atomic_write_file_ex(cache, out.data, (size_t)out.size, &replace_failed, err, sizeof err))
        return refuse(m, replace_failed ? "Could not publish the patched-ROM cache." : "Could not write the patched-ROM cache.");
    // Recorded only once the file is written, so the model does not name a cache file that failed
    // to publish.
    lm_copy(m->patched_rom_path, sizeof m->patched_rom_path, cache);
    lm_copy(m->patched_rom_sha1, sizeof m->patched_rom_sha1, patched_sha1);
    lm_copy(s.rom_patch_sha1, sizeof s.rom_patch_sha1, patched_sha1);
    lm_copy(s.rom_patch_source, sizeof s.rom_patch_source, m->rom_path);
    lm_copy(m->patch_message, sizeof m->patch_message, "Patch prepared and checksum-verified.");
    return 1;
}

// Kept for the launcher's patch page.
void launcher_model_apply_msu1_patch(LauncherModel *m) {
    if (!m || !m->msu1_patch_offer || !m->rom_selected) return;
    const char *patch_path = m->host.msu1_patch_path;
    if (!patch_path || !patch_path[0]) return;
    std::vector<unsigned char> rom, patch;
    // Each failure returns with the offer still open, so the user can try again or skip.
    if (!lm_read_whole_file(m->rom_path, &rom) || !lm_read_whole_file(patch_path, &patch)) return;
    Image out;
    if (!ips_apply(rom.data(), rom.size(), patch.data(), patch.size(), &out.data, &out.size)) {
        std::fprintf(stderr, "launcher: IPS patch failed (%s)\n", patch_path);
        return;
    }
    const char *name = lm_file_name_part(m->rom_path);
    const char *dot = std::strrchr(name, '.');
    // `name` points into rom_path, so the difference is the folder's length with its separator.
    // "/roms/game.sfc" gives 6 and a stem of 4, hence "/roms/game.msu1.sfc"; without a dot, "game"
    // becomes "game.msu1".
    const int dir_len = (int)(name - m->rom_path);
    const int stem_len = dot ? (int)(dot - name) : (int)std::strlen(name);
    char target[600];
    const int n = std::snprintf(target, sizeof target, "%.*s%.*s.msu1%s", dir_len, m->rom_path, stem_len, name,
                                dot ? dot : "");
    if (n < 0 || (size_t)n >= sizeof target) return;
    char err[256];
    if (!psx_atomic_write_file(target, out.data, (size_t)out.size, err, sizeof err)) {
        std::fprintf(stderr, "launcher: cannot write %s\n", target);
        return;
    }
    std::fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", target);
    m->msu1_patch_done = 1;
    m->msu1_patch_offer = 0;
    // From here the patched file is the selected ROM in place of the one it was made from.
    launcher_model_set_rom(m, target);
}

// Kept for the launcher's patch page.
void launcher_model_skip_msu1_patch(LauncherModel *m) {
    if (!m || !m->msu1_patch_offer) return;
    // Ends in the same flags as a successful patch, so msu1_patch_done means the offer was
    // answered, not that a file was written.
    m->msu1_patch_offer = 0;
    m->msu1_patch_done = 1;
}
