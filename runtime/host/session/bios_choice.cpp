#include "bios_choice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

#include "crc32.h"
#include "disc_path.h"
#include "host_paths.h"
#include "host_prompt.h"
#include "launcher_bridge_state.h"
#include "psx_bios_interp.h"
#include "psx_bios_module.h"
#include "psx_kernel.h"
#include "psx_log.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kScph1001Crc = 0x37157331u;
const char *const kBundledBiosRel = "bios/openbios.bin";
const char *const kBuiltinBiosName = "(built-in kernel)";
const char *const kCandidateNames[] = {"SCPH1001.BIN", "scph1001.bin", "SCPH-1001.BIN", "scph-1001.bin"};
const char *const kSubdirs[] = {"bios", "", "system", "firmware", "psxzorvek/bios", "psxzorvek-v4/bios"};

std::string s_bios_exe_dir;
std::string s_picker_game_name = "PSXZorvek";
bool s_openbios_allowed = true;

// A file opened for reading only when it is a regular file (a FIFO must not stall the open).
int open_regular(const fs::path &p, uint64_t *size) {
    int fd = open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    *size = (uint64_t)st.st_size;
    return fd;
}

bool read_all(int fd, uint8_t *out, size_t n) {
    size_t got = 0;
    while (got < n) {
        ssize_t r = read(fd, out + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        got += (size_t)r;
    }
    return true;
}

bool path_present(const fs::path &p) {
    std::error_code ec;
    fs::file_status st = fs::status(p, ec);
    return !ec && st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
}

bool is_regular(const fs::path &p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

fs::path absolute_or(const fs::path &p) {
    std::error_code ec;
    fs::path abs = PSXZorvekV4::host_absolute(p, ec);
    return ec ? p : abs;
}

bool module_supported(const std::string &base) { return !base.empty() && psx_bios_module_supported(base.c_str()); }

bool openbios_present(const PsxBiosBackend *builtin) {
    return builtin && s_openbios_allowed && psx_bios_backend_usable(builtin);
}

// The built-in kernel made active: its back end, or false (a broken build) after a line.
bool activate_kernel(void) {
    const PsxBiosBackend *b = psx_kernel_backend();
    if (b && psx_bios_activate(b)) return true;
    std::fprintf(stderr, "psxzorvek: the built-in kernel cannot run in this build\n");
    return false;
}

std::string launcher_exe_dir() { return exe_dir_from_argv(g_launcher_bridge.argv0).string(); }

// A known model or a retail file this machine can run (interpreted when no module exists).
bool discovered_file_accepted(const fs::path &file) {
    uint32_t crc = 0;
    uint64_t size = 0;
    if (psx_bios_registry_seeded_count() == 0) {
        bios_backend_for_file(file, &crc, &size);
        return size == PSX_BIOS_RETAIL_SIZE && crc == kScph1001Crc;
    }
    const PsxBiosBackend *b = bios_backend_for_file(file, &crc, &size);
    if (b) return !b->image->bundled;
    // A known model runs here through its module or else the interpreted retail back end.
    return psx_bios_module_known_id(crc, (uint32_t)size) != nullptr;
}

void copy_text(char *dst, size_t size, const std::string &text) { std::snprintf(dst, size, "%s", text.c_str()); }

// The CRC-32 of the whole file, read in pieces (a disc image given as a BIOS is large); 0 when
// it cannot be read.
uint32_t file_crc32(const fs::path &p) {
    uint64_t size = 0;
    const int fd = open_regular(p, &size);
    if (fd < 0) return 0;
    std::vector<uint8_t> piece(1u << 20);
    uint32_t crc = 0xFFFFFFFFu;
    for (;;) {
        const ssize_t r = read(fd, piece.data(), piece.size());
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            close(fd);
            return r < 0 ? 0 : ~crc;
        }
        crc = crc32_update(crc, piece.data(), (size_t)r);
    }
}

}  // namespace

void bios_choice_set_game_name(const std::string &name) {
    if (!name.empty()) s_picker_game_name = name;
}
const std::string &picker_game_name(void) { return s_picker_game_name; }
void bios_choice_set_openbios_allowed(bool allowed) { s_openbios_allowed = allowed; }

bool bios_choice_openbios_offered(void) { return openbios_present(psx_bios_bundled()); }
// The file name users are told to look for: "SCPH1001.BIN".
static const char *psx_expected_bios_label(void) { return "SCPH1001.BIN"; }

void bios_choice_test_reset(void) {
    s_bios_exe_dir.clear();
    s_picker_game_name = "PSXZorvek";
    s_openbios_allowed = true;
}

