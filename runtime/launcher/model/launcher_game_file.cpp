// Choosing the game file: measure it, hash a cartridge, match the host's fingerprints and known
// dumps, and give the verdict; then the disc set, the disc verdict, the MSU-1 offer and the BIOS.
#include <cerrno>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

#include "launcher_bios.h"
#include "launcher_game_file.h"
#include "launcher_model_internal.h"
#include "ips_patch.h"
#include "rom_digests.h"

namespace {

// Turns a chosen path into a verdict and the texts that go with it. launcher_model_set_rom is the
// way in: it clears what the last file left behind, then measures the file and, for a cartridge,
// reads it whole, hashes it and compares it with the host's fingerprints and known dumps. A disc
// system's file is only opened and measured here; its verdict comes from the host's or the
// profile's check. The disc set, the patch offer and the BIOS status follow, in that order,
// because they use the path and matches found before them.
void hex_lower(const uint8_t *bytes, size_t n, char *out) {
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < n; i++) {
        out[2 * i] = kHex[bytes[i] >> 4];
        out[2 * i + 1] = kHex[bytes[i] & 15];
    }
    out[2 * n] = 0;
}

// Ignores case, since hosts may write hex in capitals while the SHA texts here are lower case. A
// missing or empty text matches nothing.
bool same_text(const char *given, const char *ours) { return given && *given && strcasecmp(given, ours) == 0; }

bool gives_fingerprint(const ZorvekLauncherCKnownDump &d) {
    return (d.sha256 && *d.sha256) || (d.sha1 && *d.sha1) || (d.crc32 && *d.crc32);
}

// Every fingerprint the entry gives equals ours.
bool dump_matches(const LauncherModel *m, const ZorvekLauncherCKnownDump &d) {
    // Without this an entry with no fingerprint would pass the three tests below and match every
    // file.
    if (!gives_fingerprint(d)) return false;
    if (d.sha256 && *d.sha256 && !same_text(d.sha256, m->rom_sha256)) return false;
    if (d.sha1 && *d.sha1 && !same_text(d.sha1, m->rom_sha1)) return false;
    if (d.crc32 && *d.crc32 && !same_text(d.crc32, m->rom_crc32)) return false;
    return true;
}

