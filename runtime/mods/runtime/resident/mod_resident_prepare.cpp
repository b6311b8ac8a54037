// Resident pack preparation: the plug-in's request checked, the cached pack loaded and matched against the
// mounted disc, else the pack built from the disc (with the plug-in's derived blobs), published
// in the cache folder and the older packs of its format pruned.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "mod_resident_registry.h"
#include "mod_runtime_disc.h"
#include "psx_env.h"
#include "psx_hex.h"
#include "psx_mod_plugin_api.h"
#include "psx_mod_runtime.h"

namespace fs = std::filesystem;

namespace PSXZorvekV4 {
namespace {

constexpr uint32_t kDefaultMaxFileBytes = 737280000;
constexpr uint32_t kDefaultKeep = 3;

ResidentIoCounts g_io{};

bool format_byte(unsigned char c) { return std::isalnum(c) || c == '_' || c == '-' || c == '.'; }
bool title_byte(unsigned char c) { return c != '.' && c != '/' && c != ':' && c != '\\'; }

bool spec_ok(const PSXResidentSpec *spec) {
    if (!spec || spec->struct_size < sizeof(PSXResidentSpec)) return false;
    if (!spec->title || !*spec->title || !spec->format || !*spec->format) return false;
    if (!spec->files || spec->file_count == 0 || spec->strict > 1) return false;
    for (const char *c = spec->format; *c; c++)
        if (!format_byte((unsigned char)*c)) return false;
    for (const char *c = spec->title; *c; c++)
        if (!title_byte((unsigned char)*c)) return false;
    for (uint32_t i = 0; i < spec->file_count; i++) {
        const PSXResidentFileSpec &f = spec->files[i];
        if (!f.path || !*f.path || (f.sha256 && std::strlen(f.sha256) != 64)) return false;
    }
    return true;
}

std::string env_text(const char *name) {
    const char *v = std::getenv(name);
    return v ? v : "";
}

// The title's cache folder: PSX_RESIDENT_CACHE/title, else the user's cache folder. Made when
// missing, and refused when another user owns it or everyone may write it.
fs::path cache_folder(const std::string &title) {
    fs::path dir;
    const std::string own = psx_env_text("PSX_RESIDENT_CACHE", "");
    const std::string xdg = env_text("XDG_CACHE_HOME"), home = env_text("HOME");
    if (!own.empty()) dir = fs::path(own) / title;
    else if (!xdg.empty() && fs::path(xdg).is_absolute()) dir = fs::path(xdg) / "psxzorvek" / "resident" / title;
    else if (!home.empty()) dir = fs::path(home) / ".cache" / "psxzorvek" / "resident" / title;
    else throw std::runtime_error("no cache directory");
    fs::create_directories(dir);
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) throw std::runtime_error("no cache directory");
    if (st.st_uid != geteuid() || (st.st_mode & S_IWOTH))
        throw std::runtime_error("cache directory " + dir.string() + " is writable by others");
    return dir;
}

void prune(const fs::path &pack_path, const std::string &format, uint32_t keep) {
    struct Entry {
        fs::path path;
        fs::file_time_type time;
    };
    std::vector<Entry> older;
    std::error_code ec;
    const std::string prefix = format + "-";
    for (fs::directory_iterator it(pack_path.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path p = it->path();
        const std::string name = p.filename().string();
        if (p == pack_path || name.compare(0, prefix.size(), prefix) != 0 || p.extension() != ".pack") continue;
        std::error_code tec;
        fs::file_time_type t = fs::last_write_time(p, tec);
        if (tec) t = fs::file_time_type::min();
        older.push_back({p, t});
    }
    if (older.size() <= keep) return;
    std::sort(older.begin(), older.end(), [](const Entry &a, const Entry &b) { return a.time > b.time; });
    for (size_t i = keep; i < older.size(); i++) fs::remove(older[i].path, ec);
}

// The derived records this file's derive call added must all name it.
bool derived_name_file(const PSXResidentPack &pack, size_t from, uint32_t file) {
    for (size_t i = from; i < pack.derived.size(); i++)
        if (pack.derived[i].file != file) return false;
    return true;
}

std::unique_ptr<PSXResidentPack> build(const PSXResidentSpec &spec, std::string &error) {
    auto pack = std::make_unique<PSXResidentPack>();
    pack->blobs_separate = true;
    PSXResidentSink sink{pack.get(), {}, spec.file_count, {}};
    const uint32_t limit = spec.max_file_bytes ? spec.max_file_bytes : kDefaultMaxFileBytes;
    for (uint32_t i = 0; i < spec.file_count; i++) {
        const PSXResidentFileSpec &entry = spec.files[i];
        std::vector<uint8_t> bytes;
        uint32_t lba = 0, size = 0;
        g_io.disc_file_reads++;
        if (!mod_runtime_read_disc_file_sectors(entry.path, limit, bytes, lba, size, &error)) return nullptr;
        const ResidentDigest digest = resident_sha(bytes.data(), bytes.size());
        uint32_t stock = 0;
        if (entry.sha256 && (entry.size == 0 || entry.size == size))
            stock = psx_hex_string(digest.data(), digest.size()) == entry.sha256;
        if (!stock && spec.strict && entry.sha256) {
            error = std::string(entry.path) + ": differs from the original disc";
            return nullptr;
        }
        const uint32_t padded = (uint32_t)bytes.size();
        // The vector moves into the pack; its bytes stay where they are.
        const uint8_t *held = bytes.data();
        const uint32_t blob = resident_add_blob(sink, held, padded, &digest, &bytes);
        pack->files.push_back({lba, size, padded, stock, blob});
        if (!spec.derive) continue;
        const size_t derived_before = pack->derived.size();
        const uint8_t *file_bytes = resident_blob_bytes(*pack, blob);
        if (!spec.derive(&sink, i, file_bytes, padded, stock, spec.user)) {
            error = !sink.error.empty() ? sink.error : std::string(entry.path) + ": derive failed";
            return nullptr;
        }
        if (!derived_name_file(*pack, derived_before, i)) {
            error = std::string(entry.path) + ": derived blob names another file";
            return nullptr;
        }
    }
    resident_index_lba(*pack);
    return pack;
}

// The loaded pack's files still lie where the mounted disc has them.
bool matches_disc(const PSXResidentSpec &spec, const PSXResidentPack &pack) {
    for (uint32_t i = 0; i < spec.file_count; i++) {
        uint32_t lba = 0, size = 0;
        if (!psx_mod_disc_file_extent(spec.files[i].path, &lba, &size)) return false;
        if (lba != pack.files[i].lba || size != pack.files[i].size) return false;
    }
    return true;
}

ResidentRecord &record_for(const std::string &title, const std::string &format) {
    for (ResidentRecord &r : resident_records())
        if (r.title == title && r.format == format) return r;
    resident_records().emplace_back();
    ResidentRecord &r = resident_records().back();
    r.title = title;
    r.format = format;
    return r;
}

std::unique_ptr<PSXResidentPack> build_or_throw(const PSXResidentSpec &spec, ResidentRecord &rec) {
    std::unique_ptr<PSXResidentPack> pack = build(spec, rec.error);
    if (!pack) throw std::runtime_error(rec.error);
    return pack;
}

}  // namespace

std::vector<ResidentRecord> &resident_records() {
    static std::vector<ResidentRecord> records;
    return records;
}

ResidentIoCounts resident_io_counts_for_tests() { return g_io; }

}  // namespace PSXZorvekV4