fs::path resolve_bios_path(const char *arg, const char *argv0) {
    if (!arg || !*arg) return {};
    const fs::path a(arg);
    if (path_present(a)) return absolute_or(a);
    const fs::path rom = PSXZorvekV4::resolve_bios_rom(a);
    if (rom != a) return absolute_or(rom);
    if (PSXZorvekV4::host_path_is_absolute(a)) return a;
    std::error_code ec;
    const fs::path exe_dir = exe_dir_from_argv(argv0);
    fs::path dir = find_upward(exe_dir, a);
    if (!dir.empty()) return dir / a;
    fs::path d = PSXZorvekV4::host_absolute(exe_dir, ec);
    if (!ec)
        for (int level = 0; level <= kHostUpwardLevels; level++) {
            const fs::path hit = PSXZorvekV4::resolve_bios_rom(d / a);
            if (hit != d / a && path_present(hit)) return hit;
            const fs::path parent = d.parent_path();
            if (parent.empty() || parent == d) break;
            d = parent;
        }
    const fs::path q = fs::path("psxzorvek-v4") / a;
    dir = find_upward(exe_dir, q);
    if (!dir.empty()) return dir / q;
    return a;
}

fs::path resolve_existing_bios_path(const char *arg, const char *argv0) {
    const fs::path r = resolve_bios_path(arg, argv0);
    std::error_code ec;
    if (r.empty() || !fs::exists(r, ec)) return {};
    fs::path c = fs::weakly_canonical(r, ec);
    return ec ? PSXZorvekV4::host_absolute(r, ec) : c;
}

const PsxBiosBackend *bios_backend_for_file(const fs::path &p, uint32_t *out_crc, uint64_t *out_size) {
    uint64_t size = 0;
    int fd = open_regular(p, &size);
    if (fd < 0) return nullptr;
    if (out_size) *out_size = size;
    bool wanted = size == PSX_BIOS_RETAIL_SIZE;
    const uint32_t count = psx_bios_registry_seeded_count();
    for (uint32_t i = 0; i < count && !wanted; i++) wanted = psx_bios_registry[i]->image->size == size;
    if (size < 1 || !wanted) {
        close(fd);
        return nullptr;
    }
    std::vector<uint8_t> bytes((size_t)size);
    const bool ok = read_all(fd, bytes.data(), bytes.size());
    close(fd);
    if (!ok) return nullptr;
    const uint32_t crc = crc32_compute(bytes.data(), bytes.size());
    if (out_crc) *out_crc = crc;
    for (uint32_t i = 0; i < count; i++) {
        const PsxBiosBackend *b = psx_bios_registry[i];
        if (psx_bios_backend_usable(b) && b->image->size == size && b->image->crc32 == crc) return b;
    }
    return nullptr;
}

fs::path discover_retail_bios_near(const char *argv0) {
    fs::path dir = exe_dir_from_argv(argv0);
    for (int level = 0; level <= kHostUpwardLevels; level++) {
        for (const char *sub : kSubdirs)
            for (const char *name : kCandidateNames) {
                const fs::path file = (*sub ? dir / sub : dir) / name;
                if (!is_regular(file) || !discovered_file_accepted(file)) continue;
                std::error_code ec;
                fs::path canon = fs::weakly_canonical(file, ec);
                return ec ? absolute_or(file) : canon;
            }
        const fs::path parent = dir.parent_path();
        if (parent.empty() || parent == dir || dir == dir.root_path()) break;
        dir = parent;
    }
    return {};
}

int resolve_match_session_bios_path(const char *session_token, uint32_t crc, const fs::path &candidate,
                                    const char *bios_arg, const char *argv0, fs::path *out_path,
                                    const char **out_image_id) {
    if (out_image_id) *out_image_id = nullptr;
    const std::string token = session_token ? session_token : "";
    if (token.empty()) return 0;
    if (token == "openbios") {
        if (out_path) *out_path = fs::path();
        return 1;
    }
    if (token != "scph1001") return 0;
    fs::path tries[4];
    tries[0] = candidate;
    if (bios_arg && *bios_arg) tries[1] = resolve_bios_path(bios_arg, argv0);
    tries[2] = read_cached_path(argv0, "bios.cfg");
    tries[3] = discover_retail_bios_near(argv0);
    for (const fs::path &t : tries) {
        if (t.empty() || !path_present(t)) continue;
        uint32_t file_crc = 0;
        uint64_t size = 0;
        const PsxBiosBackend *b = bios_backend_for_file(t, &file_crc, &size);
        // Without a compiled module the image runs interpreted: its back end is made here.
        if (!b && size == PSX_BIOS_RETAIL_SIZE)
            b = psx_bios_interp_open(t.c_str(), nullptr, 0);
        if (!b || b->image->bundled || (crc != 0 && b->image->crc32 != crc)) continue;
        if (out_path) *out_path = t;
        if (out_image_id) *out_image_id = b->image->image_id;
        return 1;
    }
    if (out_path) *out_path = fs::path();
    return 1;
}