// Names the archive type by its leading bytes, not by the file's extension, or gives null. Each
// length test comes first so that a short file is not read past its end.
const char *archive_kind(const unsigned char *d, size_t n) {
    if (n >= 2 && d[0] == 0x1F && d[1] == 0x8B) return "gzip";
    if (n >= 4 && d[0] == 'P' && d[1] == 'K' &&
        ((d[2] == 3 && d[3] == 4) || (d[2] == 5 && d[3] == 6) || (d[2] == 7 && d[3] == 8)))
        return "ZIP";
    if (n >= 6 && std::memcmp(d, "Rar!\x1A\x07", 6) == 0) return "RAR";
    static const unsigned char k7z[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
    if (n >= 6 && std::memcmp(d, k7z, 6) == 0) return "7-Zip";
    return nullptr;
}

void append_note(char *msg, size_t size, const char *note) {
    if (!note || !*note) return;
    const size_t len = std::strlen(msg);
    // Adds the note after a space and cuts it at the end of the buffer; a full message is left as
    // it is.
    if (len + 1 < size) std::snprintf(msg + len, size - len, " %s", note);
}

const char *game_title(const LauncherModel *m) { return m->host.title && *m->host.title ? m->host.title : "This game"; }

// Steps 5 to 7 for a cartridge read whole into data.
void judge_cartridge(LauncherModel *m, const std::vector<unsigned char> &file) {
    const ZorvekLauncherCGameInfo &h = m->host;
    // A leading header is left out of the hashes, so a dump matches with or without it. A file of
    // 1049088 bytes leaves 512 after division by 1024, so the hashes cover the 1048576 bytes
    // behind the first 512.
    size_t skip = 0;
    if (file.size() % 1024 == 512) skip = 512;
    else if (file.size() >= 16 && std::memcmp(file.data(), "NES\x1A", 4) == 0) skip = 16;
    const unsigned char *data = file.data() + skip;
    const size_t len = file.size() - skip;
    const uint32_t crc = zorvekui_crc32_compute(data, len);
    uint8_t sha256[32], sha1[20];
    zorvekui_sha256_compute(data, len, sha256);
    zorvekui_sha1_compute(data, len, sha1);
    std::snprintf(m->rom_crc32, sizeof m->rom_crc32, "%08X", crc);
    hex_lower(sha256, 32, m->rom_sha256);
    zorvekui_sha1_hex(sha1, m->rom_sha1);
    // The flag says whether the host gave a CRC at all, as 0 is itself a possible CRC.
    m->rom_crc_match = h.has_rom_crc32 && h.rom_crc32 == crc;
    // One equal entry in the list is enough. The flag is only ever raised here, so
    // launcher_model_set_rom must have cleared it first.
    for (uint64_t i = 0; i < h.rom_sha256_count; i++)
        m->rom_sha256_match = m->rom_sha256_match || std::memcmp(h.rom_sha256[i], sha256, 32) == 0;
    for (uint64_t i = 0; i < h.rom_sha1_count; i++) m->rom_sha1_match = m->rom_sha1_match || same_text(h.rom_sha1[i], m->rom_sha1);

    const ZorvekLauncherCKnownDump *kept = nullptr;
    bool any_accepted = false;
    for (int i = 0; i < h.known_dump_count; i++) {
        const ZorvekLauncherCKnownDump &d = h.known_dumps[i];
        // Counted before the match test, because it records whether the host accepts any dump, not
        // whether this file is one.
        any_accepted = any_accepted || d.accepted;
        if (!dump_matches(m, d)) continue;
        // The first match is kept, and only an accepted one can replace an unaccepted one. If a
        // file fits a rejected entry and then an accepted one, the accepted one decides.
        if (!kept || (d.accepted && !kept->accepted)) kept = &d;
    }
    if (kept) lm_copy(m->rom_identified_as, sizeof m->rom_identified_as, kept->name);

    const bool gives = h.has_rom_crc32 || h.rom_sha256_count || h.rom_sha1_count;
    // Every kind of fingerprint the host gives must match, though within a list one entry will do.
    // A file with the right CRC but no match in a given SHA-256 list fails this test.
    const bool all_match = gives && (!h.has_rom_crc32 || m->rom_crc_match) && (!h.rom_sha256_count || m->rom_sha256_match) &&
                           (!h.rom_sha1_count || m->rom_sha1_match);
    char required[640];
    lm_requirement_text(m, required, sizeof required);
    char *msg = m->rom_message;
    const size_t msg_size = sizeof m->rom_message;
    // The order of the cases matters: a match is settled first, so the archive test and the
    // general messages are reached only by files that fit nothing known.
    if (all_match || (kept && kept->accepted)) {
        m->rom_status = LAUNCHER_ROM_VERIFIED;
    } else if (kept) {
        // The file is a known dump that the host does not accept, so the message can name it and
        // add both the dump's note and the host's.
        m->rom_status = LAUNCHER_ROM_WRONG_FILE;
        std::snprintf(msg, msg_size, "This is %s. %s needs %s.", kept->name && *kept->name ? kept->name : "a different ROM",
                      game_title(m), required);
        append_note(msg, msg_size, kept->note);
        append_note(msg, msg_size, h.rom_note);
    } else if (const char *kind = archive_kind(file.data(), file.size())) {
        // Tested on the whole file, not on the data behind a skipped header, since an archive's
        // mark is at its very start.
        m->rom_status = LAUNCHER_ROM_ARCHIVE;
        std::snprintf(msg, msg_size,
                      "This is a %s archive, not a %s. Extract it first, then select the %s file that was inside.", kind,
                      m->media_noun, m->media_noun);
    } else if (!gives && !any_accepted) {
        // The host gave nothing to compare with, so no fault is claimed and the message stays
        // empty.
        m->rom_status = LAUNCHER_ROM_NOT_VERIFIED;
    } else {
        m->rom_status = LAUNCHER_ROM_NOT_RECOGNISED;
        char described[512] = "";
        // The host's description is used only when the call succeeds and leaves some text;
        // otherwise the general wording is shown.
        if (h.identify_rom && h.identify_rom(h.identify_rom_user, data, len, described, sizeof described) && described[0])
            std::snprintf(msg, msg_size, "This file matches no known dump. %s %s needs %s.", described, game_title(m),
                          required);
        else
            std::snprintf(msg, msg_size,
                          "This file matches no known dump: it may be another revision or region, a hack, a "
                          "translation or a bad dump. %s needs %s.",
                          game_title(m), required);
        append_note(msg, msg_size, h.rom_note);
    }
}

// Steps 2 to 7: the file's size and, for a cartridge, its contents.
void measure_and_judge(LauncherModel *m) {
    FILE *f = std::fopen(m->rom_path, "rb");
    if (!f) {
        m->rom_status = LAUNCHER_ROM_UNREADABLE;
        lm_copy(m->rom_message, sizeof m->rom_message, "This file could not be opened. It may have been moved or deleted.");
        return;
    }
    struct stat st;
    // A size of -1 marks something that is not a regular file or cannot be measured. It leaves the
    // size text at "--", and lm_read_open_file refuses it later.
    const long long size = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) ? (long long)st.st_size : -1;
    if (size > 0)
        std::snprintf(m->rom_size_text, sizeof m->rom_size_text, "%.2f MB (%ld Mbit)", (double)size / 1048576.0,
                      (long)(size >> 17));
    // Disc images are not read into memory. The status stays as launcher_model_set_rom left it,
    // and judge_disc fills a verdict of its own.
    if (m->profile && m->profile->disc_system) {
        std::fclose(f);
        return;
    }
    if (size == 0) {
        std::fclose(f);
        m->rom_status = LAUNCHER_ROM_UNREADABLE;
        lm_copy(m->rom_message, sizeof m->rom_message, "This file is empty.");
        return;
    }
    std::vector<unsigned char> data;
    const bool read = lm_read_open_file(f, size, &data);
    std::fclose(f);
    if (!read) {
        m->rom_status = LAUNCHER_ROM_UNREADABLE;
        lm_copy(m->rom_message, sizeof m->rom_message, "This file could not be read.");
        return;
    }
    judge_cartridge(m, data);
}

