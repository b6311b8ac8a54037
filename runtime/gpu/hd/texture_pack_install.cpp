// The installation check. Game IDs are compared normalised (ASCII letters and digits only,
// upper-cased), so "zkrn-41805" names the same game as "ZKRN41805". "texture-pack.toml" is outside
// input: it goes through the shared file reader and the TOML guard before toml11 parses it.
#include <filesystem>  // before toml.hpp, which enables its path overloads from it
#include <toml.hpp>

#include "texture_pack_install.h"

#include <cstdio>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "duckstation_texture_pack.h"
#include "hd_texture_file.h"
#include "psx_toml_guard.h"
#include "psx_utf8.h"
#include "texture_image_decode.h"

namespace fs = std::filesystem;

namespace {

// Counts every directory entry met in the whole walk, plain files included, not just folders.
constexpr uint32_t kMaxSearchEntries = 4096;
constexpr int kMaxSearchDepth = 4;   // directories at depth 0..3 of the walk are tested
constexpr uint64_t kMaxImageBytes = 67108864;
constexpr uint64_t kMaxTotalBytes = 4294967296ull;
constexpr uint64_t kMaxImages = 65536;
constexpr uint64_t kDecodeBudget = 67108864;

const char *const kNoPack = "No texture pack installed";

// A failure of steps that report "Not installed - " + its text.
struct InstallFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Works byte by byte, so separators, spaces and all bytes of non-ASCII characters drop out.
// Different spellings can therefore become equal, and a text without letters or digits becomes
// empty.
std::string normalized(const std::string &text) {
    std::string out;
    for (const unsigned char c : text) {
        if (c >= 'a' && c <= 'z') out += (char)(c - 'a' + 'A');
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) out += (char)c;
    }
    return out;
}

// Throws rather than returning a flag; the entry point turns the exception into the status line.
std::string utf8_path(const fs::path &p) {
    const std::string s = p.string();
    if (!psx_utf8_valid(s)) throw InstallFailure("path is not valid UTF-8: " + s);
    return s;
}

// The normalised game IDs a "texture-pack.toml" declares; the reader's message on any fault.
std::vector<std::string> declared_game_ids(const fs::path &file) {
    using PSXZorvekV4::config_toml_refusal;
    using PSXZorvekV4::kConfigTomlMaxBytes;
    const std::string name = utf8_path(file);
    std::vector<uint8_t> bytes;
    std::string error;
    if (!hd_texture_read_file(name, kConfigTomlMaxBytes, &bytes, &error)) throw InstallFailure(error);
    std::string text(bytes.begin(), bytes.end());
    // The guard must see the text before the parser does, and before the move below empties it.
    const std::string why = config_toml_refusal(text);
    if (!why.empty()) throw InstallFailure("TOML syntax error in " + name + ": " + why);
    std::istringstream stream(std::move(text));
    // A syntax error leaves as an exception of toml11 and reaches the status line through the same
    // handler as InstallFailure. The name is passed so that the parser's message can cite the
    // file.
    const toml::value doc = toml::parse(stream, name);
    if (!doc.is_table()) throw InstallFailure(name + ": the document is not a table");
    const auto &table = doc.as_table();
    const auto it = table.find("game_ids");
    if (it == table.end()) throw InstallFailure(name + ": game_ids is missing");
    if (!it->second.is_array()) throw InstallFailure(name + ": game_ids is not an array of strings");
    std::vector<std::string> ids;
    for (const auto &v : it->second.as_array()) {
        if (!v.is_string()) throw InstallFailure(name + ": game_ids is not an array of strings");
        ids.push_back(normalized(v.as_string().str));
    }
    return ids;
}

// A folder needs a "replacements" directory before its identity is looked at. If it has a
// "texture-pack.toml", the declared list decides alone and the folder's name no longer counts: a
// folder named "ZKRN41805" whose file lists other games does not match. A faulty file throws,
// which ends the whole search instead of passing over that folder.
bool qualifies(const fs::path &dir, const std::string &target) {
    std::error_code ec;
    // With the error_code overload a missing or unreadable path gives false instead of an
    // exception.
    if (!fs::is_directory(dir / "replacements", ec)) return false;
    const fs::path toml_file = dir / "texture-pack.toml";
    if (fs::is_regular_file(toml_file, ec)) {
        for (const auto &id : declared_game_ids(toml_file))
            if (id == target) return true;
        return false;
    }
    return normalized(dir.filename().string()) == target;
}