// The images this build accepts, for messages.
static std::string bios_accepted_images(void) {
    std::string list;
    auto add = [&](const std::string &item) {
        if (!list.empty()) list += ", ";
        list += item;
    };
    const uint32_t count = psx_bios_registry_seeded_count();
    for (uint32_t i = 0; i < count; i++) {
        const PsxBiosImage *img = psx_bios_registry[i]->image;
        if (!img->bundled) add(std::string(img->image_id) + " (" + std::to_string(img->size / 1024) + " KB)");
    }
    // Every retail image can run: through its module, or else the interpreted retail back end.
    const bool modules = module_supported(s_bios_exe_dir);
    const char *how = modules ? " KB, built on first use)" : " KB, run by the interpreter)";
    for (const PsxKnownBiosImage &k : psx_known_bios_images)
        if (list.find(k.label) == std::string::npos) add(std::string(k.label) + " (" + std::to_string(k.size / 1024) + how);
    if (!modules) add("any other 512 KB image (with a CRC warning)");
    return list;
}

const fs::path &bios_builtin_path(void) {
    static const fs::path p(kBuiltinBiosName);
    return p;
}

bool bios_is_builtin(const fs::path &p) { return p == bios_builtin_path(); }

fs::path bios_bundled_choice(const char *argv0) {
    if (!openbios_present(psx_bios_bundled())) return bios_builtin_path();
    return exe_dir_from_argv(argv0) / kBundledBiosRel;
}

bool validate_bios_for_launch(const fs::path &p) {
    uint32_t crc = 0;
    uint64_t size = 0;
    if (bios_is_builtin(p)) return activate_kernel();
    if (const PsxBiosBackend *b = bios_backend_for_file(p, &crc, &size)) return psx_bios_activate(b) != 0;
    const char *label = psx_bios_module_known_id(crc, size > 0xFFFFFFFFu ? 0 : (uint32_t)size);
    if (label && module_supported(s_bios_exe_dir)) {
        if (!psx_bios_module_is_cached(p.c_str(), s_bios_exe_dir.c_str()))
            launcher_information("Preparing your BIOS",
                                 std::string(label) +
                                     " is not part of this build, so it will be compiled from your own image now. This "
                                     "happens once and can take a minute; the game starts when it finishes.");
        char err[256] = "";
        const PsxBiosBackend *b = psx_bios_module_acquire(p.c_str(), s_bios_exe_dir.c_str(), 1, err, sizeof err);
        if (b) return psx_bios_activate(b) != 0;
        launcher_warning("BIOS Not Prepared", std::string("Could not build a backend for this BIOS: ") + err +
                                                  "\n\nSee the log beside the executable. Clear the BIOS field to "
                                                  "play on the bundled OpenBIOS.");
        return false;
    }
    if (size == PSX_BIOS_RETAIL_SIZE) {
        char err[256] = "";
        if (const PsxBiosBackend *b = psx_bios_interp_open(p.c_str(), err, sizeof err)) return psx_bios_activate(b) != 0;
    }
    // Only the sizes a BIOS can have were read whole; any other file's CRC is worked out here.
    if (size != PSX_BIOS_RETAIL_SIZE) crc = file_crc32(p);
    std::string text;
    if (PSXZorvekV4::disc_file_looks_like_image(p))
        text = p.string() + " looks like a disc image: use --disc " + p.string() + "\n\n";
    char line[512];
    std::snprintf(line, sizeof line,
                  "That BIOS (%llu bytes, CRC32 %08X) is not an image this build was compiled from.\n\nThis build "
                  "accepts: %s\n\nThe compiled-in code would execute against mismatched data and crash.",
                  (unsigned long long)size, crc, bios_accepted_images().c_str());
    launcher_warning("BIOS Mismatch", text + line);
    return false;
}

