// The regional front door's catalogue, disc identification and selection record.
#include <filesystem>  // before toml.hpp, which enables its path overloads from it
#include <toml.hpp>

#include <climits>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

#include "disc_identity.h"
#include "disc_path.h"
#include "psx_atomic_file.h"
#include "psx_hex.h"
#include "psx_sha256_file.h"
#include "psx_toml_guard.h"
#include "regional_front_door.h"
#include "regional_front_door_internal.h"

namespace fs = std::filesystem;

namespace PSXZorvekV4::regional {

// Shared state of the front door: load() sets self and profiles, identify() searches profiles, and
// the start-up code compares a match's backend with self. load() must run before the other
// lookups; until it succeeds profiles is empty, which callers take as "no regional catalogue
// here".
fs::path self;
std::vector<Profile> profiles;

namespace {

// Canonical folder that holds the catalogue; the selection record is kept in it too.
// read_profile() resolves backends against it, so load() assigns it before reading any entry.
fs::path s_root;
bool s_disc_selection_locked = false;

constexpr int kCatalogueFolders = 4;  // the executable's folder and three parents

// Resolves symlinks in the part of the path that exists; when that fails, only "." and ".." are
// folded, without touching the disk.
fs::path canonical_form(const fs::path &p) {
    std::error_code ec;
    fs::path c = fs::weakly_canonical(p, ec);
    return ec ? p.lexically_normal() : c;
}

fs::path module_path() {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    // readlink adds no terminator and cuts a long path silently, so a result that fills the buffer
    // counts as a failure and the caller keeps its argv[0] path.
    if (n <= 0 || (size_t)n >= sizeof buf) return {};
    return fs::path(std::string(buf, (size_t)n));
}

// Different spellings or links of one file compare equal through equivalent(). If that call
// reports an error, as for missing files, only identical paths match.
bool same_file(const fs::path &a, const fs::path &b) {
    if (a == b) return true;
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

fs::path find_catalogue(const fs::path &exe) {
    fs::path dir = exe.parent_path();
    // The nearest catalogue wins. For /a/b/c/d/e/game the folders tried are /a/b/c/d/e, /a/b/c/d,
    // /a/b/c and /a/b; the file system root, being its own parent, ends the climb early.
    for (int i = 0; i < kCatalogueFolders && !dir.empty(); ++i) {
        std::error_code ec;
        if (fs::is_regular_file(dir / "regional-launch.toml", ec)) return dir;
        const fs::path up = dir.parent_path();
        if (up == dir) break;
        dir = up;
    }
    return {};
}

// Throws on a missing key, a wrong type or a bad value, which makes load() reject the whole
// catalogue rather than skip one entry.
Profile read_profile(const toml::value &entry) {
    Profile p;
    p.id = toml::find<std::string>(entry, "id");
    p.sha256 = toml::find<std::string>(entry, "sha256");
    p.size = toml::find<std::int64_t>(entry, "size");
    const fs::path backend = fs::path(toml::find<std::string>(entry, "backend"));
    if (backend.empty() || backend.is_absolute()) throw std::runtime_error("Profile backend must be relative");
    p.backend = canonical_form(s_root / backend);
    // Checked after symlinks are resolved, so a link leading out of the package is caught too.
    // With root /opt/g, "../x/run" becomes /opt/x/run, whose relative form starts with ".." and is
    // refused, while "bin/../run" stays inside and passes.
    const fs::path rel = p.backend.lexically_relative(s_root);
    if (rel.empty() || *rel.begin() == "..") throw std::runtime_error("Profile backend escapes package");
    if (p.id.empty() || p.sha256.size() != 64 || p.size == 0) throw std::runtime_error("Invalid regional identity");
    return p;
}

toml::value parse_bounded(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + file.string());
    std::string text;
    // Asks for one byte more than the limit: a file of exactly the limit is accepted, and a longer
    // one shows itself without being read to its end.
    text.resize(kConfigTomlMaxBytes + 1);
    in.read(text.data(), (std::streamsize)text.size());
    text.resize((size_t)in.gcount());
    if (text.size() > kConfigTomlMaxBytes) throw std::runtime_error(file.string() + ": file too large");
    const std::string why = config_toml_refusal(text);
    if (!why.empty()) throw std::runtime_error(file.string() + ": " + why);
    std::istringstream stream(text);
    return toml::parse(stream, file.string());
}

}  // namespace

const fs::path &root() { return s_root; }

bool disc_selection_locked() { return s_disc_selection_locked; }

// Leaves self and profiles as they are; only the root and the lock flag change.
void catalogue_set_for_test(const fs::path &root, bool disc_selection_locked) {
    s_root = root;
    s_disc_selection_locked = disc_selection_locked;
}

std::string recorded_disc() {
    return toml::find<std::string>(parse_bounded(s_root / "europe-selection.toml"), "disc");
}

// Returns normally with empty profiles when no catalogue is found, but throws when one is found
// and is invalid. profiles is filled only as the last step, so a throw never leaves a partial list
// behind.
void load(const char *argv0) {
    std::error_code ec;
    self = canonical_form(fs::absolute(fs::path(argv0 ? argv0 : ""), ec));
    const fs::path module = module_path();
    // The kernel's own link to the running program is preferred, since argv[0] is whatever the
    // starter passed and may be a bare name.
    if (!module.empty()) self = canonical_form(module);
    s_root.clear();
    profiles.clear();
    s_disc_selection_locked = false;
    const fs::path found = find_catalogue(self);
    if (found.empty()) return;
    s_root = canonical_form(found);
    const toml::value doc = parse_bounded(s_root / "regional-launch.toml");
    if (doc.is_table() && doc.contains("disc_selection_locked")) {
        const toml::value &locked = doc.at("disc_selection_locked");
        // A value of another type, such as the string "true", counts as not locked.
        s_disc_selection_locked = locked.is_boolean() && locked.as_boolean();
    }
    std::vector<Profile> loaded;
    for (const toml::value &entry : toml::find<toml::array>(doc, "profile")) {
        Profile p = read_profile(entry);
        for (const Profile &q : loaded)
            if (q.id == p.id || same_file(q.backend, p.backend)) throw std::runtime_error("Duplicate regional profile");
        loaded.push_back(std::move(p));
    }
    // The running executable must be one of the declared backends; an empty profile array
    // therefore fails here as well.
    bool declared = false;
    for (const Profile &p : loaded) declared = declared || same_file(p.backend, self);
    if (!declared) throw std::runtime_error("Executable not declared in regional catalog");
    profiles = std::move(loaded);
}

// Returns a pointer into profiles, valid until the next load() clears that vector, or null for no
// match. Serial and file size are compared first because hashing a disc image is slow.
const Profile *identify(const fs::path &disc, bool need_backend) {
    const DiscPathResolution res = resolve_disc_path(disc);
    if (res.bin_to_cue || res.fell_back) return nullptr;
    const DiscIdentity id = identify_disc(disc, "", 0, false, false, nullptr);
    if (!id.image_opened || !id.iso_header_found || id.bin_to_cue || id.fell_back) return nullptr;
    std::error_code ec;
    const uintmax_t size = fs::file_size(res.data_path, ec);
    if (ec) return nullptr;
    std::string sha256;  // hashed once, for the first profile whose serial and size agree
    for (const Profile &p : profiles) {
        if (p.id != id.boot_serial || (uintmax_t)p.size != size) continue;
        if (sha256.empty()) {
            uint8_t digest[32];
            if (psx_sha256_file(res.data_path, digest) != PSX_FILE_HASH_OK) return nullptr;
            sha256 = psx_hex_string(digest, sizeof digest);
        }
        if (p.sha256 != sha256) continue;
        // With need_backend, a recognised disc whose backend file is absent is reported like an
        // unknown disc.
        if (need_backend && !fs::is_regular_file(p.backend, ec)) continue;
        return &p;
    }
    return nullptr;
}

// Throws when the record cannot be written. recorded_disc() reads back only "disc"; the profile is
// worked out again from the disc itself at the next start.
void remember(const Profile &profile, const std::string &disc) {
    const toml::value record(toml::table{{"profile", profile.id}, {"disc", disc}});
    const std::string text = toml::format(record, 0, 17);
    const std::string path = (s_root / "europe-selection.toml").string();
    int replace_failed = 0;
    char err[256];
    if (!psx_atomic_write_file_ex(path.c_str(), text.data(), text.size(), &replace_failed, err, sizeof err))
        throw std::runtime_error(replace_failed ? "Cannot commit regional selection" : "Cannot save regional selection");
}

}  // namespace PSXZorvekV4::regional
