// Opening a name-keyed pack: the root and its "replacements" folder, the scan, the replacement
// table with its indexes, notes, and what the pack tells about itself.
#include <algorithm>
#include <cstdio>
#include <new>
#include <stdexcept>

#include "duckstation_texture_pack_internal.h"
#include "psx_utf8.h"

namespace fs = std::filesystem;

namespace duck_pack {

namespace {

// Counts everything the walk meets, folders and unrelated files included, while kMaxFiles counts
// accepted images; a huge folder with few replacements is thus bounded too.
constexpr size_t kMaxVisited = 1048576;
constexpr size_t kMaxFiles = 262144;
constexpr int kMaxDepth = 16;

// The text reaches the caller: duck_texture_pack_create catches it as std::exception and copies
// what() into the error buffer.
struct CreateError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The "vram-write-" prefix is accepted here though the name grammar has no such kind, so those
// images end up in the notes instead of being passed over in silence.
bool is_named_replacement(std::string_view name) {
    for (std::string_view prefix : {"texupload-", "texpage-", "vram-write-"})
        if (name.substr(0, prefix.size()) == prefix) return true;
    return false;
}

// UTF-16 code units of a UTF-8 text; a byte that starts no sequence stands for itself.
std::u16string utf16_units(std::string_view t) {
    std::u16string out;
    for (size_t i = 0; i < t.size();) {
        const size_t n = psx_utf8_sequence_length(t, i);
        if (n == 0) {
            out.push_back((char16_t)(unsigned char)t[i++]);
            continue;
        }
        // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F and 0x07 for sequences of
        // 2, 3 and 4 bytes.
        uint32_t cp = n == 1 ? (unsigned char)t[i] : (unsigned char)t[i] & (0x7F >> n);
        for (size_t j = 1; j < n; j++) cp = cp << 6 | ((unsigned char)t[i + j] & 0x3F);
        // Code points above 0xFFFF become a surrogate pair: U+1F600 leaves 0xF600, which gives
        // 0xD83D and 0xDE00.
        if (cp >= 0x10000) {
            out.push_back((char16_t)(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back((char16_t)(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back((char16_t)cp);
        }
        i += n;
    }
    return out;
}

// A file with its sort key. In UTF-16 units a surrogate pair sorts below U+E000 to U+FFFF, which a
// comparison of UTF-8 bytes would put the other way round.
struct Collected {
    fs::path path;
    std::vector<std::u16string> order;   // the components below the folder, as UTF-16
};

void scan(DuckTexturePack *pack, std::vector<Collected> *files) {
    std::error_code ec;
    // The folder itself is resolved first, because resolves_inside compares fully resolved paths
    // and the pack may be reached through a link.
    const fs::path folder = fs::canonical(pack->replacements_dir, ec);
    if (ec) throw CreateError("cannot scan replacement directory: " + ec.message());
    // Links to directories are not followed, as that option is not given, so a link cannot lead
    // the walk round in a circle. Links to files still come up and are tested below.
    fs::recursive_directory_iterator it(pack->replacements_dir, fs::directory_options::skip_permission_denied, ec), end;
    if (ec) throw CreateError("cannot scan replacement directory: " + ec.message());
    size_t visited = 0;
    for (; it != end; it.increment(ec)) {
        if (ec) throw CreateError("cannot scan replacement directory: " + ec.message());
        if (++visited > kMaxVisited) throw CreateError("texture replacement directory scan limit exceeded");
        const fs::directory_entry &entry = *it;
        // Depth 0 is the folder's own content. A directory met at depth 16 is not entered, but a
        // file there still goes through the tests below.
        if (it.depth() >= kMaxDepth) {
            note(pack, "replacement nesting exceeds 16 levels");
            std::error_code dir_ec;
            if (entry.is_directory(dir_ec)) it.disable_recursion_pending();
        }
        std::error_code file_ec;
        // Uses its own error code, so one file whose status cannot be read is skipped without
        // ending the scan.
        if (!entry.is_regular_file(file_ec)) continue;
        const std::string name = entry.path().filename().string();
        // Unrelated files are passed over without a note; from here on a refused file is noted,
        // since its name claims to be a replacement.
        if (!is_named_replacement(name)) continue;
        if (!image_extension(entry.path())) {
            note(pack, "unsupported replacement image format");
            continue;
        }
        if (!resolves_inside(entry.path(), folder)) {
            note(pack, "replacement link leaves the pack");
            continue;
        }
        // Tested before the file is added, so exactly 262144 files are still accepted.
        if (files->size() == kMaxFiles) throw CreateError("texture replacement file limit (262144) exceeded");
        Collected c{entry.path(), {}};
        for (const fs::path &part : entry.path().lexically_relative(pack->replacements_dir)) c.order.push_back(utf16_units(part.string()));
        files->push_back(std::move(c));
    }
}

void fill_replacements(DuckTexturePack *pack) {
    std::error_code ec;
    const fs::file_status status = fs::status(pack->replacements_dir, ec);
    if (ec) {
        // A pack without the folder is valid and simply has no entries; it can still have a config
        // and dumps.
        if (ec == std::errc::no_such_file_or_directory) return;
        throw CreateError("cannot inspect replacement directory: " + ec.message());
    }
    if (!fs::is_directory(status)) return;
    std::vector<Collected> files;
    scan(pack, &files);
    // Directory iteration has no fixed order. Sorting makes entry numbers, and with them the
    // winner among duplicate names and the drawing order of ties, the same on every run.
    std::sort(files.begin(), files.end(), [](const Collected &a, const Collected &b) { return a.order < b.order; });
    for (const Collected &f : files) {
        DuckTextureKey key;
        if (!duck_texture_parse_name(f.path.filename().string().c_str(), &key)) {
            note(pack, "invalid or unsupported replacement filename");
            continue;
        }
        if (!add_entry(pack, key, f.path.string())) throw CreateError("texture replacement entry limit (262144) exceeded");
    }
}

bool ends_in_replacements(const fs::path &p) {
    std::string last = p.filename().string();
    for (char &c : last)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return last == "replacements";
}

// Finds the pack's folders from the given path, then loads the replacements and the config.
// Failures leave as exceptions, which duck_texture_pack_create turns into its error text.
void open_root(DuckTexturePack *pack, const char *root_text) {
    if (!psx_utf8_valid(root_text)) throw std::invalid_argument("texture pack root is not valid UTF-8");
    std::error_code ec;
    fs::path root = fs::absolute(fs::path(root_text), ec);
    if (ec) throw CreateError("texture pack root is not a directory");
    root = root.lexically_normal();
    // A trailing separator leaves an empty last component, which would hide a "replacements"
    // ending from the test below; "packs/game/" becomes "packs/game".
    if (root.filename().empty() && root.has_parent_path() && root != root.root_path()) root = root.parent_path();
    const fs::file_status status = fs::status(root, ec);
    // A root that does not exist is let through and opens as an empty pack; only something that
    // exists and is not a directory is refused.
    if (!ec && fs::exists(status) && !fs::is_directory(status)) throw CreateError("texture pack root is not a directory");
    // The caller may name the replacements folder itself. The root is then its parent, so that
    // dumps and config.yaml are looked for beside it.
    if (ends_in_replacements(root)) {
        pack->replacements_dir = root;
        root = root.parent_path();
    } else {
        pack->replacements_dir = root / "replacements";
    }
    pack->root = root.string();
    pack->dumps_dir = root / "dumps";
    fill_replacements(pack);
    read_config(pack, root / "config.yaml");
}


}  // namespace

// Returns 0 so that a caller can report and leave in one statement. Long texts are cut to the
// buffer, and a null buffer is allowed.
int fail(char *error, size_t error_size, const char *text) {
    if (error && error_size) std::snprintf(error, error_size, "%s", text);
    return 0;
}

void note(DuckTexturePack *pack, std::string_view text) {
    // Counted before the length test, so the count stays exact after the text has stopped growing.
    pack->note_count++;
    if (pack->notes.size() >= kNotesStopGrowing) return;
    if (!pack->notes.empty()) pack->notes += "; ";
    pack->notes += text;
}

// Adds a replacement under its canonical name and to the index for its kind. False means the table
// is full; a duplicate returns true, because it is handled by marking the first entry.
bool add_entry(DuckTexturePack *pack, const DuckTextureKey &key, const std::string &path) {
    std::string name = stem(key);
    const auto found = pack->by_name.find(name);
    if (found != pack->by_name.end()) {
        Entry &first = pack->entries[found->second];
        // Counts names, not files: three files with one name raise ambiguous_count by one. The
        // later paths are dropped.
        if (!first.ambiguous) {
            first.ambiguous = true;
            pack->ambiguous_count++;
        }
        return true;
    }
    if (pack->entries.size() >= kMaxEntries) return false;
    // The indexes store this number, so it must be the position the entry takes in the push_back
    // at the end.
    const uint32_t number = (uint32_t)pack->entries.size();
    pack->by_name.emplace(std::move(name), number);
    if (key.kind == KIND_TEXUPLOAD) {
        pack->by_upload_hash[key.format][key.texture_hash].push_back(number);
    } else {
        // Four 16-bit fields fill the 64 bits without overlap, so different rectangles never share
        // a group.
        const uint64_t packed = (uint64_t)key.region_x << 48 | (uint64_t)key.region_y << 32 |
                                (uint64_t)key.region_width << 16 | key.region_height;
        PageGroup &group = pack->by_page_rect[key.format][packed];
        // operator[] has just made an empty group if the rectangle is new; its rectangle is filled
        // in before the first hash is added.
        if (group.by_texture_hash.empty()) group = PageGroup{key.region_x, key.region_y, key.region_width, key.region_height, {}};
        group.by_texture_hash[key.texture_hash].push_back(number);
    }
    pack->entries.push_back(Entry{key, path, false});
    return true;
}

// Resolves links, then compares component by component, so "/a/pack2" does not count as inside
// "/a/pack". A path that cannot be resolved counts as outside.
bool resolves_inside(const fs::path &path, const fs::path &resolved_folder) {
    std::error_code ec;
    const fs::path resolved = fs::canonical(path, ec);
    if (ec) return false;
    auto a = resolved.begin(), b = resolved_folder.begin();
    for (; b != resolved_folder.end(); ++a, ++b)
        if (a == resolved.end() || *a != *b) return false;
    // The folder itself is not inside: at least one component must follow.
    return a != resolved.end();
}

}  // namespace duck_pack

int duck_texture_pack_create(const char *root, DuckTexturePack **out, char *error, size_t error_size) {
    // Cleared first, so after a failure the caller holds null and not an old pointer.
    if (out) *out = nullptr;
    if (!out || !root || !root[0]) return duck_pack::fail(error, error_size, "texture pack root is unset");
    DuckTexturePack *pack = nullptr;
    // No exception leaves this function; a half-built pack is deleted and the error text says why.
    try {
        pack = new DuckTexturePack();
        duck_pack::open_root(pack, root);
    } catch (const std::exception &e) {
        delete pack;
        return duck_pack::fail(error, error_size, e.what());
    } catch (...) {
        delete pack;
        return duck_pack::fail(error, error_size, "texture pack allocation failed");
    }
    *out = pack;
    return 1;
}

void duck_texture_pack_get_info(DuckTexturePack *pack, DuckTexturePackInfo *out) {
    if (!out) return;
    *out = DuckTexturePackInfo{};
    if (!pack) return;
    // The text is rebuilt in a string the pack owns, which is why the pointer handed out lasts
    // only until the next call.
    pack->info_text = pack->notes;
    if (!pack->dump_error.empty()) pack->info_text += (pack->info_text.empty() ? "" : "; ") + pack->dump_error;
    if (pack->dumps_lost)
        pack->info_text += (pack->info_text.empty() ? "" : "; ") + std::to_string(pack->dumps_lost) +
                           " texture dumps lost (dropped for room while the writer failed)";
    out->root = pack->root.c_str();
    out->text = pack->info_text.c_str();
    out->entries = pack->entries.size();
    out->ambiguous = pack->ambiguous_count;
    out->ignored = pack->note_count;
    out->snapshot_bytes = pack->snapshot_bytes;
    out->dumps_queued = pack->dumps_queued;
    for (const auto &source : pack->sources)
        if (source->dirty) out->pending_sources++;
    out->pending_records = pack->palette_record_count;
    // The decode counters are read under the worker's mutex; the fields above are read without it.
    std::lock_guard<std::mutex> lock(pack->worker.mutex);
    out->decoded = pack->worker.decoded_count;
    out->evicted = pack->worker.evicted_count;
    out->decode_bytes = pack->worker.used;
}

void duck_texture_pack_get_config(const DuckTexturePack *pack, DuckTexturePackConfig *out) {
    if (!out) return;
    *out = pack ? pack->config : DuckTexturePackConfig{};
}

int duck_texture_pack_linear_filter(const DuckTexturePack *pack) {
    return pack && pack->config.replacement_scale_linear_filter ? 1 : 0;
}

uint64_t duck_texture_pack_revision(const DuckTexturePack *pack) { return pack ? pack->revision : 0; }

void duck_texture_pack_destroy(DuckTexturePack *pack) {
    if (!pack) return;
    // Must come before the delete, since the flush still needs the pack's records. Its result is
    // ignored, as nobody is left to receive an error.
    duck_texture_pack_flush_dumps(pack, nullptr, 0);
    delete pack;
}