namespace {

fs::path pick_bios_first_run(const char *argv0) {
    const std::string accepted = bios_accepted_images();
    const std::string &game = s_picker_game_name;
    launcher_information(game + " \u2014 PlayStation BIOS needed",
                         game + " requires a PlayStation BIOS.\n\nStep 1 of 2 \u2014 PlayStation BIOS\n\nIn the next "
                                "window, select your PlayStation BIOS dump. This build requires the exact image it was "
                                "compiled from: " +
                             accepted + ". Usually named " + psx_expected_bios_label() +
                             " and exactly 512 KB. Dump from your own console or otherwise legally obtain it.\n\n(This "
                             "is NOT the game disc \u2014 that is asked for next.)");
    const std::string title = game + " \u2014 Step 1 of 2: select PlayStation BIOS (" + accepted + ")";
    const std::vector<HostFileFilter> filters = {{"PlayStation BIOS (*.bin)", "*.bin;*.BIN"}};
    for (;;) {
        fs::path file;
        if (!pick_runtime_file(title, filters, file, "--bios")) return {};
        if (validate_bios_for_launch(file)) {
            write_cached_path(argv0, "bios.cfg", file);
            return file;
        }
    }
}

// The BIOS that ships with the build: OpenBIOS when its translated code is linked, else the
// built-in kernel. instead_of says why the BIOS the player chose is not the one (empty: none was
// chosen).
fs::path activate_bundled(const char *argv0, const PsxBiosBackend *builtin, const std::string &instead_of) {
    if (!openbios_present(builtin)) {
        if (!activate_kernel()) return {};
        if (instead_of.empty()) std::printf("psxzorvek: BIOS: the built-in kernel (no retail BIOS chosen)\n");
        else std::fprintf(stderr, "psxzorvek: WARNING: %s; booting the built-in kernel instead\n", instead_of.c_str());
        return bios_builtin_path();
    }
    const fs::path file = resolve_bios_path(kBundledBiosRel, argv0);
    if (builtin && !file.empty() && path_present(file) && bios_backend_for_file(file, nullptr, nullptr) == builtin &&
        psx_bios_activate(builtin)) {
        if (!instead_of.empty())
            std::fprintf(stderr, "psxzorvek: WARNING: %s; booting the bundled OpenBIOS instead\n", instead_of.c_str());
        return file;
    }
    const char *id = builtin && builtin->image->image_id ? builtin->image->image_id : "OpenBIOS";
    launcher_warning("Bundled BIOS Missing", std::string("This build ships its own BIOS (") + id +
                                                 "), but the bundled image is missing or does not match.\n\nExpected "
                                                 "next to the executable:\n" +
                                                 kBundledBiosRel + "\n\nReinstall or rebuild.");
    return {};
}

}  // namespace

fs::path resolve_bios_for_runtime(const char *arg, const char *argv0, bool explicit_arg) {
    s_bios_exe_dir = exe_dir_from_argv(argv0).string();
    const PsxBiosBackend *builtin = psx_bios_bundled();
    // OpenBIOS where it is linked, else the built-in kernel, unless the title asks for retail.
    const bool bundled = s_openbios_allowed;
    if (psx_bios_registry_seeded_count() == 0) {
        launcher_warning("Setup host \u2014 finish Generate & rebuild",
                         "This executable is the first-run setup host (no game/BIOS code linked).\n\nUse Generate & "
                         "rebuild in the launcher. After that succeeds, open this same shortcut again \u2014 it starts "
                         "the game from build-release/ (where bios/, mods/, and settings live).\n\nOr run "
                         "build-release/<game>.exe directly.");
        return {};
    }
    // A retail BIOS is always selectable here: any retail image can run (module or interpreter).
    fs::path candidate;
    if (explicit_arg && arg && *arg) {
        candidate = resolve_bios_path(arg, argv0);
    } else {
        const fs::path cached = read_cached_path(argv0, "bios.cfg");
        if (!cached.empty() && path_present(cached)) candidate = cached;
    }
    if (!candidate.empty() && (path_present(candidate) || bios_is_builtin(candidate))) {
        if (validate_bios_for_launch(candidate)) return candidate;
        return bundled ? activate_bundled(argv0, builtin, "the BIOS " + candidate.string() + " was refused")
                       : fs::path();
    }
    const std::string missing = explicit_arg && arg && *arg ? "the BIOS file " + candidate.string() + " does not exist" : "";
    return bundled ? activate_bundled(argv0, builtin, missing) : pick_bios_first_run(argv0);
}

