/*
 * Finds a ROM for a path that names no file, by comparing model tokens in the folder beside it and
 * then in that folder's "bios" subfolder. An existing file, or a path without a match, comes back
 * unchanged.
 */
#include "bios_rom_search.h"

#include <system_error>

#include "psx_text.h"

namespace fs = std::filesystem;

namespace {

// Does not descend into subfolders. The first match in directory order wins, and that order is
// unspecified.
fs::path scan_bios_folder(const std::string &token, const fs::path &folder) {
    std::error_code ec;
    if (token.empty() || folder.empty() || !fs::is_directory(folder, ec)) return {};
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code fe;
        if (!it->is_regular_file(fe)) continue;
        const std::string ext = uppercase_ascii(it->path().extension().string());
        if ((ext == ".BIN" || ext == ".ROM") && PSXZorvekV4::bios_model_token(it->path()) == token) return it->path();
    }
    return {};
}

}  // namespace

namespace PSXZorvekV4 {

// Takes what follows the last dash, without extension: "bios-abc1.bin" gives "ABC1".
std::string bios_model_token(const fs::path &p) {
    if (p.filename().empty()) return {};
    std::string stem = p.stem().string();
    const size_t dash = stem.rfind('-');
    if (dash != std::string::npos) stem = stem.substr(dash + 1);
    return uppercase_ascii(stem);
}

fs::path resolve_bios_rom(const fs::path &p) {
    if (p.empty()) return p;
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    const bool found = !ec && st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
    if (found && !fs::is_directory(st)) return p;
    // A trailing slash leaves the file name empty, so "roms/abc1/" is reduced to "roms/abc1"
    // first.
    const fs::path named = p.filename().empty() ? p.parent_path() : p;
    std::string token;
    if (found && fs::is_directory(st)) {
        // A folder name keeps its dots: "bios-v1.2" gives "V1.2", where bios_model_token would cut
        // it to "V1".
        token = named.filename().string();
        const size_t dash = token.rfind('-');
        if (dash != std::string::npos) token = token.substr(dash + 1);
        token = uppercase_ascii(token);
    } else {
        token = bios_model_token(named);
    }
    fs::path hit = scan_bios_folder(token, named.parent_path());
    if (hit.empty()) hit = scan_bios_folder(token, named.parent_path() / "bios");
    return hit.empty() ? p : hit;
}

}  // namespace PSXZorvekV4