// One object is passed through the whole recursion, so the entry limit applies to the sum of all
// folders and not to each one.
struct Search {
    std::string target;
    uint32_t visited = 0;
    std::vector<fs::path> found;
};

// Depth-first in directory order, links neither tested nor entered.
void search(Search &s, const fs::path &dir, int depth) {
    // This constructor throws when a folder cannot be opened, so an unreadable subfolder stops the
    // installation check with that error.
    for (fs::directory_iterator it(dir), end; it != end; ++it) {
        if (++s.visited > kMaxSearchEntries) throw InstallFailure("Folder scan limit reached; select the pack folder itself.");
        const fs::file_status st = it->symlink_status();
        // The children of the selected folder are seen at depth 0. In a/b/c/d below it, d is seen
        // at depth 3 and still tested; what lies inside d is seen at depth 4, counted, and
        // skipped.
        if (fs::is_symlink(st) || !fs::is_directory(st) || depth >= kMaxSearchDepth) continue;
        const std::string name = it->path().filename().string();
        if (name == "replacements" || name == "dumps") continue;
        // The walk goes on after a match and also enters the matching folder, because the caller
        // has to know whether there is more than one candidate.
        if (qualifies(it->path(), s.target)) s.found.push_back(it->path());
        search(s, it->path(), depth + 1);
    }
}

bool has_image_extension(const fs::path &p) {
    std::string ext = p.extension().string();
    for (char &c : ext)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".webp";
}

// Every replacement image named, read, decoded and scaled rightly: the number of them.
uint64_t check_images(const fs::path &replacements) {
    // count and total run over the entire tree, so many small files can reach a limit that no
    // single file does.
    uint64_t count = 0, total = 0;
    DecodedTextureImage image;
    for (fs::recursive_directory_iterator it(replacements), end; it != end; ++it) {
        const fs::file_status st = it->symlink_status();
        if (fs::is_symlink(st)) throw InstallFailure("Linked replacement files are not supported.");
        if (!fs::is_regular_file(st) || !has_image_extension(it->path())) continue;
        const std::string name = it->path().filename().string();
        DuckTextureKey key{};
        // Zero region sides are refused here because the scale check below divides by them.
        if (!duck_texture_parse_name(name.c_str(), &key) || !key.region_width || !key.region_height)
            throw InstallFailure("Invalid replacement filename: " + name);
        const uint64_t size = it->file_size();
        total += size;
        // The increment of count sits last in the chain, so it happens only for a file that passed
        // the size limits.
        if (size < 1 || size > kMaxImageBytes || total > kMaxTotalBytes || ++count > kMaxImages)
            throw InstallFailure("Replacement image exceeds installer limits.");
        std::vector<uint8_t> bytes;
        std::string error;
        if (!hd_texture_read_file(utf8_path(it->path()), kMaxImageBytes, &bytes, &error)) error.clear();
        if (bytes.empty() || !texture_image_decode(bytes.data(), bytes.size(), kDecodeBudget, &image, &error))
            throw InstallFailure("Invalid image " + name + ": " + error);
        const uint32_t w = image.width, h = image.height;
        // Both sides must be the same whole multiple of the region. For a 64 x 32 region, 256 x
        // 128 passes at scale 4; 256 x 64 gives 4 and 2 and fails; 96 x 48 leaves a remainder and
        // fails. An image smaller than its region also leaves a remainder.
        if (w % key.region_width || h % key.region_height || w / key.region_width != h / key.region_height)
            throw InstallFailure("Replacement image has an incompatible scale: " + name);
    }
    return count;
}

// Lets unique_ptr own the pack handle, so it is destroyed on the exceptions thrown later as well
// as on a normal return.
struct PackCloser {
    void operator()(DuckTexturePack *p) const { duck_texture_pack_destroy(p); }
};