extern "C" {

int ae_bios_verify(const char *path, ZorvekLauncherCBiosVerify *v) {
    if (!v) return 0;
    std::memset(v, 0, sizeof *v);
    const char *label = psx_expected_bios_label();
    const PsxBiosBackend *builtin = psx_bios_bundled();
    if (!path || !*path) {
        if (!s_openbios_allowed) {
            std::snprintf(v->message, sizeof v->message, "PlayStation BIOS required (%s).", label);
        } else if (openbios_present(builtin)) {
            v->usable = 1;
            copy_text(v->message, sizeof v->message, "Using bundled OpenBIOS.");
        } else if (psx_bios_registry_seeded_count() > 0) {
            v->usable = 1;
            copy_text(v->message, sizeof v->message, "Using the built-in kernel.");
        } else {
            v->usable = 1;
            std::snprintf(v->message, sizeof v->message,
                          "OpenBIOS will be emitted on Generate & rebuild (optional: pick %s). Play uses build-release/ "
                          "after rebuild.",
                          label);
        }
        return 1;
    }
    // A retail image is always examined: every one can run here (module or interpreter).
    const std::string exe_dir = launcher_exe_dir();
    try {
        fs::path file = resolve_bios_path(path, g_launcher_bridge.argv0);
        if (file.empty()) file = path;
        uint64_t size = 0;
        int fd = open_regular(file, &size);
        if (fd < 0) {
            copy_text(v->message, sizeof v->message, "BIOS file not found.");
            return 1;
        }
        if (size != PSX_BIOS_RETAIL_SIZE) {
            close(fd);
            std::snprintf(v->message, sizeof v->message, "BIOS must be exactly %lld bytes (got %lld). Use %s.",
                          (long long)PSX_BIOS_RETAIL_SIZE, (long long)size, label);
            return 1;
        }
        std::vector<uint8_t> bytes(PSX_BIOS_RETAIL_SIZE);
        const bool ok = read_all(fd, bytes.data(), bytes.size());
        close(fd);
        if (!ok) {
            copy_text(v->message, sizeof v->message, "Failed to read BIOS file.");
            return 1;
        }
        const uint32_t crc = crc32_compute(bytes.data(), bytes.size());
        if (crc == kScph1001Crc) {
            std::snprintf(v->message, sizeof v->message, "%s (CRC OK).", label);
        } else {
            v->crc_mismatch = 1;
            std::snprintf(v->message, sizeof v->message, "CRC32 %08X (this build expects %s, CRC32 %08X).", crc,
                          "SCPH-1001", kScph1001Crc);
        }
        if (psx_bios_registry_seeded_count() == 0 || bios_backend_for_file(file, nullptr, nullptr)) {
            v->usable = 1;
            return 1;
        }
        // A known model is ready unless its module must still be built; any other retail image
        // runs interpreted with the CRC warning above.
        const char *model = psx_bios_module_known_id(crc, PSX_BIOS_RETAIL_SIZE);
        if (model) v->crc_mismatch = 0;
        if (model && module_supported(exe_dir) && !psx_bios_module_is_cached(file.c_str(), exe_dir.c_str())) {
            v->needs_prepare = 1;
            std::snprintf(v->message, sizeof v->message,
                          "%s (CRC OK). Prepare it once for this build (about a minute); then it is ready every "
                          "launch.",
                          model);
            return 1;
        }
        v->usable = 1;
        if (model) std::snprintf(v->message, sizeof v->message, "%s (CRC OK, ready).", model);
    } catch (const std::exception &e) {
        std::snprintf(v->message, sizeof v->message, "BIOS check failed: %s", e.what());
    } catch (...) {
        copy_text(v->message, sizeof v->message, "BIOS check failed.");
    }
    return 1;
}

struct BiosPrepareProgress {
    void (*fn)(void *user, float fraction, const char *text);
    void *user;
};

void ae_bios_prepare_progress(void *ctx, float fraction, const char *text) {
    const BiosPrepareProgress *p = static_cast<const BiosPrepareProgress *>(ctx);
    if (p && p->fn) p->fn(p->user, fraction, text);
}

int ae_bios_prepare(const char *path, char *err, size_t err_size,
                    void (*progress)(void *user, float fraction, const char *text), void *user) {
    if (err && err_size) err[0] = '\0';
    if (!path || !*path) return psx_fail(err, err_size, "No BIOS selected.");
    const std::string exe_dir = launcher_exe_dir();
    fs::path file = resolve_bios_path(path, g_launcher_bridge.argv0);
    if (file.empty()) file = path;
    BiosPrepareProgress ctx = {progress, user};
    psx_bios_module_set_progress(ae_bios_prepare_progress, &ctx);
    char reason[256] = "";
    const PsxBiosBackend *b = psx_bios_module_acquire(file.c_str(), exe_dir.c_str(), 1, reason, sizeof reason);
    psx_bios_module_set_progress(nullptr, nullptr);
    if (!b) return psx_fail(err, err_size, "%s", reason);
    if (progress) progress(user, 1.0f, "BIOS ready.");
    return 1;
}

}  // extern "C"