using namespace PSXZorvekV4;

// Kept for plug-ins linked into the program, which describe their resident files in a request.
PSXResidentPack *psx_resident_prepare(const PSXResidentSpec *spec) {
    if (!spec_ok(spec)) {
        psx_mod_counter_add("resident.invalid_spec", 1);
        return nullptr;
    }
    ModDiscReadSession session;
    ResidentRecord &rec = record_for(spec->title, spec->format);
    rec.pack.reset();
    rec.error.clear();
    rec.path.clear();
    const auto start = std::chrono::steady_clock::now();
    try {
        const std::string &fingerprint = mod_runtime_fingerprint();
        const ResidentDigest key = resident_key(*spec, fingerprint);
        const uint32_t keep = spec->keep ? spec->keep : kDefaultKeep;
        std::unique_ptr<PSXResidentPack> pack;
        std::string state, cache_reason;
        bool have_reason = false;
        fs::path pack_path;
        if (!fingerprint.empty()) {
            try {
                pack_path = cache_folder(spec->title) / resident_pack_name(spec->format, key);
            } catch (const std::exception &e) {
                cache_reason = e.what();
                have_reason = true;
            }
        }
        if (fingerprint.empty() || have_reason) {
            pack = build_or_throw(*spec, rec);
            state = "prepared (uncached: no mod plan)";
        } else {
            rec.path = pack_path.string();
            auto loaded = std::make_unique<PSXResidentPack>();
            g_io.pack_loads++;
            if (resident_load(rec.path, key, spec->file_count, *loaded) && matches_disc(*spec, *loaded)) {
                std::error_code ec;
                fs::last_write_time(pack_path, fs::file_time_type::clock::now(), ec);
                prune(pack_path, spec->format, keep);
                psx_mod_counter_add("resident.verified", 1);
                rec.state = "verified";
                rec.pack = std::move(loaded);
            } else {
                std::error_code ec;
                if (fs::symlink_status(pack_path, ec).type() != fs::file_type::not_found && !ec)
                    psx_mod_counter_add("resident.cache_rejected", 1);
                pack = build_or_throw(*spec, rec);
                try {
                    resident_publish(rec.path, *pack, key);
                    prune(pack_path, spec->format, keep);
                } catch (const std::exception &e) {
                    cache_reason = e.what();
                    have_reason = true;
                }
                state = "prepared";
            }
        }
        if (pack) {
            if (have_reason) {
                state = "prepared (memory only: " + cache_reason + ")";
                psx_mod_counter_add("resident.cache_write_failed", 1);
            }
            psx_mod_counter_add("resident.prepared", 1);
            rec.state = state;
            rec.pack = std::move(pack);
        }
    } catch (const std::exception &e) {
        rec.pack.reset();
        rec.state = "failed";
        if (rec.error.empty()) rec.error = e.what();
        psx_mod_counter_add("resident.prepare_failed", 1);
    }
    rec.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return rec.pack.get();
}

// Kept for plug-ins linked into the program: their derive callbacks add derived blobs.
int psx_resident_emit(PSXResidentSink *sink, uint32_t file, uint32_t tag, const uint8_t *key, const uint8_t *bytes,
                      uint32_t size) {
    if (!sink || file >= sink->file_count || (!bytes && size != 0)) return 0;
    static const uint8_t kEmpty[1] = {0};
    try {
        ResidentDerivedRec d{file, tag, {}, 0};
        if (key) std::memcpy(d.key, key, 16);
        d.blob = resident_add_blob(*sink, bytes ? bytes : kEmpty, size, nullptr, nullptr);
        sink->pack->derived.push_back(d);
        return 1;
    } catch (const std::exception &e) {
        sink->error = e.what();
        return 0;
    }
}