// Lower-cased file name without its extension, at most 127 characters.
void file_stem(const char *path, char *out, size_t size) {
    lm_copy(out, size, lm_file_name_part(path));
    // Cuts at the last dot only, so "Game.Disc1.cue" gives "game.disc1".
    if (char *dot = std::strrchr(out, '.')) *dot = 0;
    for (char *p = out; *p; p++)
        if (*p >= 'A' && *p <= 'Z') *p = (char)(*p - 'A' + 'a');
}

// Step 8.
void place_in_disc_set(LauncherModel *m) {
    // Finds the disc that the chosen file belongs to and selects it. If none fits, the file
    // becomes the override of the disc already selected.
    if (m->disc_count < 1) return;
    m->disc_selected = lm_clamp(m->disc_selected, 0, m->disc_count - 1);
    if (m->rom_selected) {
        char stem[128], other[128];
        file_stem(m->rom_path, stem, sizeof stem);
        int found = -1;
        for (int i = 0; i < m->disc_count && found < 0; i++) {
            const char *p = launcher_model_disc_path(m, i);
            file_stem(p, other, sizeof other);
            // The same path matches, and so does the same stem in another folder or with another
            // extension: "/a/Game 2.cue" fits a disc at "/b/game 2.bin". An unset path is barred
            // from the stem test, as its empty stem would equal that of a file named ".bin".
            if (std::strcmp(p, m->rom_path) == 0 || (p[0] && std::strcmp(stem, other) == 0)) found = i;
        }
        if (found >= 0) m->disc_selected = found;
        else lm_copy(m->disc_path_override[m->disc_selected], sizeof m->disc_path_override[0], m->rom_path);
    }
    // Runs even with no file chosen, and stores the disc's number, not its index.
    m->settings.disc_number = launcher_model_disc_number(m, m->disc_selected);
}

// Step 9.
void judge_disc(LauncherModel *m) {
    std::memset(&m->disc_verdict, 0, sizeof m->disc_verdict);
    if (!m->rom_selected) return;
    ZorvekLauncherCDiscVerify v{};
    // The host's check comes first, and the profile's is asked only when the host has none or
    // gives no answer.
    bool filled = m->host.disc_verify && m->host.disc_verify(m->rom_path, &v);
    if (!filled && m->profile && m->profile->disc_check) {
        // Cleared again so that nothing a declined host check wrote can mix with the profile's
        // answer.
        v = ZorvekLauncherCDiscVerify{};
        filled = m->profile->disc_check(m, &v) != 0;
    }
    if (!filled) {
        // No build constant names the game's serial here: the fallback leaves it empty.
        lm_copy(m->disc_verdict.region, sizeof m->disc_verdict.region, m->region_label[0] ? m->region_label : "NTSC-U");
        // With no answer from either check the disc is taken as accepted, with the model's region
        // label or "NTSC-U" as its region.
        m->disc_verdict.identified = 1;
        m->disc_verdict.verdict = ZORVEK_DISC_ACCEPTED;
        return;
    }
    auto &d = m->disc_verdict;
    // The texts were written by the host's or profile's code, so each is ended by force before it
    // is copied as a string.
    v.serial[sizeof v.serial - 1] = v.region[sizeof v.region - 1] = v.fingerprint[sizeof v.fingerprint - 1] = 0;
    v.message[sizeof v.message - 1] = 0;
    lm_copy(d.serial, sizeof d.serial, v.serial);
    lm_copy(d.region, sizeof d.region, v.region);
    d.identified = v.identified;
    d.verdict = v.verdict;
    d.netplay_ok = v.netplay_ok;
    lm_copy(d.fingerprint, sizeof d.fingerprint, v.fingerprint);
    lm_copy(d.message, sizeof d.message, v.message);
    // This goes beyond the verdict: merely choosing such a disc sets the model's result and its
    // early exit.
    if (v.other_backend) {
        m->mods_unavailable = 1;
        m->result = 2;
        m->early_exit = 1;
    }
}

}  // namespace

