/*
 * Turns a requested disc path into the path to mount and the path of its data track.
 * resolve_disc_path makes the input absolute and then branches on the extension: a .chd path
 * passes through, a cue sheet is used or replaced by an image, and an image is swapped for a cue
 * sheet that owns it. The search helpers return an empty path when nothing fits, and the resolver
 * tests for that. Their filesystem queries take an error_code, so a folder that cannot be examined
 * ends the search instead of throwing.
 */
#include "disc_path.h"

#include <system_error>

#include "cue_sheet.h"

namespace PSXZorvekV4 {
namespace fs = std::filesystem;
namespace {

// The order matters: find_sibling_image tries these in turn, so with equal stems a .bin wins over
// an .img.
const char *const kImageExtensions[] = {".bin", ".img", ".iso", ".car"};

bool has_image_extension(const fs::path &p) {
    for (const char *ext : kImageExtensions)
        if (path_has_extension_ci(p, ext)) return true;
    return false;
}

// A folder counts as present too, which is why find_sibling_image tests for a directory
// separately.
bool present(const fs::path &p) {
    std::error_code ec;
    fs::file_status st = fs::status(p, ec);
    return !ec && st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
}

fs::path absolute_or_self(const fs::path &p) {
    if (p.is_absolute()) return p;
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    return ec ? p : abs;
}

// Two spellings of one existing file, for example through a link, match by equivalent(). The
// lexical comparison covers paths that are missing or cannot be compared, where "a/./b.bin" still
// equals "a/b.bin".
bool same_file_path(const fs::path &a, const fs::path &b) {
    if (present(a) && present(b)) {
        std::error_code ec;
        if (fs::equivalent(a, b, ec) && !ec) return true;
    }
    return a.lexically_normal() == b.lexically_normal();
}

// The sheet is usable and its data track (the first that is not audio) lies in `image`: only
// such a sheet describes the disc the image holds. A sheet that names the image as an audio
// track, or has no data track, belongs to another disc.
bool sheet_owns(const CueSheet &sheet, const fs::path &image) {
    if (!sheet.usable()) return false;
    // The first data track with a valid file index settles the answer; a later data track in
    // another file is not consulted.
    for (const CueTrack &t : sheet.tracks)
        if (!t.audio && t.file_index < sheet.files.size()) return same_file_path(sheet.files[t.file_index].path, image);
    return false;
}

// Tries the sheet with the image's own stem first, since it is the cheapest and likeliest match,
// and then parses the other sheets in the folder. If several own the image, the first in directory
// order wins, and that order is unspecified.
fs::path find_owning_cue(const fs::path &image) {
    fs::path named = image;
    named.replace_extension(".cue");
    if (present(named) && sheet_owns(parse_cue_sheet(named), image)) return named;
    std::error_code ec;
    const fs::path folder = image.parent_path();
    if (!fs::is_directory(folder, ec)) return {};
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path entry = it->path();
        // The same-stem sheet has already been turned down above, so parsing it again would be
        // wasted work.
        if (!path_has_extension_ci(entry, ".cue") || same_file_path(entry, named)) continue;
        if (sheet_owns(parse_cue_sheet(entry), image)) return entry;
    }
    return {};
}

fs::path find_sibling_image(const fs::path &p) {
    std::error_code ec;
    for (const char *ext : kImageExtensions) {
        fs::path candidate = p;
        candidate.replace_extension(ext);
        if (present(candidate) && !fs::is_directory(candidate, ec)) return candidate;
    }
    const fs::path folder = p.parent_path();
    if (!fs::is_directory(folder, ec)) return {};
    const fs::path stem = p.stem();
    // The loop above tried the exact extensions; this scan also accepts other spellings of them,
    // such as "game.BIN" for "game.cue". The stem must still match exactly.
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec))
        if (it->path().stem() == stem && has_image_extension(it->path()) && !it->is_directory(ec)) return it->path();
    return {};
}

std::string name_of(const fs::path &p) { return p.filename().string(); }