// Steps from the pack search on: the status line, with the installed path in *installed.
std::string validate(const fs::path &folder, const std::string &target, std::string *installed, bool *usable) {
    // Finds exactly one matching folder, opens it as a pack, then decodes each image itself. The
    // two outputs are set only after all checks, so a throw leaves them as they were.
    Search s;
    s.target = normalized(target);
    // A selected folder that matches settles the choice; its subfolders are searched only when it
    // does not.
    if (qualifies(folder, s.target)) s.found.push_back(folder);
    else search(s, folder, 0);
    if (s.found.empty())
        throw InstallFailure("Incompatible or unidentified pack: no target for " + target +
                             ". Select a matching game-ID folder or a pack declaring game_ids in texture-pack.toml.");
    if (s.found.size() > 1) throw InstallFailure("Several compatible packs found; select the desired pack folder.");
    const fs::path &pack_dir = s.found[0];

    char error[1024] = "";
    DuckTexturePack *raw = nullptr;
    if (!duck_texture_pack_create(utf8_path(pack_dir).c_str(), &raw, error, sizeof error)) throw InstallFailure(error);
    const std::unique_ptr<DuckTexturePack, PackCloser> pack(raw);
    DuckTexturePackInfo info;
    duck_texture_pack_get_info(pack.get(), &info);
    if (info.ambiguous || (info.text && info.text[0]))
        throw InstallFailure(info.text && info.text[0] ? info.text : "Ambiguous replacement names.");

    const uint64_t images = check_images(pack_dir / "replacements");
    // An empty pack is not an error: the plain status goes back without the "Not installed"
    // prefix, and usable stays false.
    if (!images) return kNoPack;
    // Compares the files counted by the walk with the entries the pack reports, so a file that did
    // not become an entry of its own is noticed.
    if (images != info.entries) throw InstallFailure("Incomplete or aliased pack: replacement/image counts differ.");
    // Made absolute so that the stored path does not depend on the current directory. The loop
    // below removes trailing slashes but leaves a lone "/" intact.
    std::string path = utf8_path(fs::absolute(pack_dir).lexically_normal());
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    *installed = path;
    *usable = true;
    return "Installed - " + std::to_string(images) + " validated images; target " + target +
           ". Asset coverage depends on the pack.";
}

}  // namespace

// Returns 1 only when the full path has been written to installed. No exception leaves the
// function, and status receives a line on success and failure alike if it has room.
int gpu_hd_textures_validate_install(const char *selected, const char *target, char *installed, uint64_t installed_size,
                                     char *status, uint64_t status_size) {
    // Emptied first, so that a refused selection leaves an empty string and not an older path.
    if (installed && installed_size) installed[0] = 0;
    std::string line, path;
    bool usable = false;
    try {
        const std::string tgt = target ? target : "";
        std::error_code ec;
        if (!selected || !selected[0]) {
            line = kNoPack;
        } else if (!fs::is_directory(fs::path(selected), ec)) {
            line = std::string(kNoPack) + " - selected folder is missing.";
        } else {
            try {
                if (!psx_utf8_valid(selected)) throw InstallFailure(std::string("path is not valid UTF-8: ") + selected);
                fs::path folder = fs::path(selected);
                // A path ending in a separator has an empty filename: "packs/" becomes "packs".
                // This has to come before the next test, or "pack/replacements/" would not be
                // recognised.
                if (folder.filename().empty()) folder = folder.parent_path();
                if (folder.filename() == "replacements") folder = folder.parent_path();
                // Selecting the relative path "replacements" leaves an empty parent, which stands
                // for the current directory.
                if (folder.empty()) folder = ".";
                line = validate(folder, tgt, &path, &usable);
                // The extra byte is for the terminator. Throwing inside this try gives the message
                // its prefix and resets usable.
                if (usable && (!installed || installed_size < path.size() + 1))
                    throw InstallFailure("Selected path is too long.");
            } catch (const std::exception &e) {
                usable = false;
                line = std::string("Not installed - ") + e.what();
            }
        }
    } catch (...) {
        usable = false;
        line = "Not installed - out of memory";
    }
    // The length test above guarantees that installed is not null and that the path fits uncut;
    // the status line below may be truncated.
    if (usable) std::snprintf(installed, (size_t)installed_size, "%s", path.c_str());
    if (status && status_size) std::snprintf(status, (size_t)status_size, "%s", line.c_str());
    return usable ? 1 : 0;
}