// Reads exactly size bytes from the current position and leaves f open for the caller to close.
// Empty, unmeasured and oversized files are refused before any memory is taken, and failed
// allocations and short reads give false. After false, out may hold partial data.
bool lm_read_open_file(FILE *f, long long size, std::vector<unsigned char> *out) {
    if (size <= 0 || (unsigned long long)size > ROM_PATCH_MAX_OUTPUT) return false;
    try {
        out->resize((size_t)size);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return std::fread(out->data(), 1, out->size(), f) == out->size();
}

bool lm_read_whole_file(const char *path, std::vector<unsigned char> *out) {
    FILE *f = path && *path ? std::fopen(path, "rb") : nullptr;
    if (!f) return false;
    struct stat st;
    // Only a regular file is read, since the size from fstat decides how much to ask for. The file
    // is closed below whether or not this succeeds.
    const bool ok = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && lm_read_open_file(f, st.st_size, out);
    std::fclose(f);
    return ok;
}

// Tries a real open for reading, so a file that exists but may not be read counts as missing.
bool lm_file_opens(const char *path) {
    if (!path || !*path) return false;
    FILE *f = std::fopen(path, "rb");
    if (f) std::fclose(f);
    return f != nullptr;
}

void launcher_model_set_rom(LauncherModel *m, const char *path) {
    if (!m) return;
    if (!path) path = "";
    // A locked game still takes its own path again, which lets the same file be judged afresh.
    if (m->game_locked && std::strcmp(path, m->rom_path) != 0) return;
    m->job_message[0] = 0;
    lm_copy(m->rom_path, sizeof m->rom_path, path);
    m->rom_selected = m->rom_path[0] != 0;
    // The patched copy belonged to the previous choice; left set,
    // launcher_model_effective_rom_path would go on returning it.
    m->patched_rom_path[0] = m->patched_rom_sha1[0] = 0;
    lm_copy(m->rom_file_name, sizeof m->rom_file_name, m->rom_selected ? lm_file_name_part(m->rom_path) : "(none)");
    lm_copy(m->rom_size_text, sizeof m->rom_size_text, "--");
    m->rom_status = LAUNCHER_ROM_NONE;
    m->rom_sha256[0] = m->rom_sha1[0] = m->rom_crc32[0] = 0;
    // Everything from the last file is cleared before measuring, because measure_and_judge can
    // return early and judge_cartridge only raises the SHA flags.
    m->rom_crc_match = m->rom_sha256_match = m->rom_sha1_match = 0;
    m->rom_identified_as[0] = m->rom_message[0] = 0;
    if (m->rom_selected) measure_and_judge(m);
    // Also run when the path is empty, which keeps the selected disc as it is.
    place_in_disc_set(m);
    if (m->profile && m->profile->disc_system) judge_disc(m);
    // Depends on the CRC match found by measure_and_judge, so it must come after it; a patch
    // already done withdraws the offer.
    m->msu1_patch_offer = m->host.msu1_offered && m->host.msu1_patch_path && m->host.msu1_patch_path[0] &&
                          m->rom_selected && m->rom_crc_match && !m->msu1_patch_done;
    if (m->host.bios_choice_offered && m->host.bios_verify_ex) launcher_model_refresh_bios_status(m);
}

// Kept for the launcher's game-file page.
const char *launcher_model_rom_path(const LauncherModel *m) { return m ? m->rom_path : ""; }

const char *launcher_model_effective_rom_path(const LauncherModel *m) {
    if (!m) return "";
    return m->patched_rom_path[0] ? m->patched_rom_path : m->rom_path;
}

int launcher_model_rom_verified(const LauncherModel *m) { return m && m->rom_selected && m->rom_status == LAUNCHER_ROM_VERIFIED; }

// Says whether the host gives anything a file could be verified by. Dumps that are listed but not
// accepted do not count, as they can only show a file to be the wrong one.
int launcher_model_rom_has_fingerprint(const LauncherModel *m) {
    if (!m) return 0;
    const ZorvekLauncherCGameInfo &h = m->host;
    if (h.has_rom_crc32 || h.rom_sha256_count || h.rom_sha1_count) return 1;
    for (int i = 0; i < h.known_dump_count; i++)
        if (h.known_dumps[i].accepted) return 1;
    return 0;
}