// The tests run from the most basic failure to the most specific, so the closing message about
// missing files is reached only with a parsed sheet that names binary files.
std::string unusable_sheet_message(const CueSheet &sheet, const std::string &cue) {
    if (!sheet.parsed) return "The cue sheet \"" + cue + "\" could not be read.";
    if (sheet.has_non_binary_file())
        return "The cue sheet \"" + cue +
               "\" references a non-BINARY track payload (WAVE/MP3), which has no fixed sector geometry and cannot be "
               "mounted.";
    if (sheet.files.empty()) return "The cue sheet \"" + cue + "\" names no FILE.";
    std::string list;
    for (const CueFileRef &f : sheet.files) {
        if (f.exists) continue;
        // The separator depends on the list built so far, not on the loop position, because files
        // that exist are skipped.
        if (!list.empty()) list += ", ";
        std::error_code ec;
        list += "\"" + f.name + "\"" + (fs::is_directory(f.path, ec) ? " (a folder)" : "");
    }
    return "The cue sheet \"" + cue + "\" references files that are not next to it: " + list + ".";
}

// Prefers the file of the data track, then the first existing binary file in sheet order, and last
// an image sharing the sheet's stem. An empty result means there is nothing to fall back to.
fs::path replacement_for(const CueSheet &sheet, const fs::path &cue) {
    const size_t data = sheet.data_file_index();
    if (data < sheet.files.size() && sheet.files[data].binary && sheet.files[data].exists) return sheet.files[data].path;
    for (const CueFileRef &f : sheet.files)
        if (f.binary && f.exists) return f.path;
    return find_sibling_image(cue);
}

}  // namespace

DiscPathResolution resolve_disc_path(const fs::path &input) {
    DiscPathResolution r;
    r.requested_path = absolute_or_self(input);
    // All three paths start out equal, so each early return below leaves a valid "mount what was
    // asked for" answer.
    r.mount_path = r.data_path = r.requested_path;
    if (r.requested_path.empty() || path_has_extension_ci(r.requested_path, ".chd")) return r;

    if (path_has_extension_ci(r.requested_path, ".cue")) {
        const CueSheet sheet = parse_cue_sheet(r.requested_path);
        if (sheet.usable()) {
            r.used_cue = true;
            // The index is used without a range check, so usable() must keep implying that
            // data_file_index() is in range.
            r.data_path = sheet.files[sheet.data_file_index()].path;
            return r;
        }
        const fs::path replacement = replacement_for(sheet, r.requested_path);
        if (!replacement.empty()) {
            r.mount_path = r.data_path = absolute_or_self(replacement);
            r.fell_back = true;
            r.message = "The cue sheet \"" + name_of(r.requested_path) +
                        "\" does not resolve to a usable BINARY payload; falling back to \"" + name_of(r.mount_path) +
                        "\". CD audio tracks described by the cue will not be available.";
            return r;
        }
        // With no replacement the paths still name the sheet; the message is what tells the caller
        // why it cannot be mounted.
        r.message = unusable_sheet_message(sheet, name_of(r.requested_path));
        return r;
    }

    if (has_image_extension(r.requested_path)) {
        const fs::path cue = find_owning_cue(r.requested_path);
        if (cue.empty()) return r;
        // Parsed again because find_owning_cue hands back only the path.
        const CueSheet sheet = parse_cue_sheet(cue);
        r.mount_path = absolute_or_self(cue);
        const size_t data = sheet.data_file_index();
        r.data_path = data < sheet.files.size() ? sheet.files[data].path : r.requested_path;
        r.used_cue = r.bin_to_cue = true;
        // A sheet with one track is swapped in silently; from two tracks on the message reports
        // the change and the count.
        if (sheet.tracks.size() > 1)
            r.message = "Mounting \"" + name_of(r.mount_path) + "\" instead of \"" + name_of(r.requested_path) +
                        "\" so the disc's " + std::to_string(sheet.tracks.size()) + " tracks (including CD audio) are "
                        "available.";
    }
    return r;
}

}  // namespace PSXZorvekV4
