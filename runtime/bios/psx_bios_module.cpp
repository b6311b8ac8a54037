/*
 * Finds a native back end for a known BIOS image: one already registered, a cached shared library,
 * or one freshly built. psx_bios_module_acquire leads through these steps, and load_module checks
 * and registers each library. A cached library must first match the digest in the sidecar file
 * beside it. The registry keeps pointers into loaded libraries, so these stay open after success.
 * The probe logger is copied when a callback table is filled, so it must be set before a module is
 * loaded.
 */
#include "psx_bios_module.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "crc32.h"
#include "dirty_ram.h"
#include "fntrace.h"
#include "fntrace_record.h"
#include "overlay_module_services.h"
#include "psx_atomic_file.h"
#include "psx_bios_module_internal.h"
#include "psx_core_hooks.h"
#include "psx_dirty_dispatch.h"
#include "psx_dispatch.h"
#include "psx_exception.h"
#include "psx_hex.h"
#include "psx_machine.h"
#include "psx_memory.h"
#include "psx_mod_points.h"
#include "psx_native_guard.h"
#include "psx_segment_miss.h"
#include "psx_sha256.h"
#include "psx_trace_facts.h"
#include "psx_traps.h"

// Separately built modules rely on this layout, so a change in the table's size stops the build
// here.
static_assert(sizeof(PsxBiosModuleCallbacks) == PSX_BIOS_MODULE_CALLBACKS_SIZE);

namespace {

constexpr size_t kNoteMax = 512;
constexpr size_t kCachePathMax = 1400;
// For a longer module path no folders are created.
constexpr size_t kFolderPathMax = 1199;
constexpr uint64_t kBiosFileMax = 8u << 20;
constexpr size_t kHashBlock = 1u << 20;

// Holds the latest note, cut to 511 characters; empty until the first one.
char s_last_msg[kNoteMax];
PsxBiosModuleProgressFn s_progress_fn = nullptr;
void *s_progress_ctx = nullptr;

// stat follows symbolic links, so a link to a regular file counts as one.
bool is_regular_file(const char *path) {
    struct stat st;
    return path && *path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// A BIOS file as far as acquisition needs it.
struct BiosFileId {
    // Readable with known still null means the file is fine but no listed model. The CRC stays 0
    // when the size already ruled it out.
    bool readable = false;
    const PsxKnownBiosImage *known = nullptr;
    uint32_t crc = 0;
};

// Sizes the file first: only a 524288-byte image can be a known one, so nothing else is read.
BiosFileId identify(const char *bios_path) {
    BiosFileId id;
    // Non-blocking open: a FIFO or device at the path must not stall; fstat refuses it.
    int fd = bios_path ? open(bios_path, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    FILE *f = fd >= 0 ? fdopen(fd, "rb") : nullptr;
    if (!f) {
        if (fd >= 0) close(fd);
        return id;
    }
    struct stat st;
    // An empty file or one above 8 MiB counts as unreadable. Other wrong sizes are readable but
    // unknown, which gives acquisition a different error text.
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 1 || (uint64_t)st.st_size > kBiosFileMax) {
        fclose(f);
        return id;
    }
    if ((uint64_t)st.st_size != PSX_BIOS_RETAIL_SIZE) {
        fclose(f);
        id.readable = true;
        return id;
    }
    std::vector<uint8_t> bytes(PSX_BIOS_RETAIL_SIZE);
    id.readable = fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    fclose(f);
    if (!id.readable) return id;
    id.crc = crc32_compute(bytes.data(), bytes.size());
    id.known = psx_bios_known_image(id.crc, PSX_BIOS_RETAIL_SIZE);
    return id;
}

// Lower-case SHA-256 text of a file; empty when it cannot be read.
std::string file_sha256(const char *path) {
    FILE *f = fopen(path, "rb");
    if (!f) return "";
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    std::vector<uint8_t> block(kHashBlock);
    size_t n;
    while ((n = fread(block.data(), 1, block.size(), f)) > 0) psx_sha256_update(&ctx, block.data(), n);
    // fread returns 0 both at the end and on an error; without this test a partial read would
    // yield a digest that looks valid.
    bool ok = !ferror(f);
    fclose(f);
    if (!ok) return "";
    uint8_t digest[32];
    psx_sha256_final(&ctx, digest);
    return psx_hex_string(digest, sizeof digest);
}

std::string sidecar_path(const char *module_path) { return std::string(module_path) + ".sha256"; }

// The sidecar's digest; empty when missing or malformed.
std::string read_sidecar(const char *module_path) {
    FILE *f = fopen(sidecar_path(module_path).c_str(), "rb");
    if (!f) return "";
    // Larger than the 65 expected bytes, so an overlong sidecar shows as a wrong count. The
    // characters are not checked for hex; a bad digest simply fails the later comparison.
    char text[80];
    size_t n = fread(text, 1, sizeof text, f);
    fclose(f);
    if (n != 65 || text[64] != '\n') return "";
    return std::string(text, 64);
}

// Hashes the module as it lies on disk. Zero means failure to the caller.
int write_sidecar(const char *module_path, char *err, size_t err_size) {
    std::string digest = file_sha256(module_path);
    if (digest.empty()) return psx_fail(err, err_size, "cannot hash %s", module_path);
    return psx_atomic_write_file(sidecar_path(module_path), digest + "\n", err, err_size);
}

// A file that is already absent is no error here.
void remove_cached(const char *module_path) {
    unlink(module_path);
    unlink(sidecar_path(module_path).c_str());
}

// Creates every folder above the file; errors are left to the builder's write.
void make_parent_folders(const char *path) {
    size_t len = std::strlen(path);
    if (len > kFolderPathMax) return;
    std::string p(path);
    // Starts at 1 to skip a leading slash: "/a/b/c.so" creates "/a" and then "/a/b". A folder that
    // exists makes mkdir fail, which is ignored.
    for (size_t i = 1; i < len; i++) {
        if (p[i] != '/') continue;
        mkdir(p.substr(0, i).c_str(), 0755);
    }
}

// Unloads a refused module and reports why.
const PsxBiosBackend *refuse(void *lib, char *err, size_t err_size, const char *fmt, ...) PSX_PRINTF(4, 5);
// The text is formatted before dlclose, because an argument may point into the library about to
// go.
const PsxBiosBackend *refuse(void *lib, char *err, size_t err_size, const char *fmt, ...) {
    if (err && err_size) {
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(err, err_size, fmt, ap);
        va_end(ap);
    }
    dlclose(lib);
    return nullptr;
}

// Loads, checks and registers; on failure the library is unloaded again.
const PsxBiosBackend *load_module(const char *module_path, char *err, size_t err_size) {
    if (!is_regular_file(module_path)) {
        psx_fail(err, err_size, "module file missing");
        return nullptr;
    }
    // A name without a folder would send dlopen to the library search path, away from the
    // file just checked.
    std::string at = std::strchr(module_path, '/') ? std::string(module_path) : "./" + std::string(module_path);
    // RTLD_NOW makes an unresolved function fail here instead of at its first call. RTLD_LOCAL
    // keeps the export names, which modules share, out of the lookup for libraries loaded later.
    void *lib = dlopen(at.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char *why = dlerror();
        psx_fail(err, err_size, "dlopen failed (%s)", why ? why : "?");
        return nullptr;
    }
    auto abi = reinterpret_cast<PsxBiosModuleAbiFn>(dlsym(lib, "psx_bios_module_abi"));
    auto hash = reinterpret_cast<PsxBiosModuleCodegenHashFn>(dlsym(lib, "psx_bios_module_codegen_hash"));
    auto init = reinterpret_cast<PsxBiosModuleInitFn>(dlsym(lib, "psx_bios_module_init"));
    auto get = reinterpret_cast<PsxBiosModuleBackendFn>(dlsym(lib, "psx_bios_module_backend"));
    // All four exports must be present before any of them is called.
    if (!abi || !hash || !init || !get) return refuse(lib, err, err_size, "not a BIOS module (exports missing)");
    uint32_t module_abi = abi();
    // ABI tag and codegen hash are compared before init, so a module built for another host never
    // receives the callback tables.
    if (module_abi != PSX_BIOS_MODULE_ABI) return refuse(lib, err, err_size, "ABI tag %08x != host %08x", module_abi, (unsigned)PSX_BIOS_MODULE_ABI);
    uint32_t module_hash = hash();
    if (module_hash != PSX_BIOS_MODULE_CODEGEN_HASH)
        return refuse(lib, err, err_size, "codegen hash %08x != host %08x", module_hash,
                      (unsigned)PSX_BIOS_MODULE_CODEGEN_HASH);
    // Lives only for this call, so a module has to copy the table during init instead of keeping
    // its address.
    PsxBiosModuleCallbacks host;
    psx_bios_module_fill_callbacks(&host);
    if (!init(overlay_loader_callbacks(), &host)) return refuse(lib, err, err_size, "module init refused the callback tables");
    const PsxBiosBackend *b = get();
    if (!b || !b->image || !b->dispatch || !b->dispatch_call)
        return refuse(lib, err, err_size, "module descriptor incomplete");
    // Pointer and image were checked above, so only a full registry can fail here. From here on
    // the library has to stay open.
    if (!psx_bios_register(b)) return refuse(lib, err, err_size, "backend registry full");
    psx_bios_module_note("loaded %s (%s, CRC %08X)", module_path, b->image->image_id ? b->image->image_id : "?",
                         b->image->crc32);
    return b;
}

}  // namespace

// Keeps the note for psx_bios_module_last_message and prints it; the flush shows it at once even
// when the output is buffered.
void psx_bios_module_note(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(s_last_msg, sizeof s_last_msg, fmt, ap);
    va_end(ap);
    printf("psx_bios_module: %s\n", s_last_msg);
    fflush(stdout);
}

void psx_bios_module_progress(float fraction, const char *text) {
    if (s_progress_fn) s_progress_fn(s_progress_ctx, fraction, text);
}

extern "C" {

void psx_bios_module_set_progress(PsxBiosModuleProgressFn fn, void *ctx) {
    s_progress_fn = fn;
    s_progress_ctx = fn ? ctx : nullptr;
}

const char *psx_bios_module_last_message(void) { return s_last_msg; }

// Says whether modules could be built here. The probe's findings are dropped; acquisition probes
// again.
int psx_bios_module_supported(const char *base) {
    PsxBiosToolchain tc;
    return psx_bios_bundled() && base && *base && psx_bios_toolchain_probe(base, &tc);
}

// Gives the display label, not the id used in paths: CRC 37157331 at 524288 bytes yields
// "SCPH-1001".
const char *psx_bios_module_known_id(uint32_t crc, uint32_t size) {
    const PsxKnownBiosImage *k = psx_bios_known_image(crc, size);
    return k ? k->label : nullptr;
}

// Architecture, ABI, codegen hash and flavour are part of the folder, so a host that differs in
// one of them looks elsewhere and never meets the older module. The file name joins id and CRC, as
// in SCPH1001_37157331.so.
int psx_bios_module_cache_path(const char *base, const char *id, uint32_t crc, char *buf, size_t size) {
    if (!base || !*base || !id || !*id || !buf || size == 0) return 0;
    int n = snprintf(buf, size, "%s/cache/bios/%s/bm%u_%08x_f%u/%s_%08X.so", base, overlay_loader_arch_abi(),
                     (unsigned)PSX_BIOS_MODULE_ABI, (unsigned)PSX_BIOS_MODULE_CODEGEN_HASH,
                     (unsigned)PSX_BIOS_MODULE_FLAVOUR, id, crc);
    // snprintf returns the length it needed, so a result equal to size already means a cut path.
    return n > 0 && (size_t)n < size;
}

}  // extern "C"

namespace {
// The modules' own dispatch does what the core's dispatcher does: the trace of entered BIOS
// functions and the mod runtime's guest-function replacements go through the core's hooks.
void trace_dispatched(uint32_t key) {
    // The hook is read on each call, so one installed after the module was loaded still takes
    // effect.
    if (g_psx_hooks.trace.dispatched) g_psx_hooks.trace.dispatched(key);
}
int mod_guest_function(CPUState *cpu, uint32_t address) { return psx_mod_dispatch_guest_function(cpu, address); }

// Stands in when no logger is set, so modules get a callable pointer rather than null.
void probe_log_nowhere(const char *, ...) {}
void (*s_probe_log)(const char *, ...) = probe_log_nowhere;
}  // namespace

extern "C" {

void psx_bios_module_set_probe_log(void (*log)(const char *fmt, ...)) { s_probe_log = log ? log : probe_log_nowhere; }

void psx_bios_module_fill_callbacks(PsxBiosModuleCallbacks *t) {
    // Clearing first leaves any field not assigned below as null instead of stack garbage.
    std::memset(t, 0, sizeof *t);
    t->struct_size = PSX_BIOS_MODULE_CALLBACKS_SIZE;
    t->psx_arith_overflow = psx_arith_overflow;
    t->psx_break = psx_break;
    t->psx_unaligned_access = psx_unaligned_access;
    t->psx_rfe_escape_check = psx_rfe_escape_check;
    t->dirty_ram_dispatch = dirty_ram_dispatch;
    t->dirty_ram_is_dirty = dirty_ram_is_dirty;
    t->dirty_ram_text_native_ok = dirty_ram_text_native_ok;
    t->psx_kernel_bless_dispatchable = psx_kernel_bless_dispatchable;
    t->psx_game_address_in_text = psx_game_address_in_text;
    t->fntrace_is_game_started = fntrace_is_game_started;
    t->fntrace_record = fntrace_record;
    t->debug_server_trace_dispatch = trace_dispatched;
    t->debug_server_log_probe = s_probe_log;
    t->psx_segment_miss_record_kind = psx_segment_miss_record_kind;
    // This and the other g_ fields hand out addresses of host variables, so modules share the live
    // values rather than copies.
    t->g_psx_bios_hle_hook = &g_psx_bios_hle_hook;
    t->g_psx_dispatch_depth = &g_psx_dispatch_depth;
    t->g_dispatch_static_hits = &g_dispatch_counts.static_hits;
    t->g_debug_current_func_addr = &g_debug_current_func_addr;
    t->g_psx_bail_flattened = &g_dispatch_counts.bail_flattened;
    t->g_psx_ram_mask = &g_psx_ram_mask;
    t->s_frame_count = psx_frame_count_address();
    t->g_psx_mod_guest_functions = &g_psx_mod_guest_functions;
    t->psx_mod_dispatch_guest_function = mod_guest_function;
}

// Tests only that a file exists at the cache path. Its digest is not compared, so acquisition may
// still reject it.
int psx_bios_module_is_cached(const char *bios_path, const char *base) {
    BiosFileId id = identify(bios_path);
    char path[kCachePathMax];
    if (!id.known || !psx_bios_module_cache_path(base, id.known->id, id.crc, path, sizeof path)) return 0;
    return is_regular_file(path);
}

// Loads the given path without a sidecar check; only the checks inside load_module apply.
const PsxBiosBackend *psx_bios_module_load(const char *module_path, char *err, size_t err_size) {
    return load_module(module_path, err, err_size);
}

const PsxBiosBackend *psx_bios_module_acquire(const char *bios_path, const char *base, int build_allowed, char *err,
                                              size_t err_size) {
    auto fail = [&](const char *msg) -> const PsxBiosBackend * {
        psx_fail(err, err_size, "%s", msg);
        return nullptr;
    };
    // This call also seeds the registry, which the loop below reads directly.
    if (!psx_bios_bundled()) return fail("no bundled backend (setup host)");
    BiosFileId id = identify(bios_path);
    if (!id.readable) return fail("cannot read the BIOS file");
    if (!id.known) return fail("no shipped profile matches this image (size/CRC)");
    // An image whose back end is already listed is answered from there, so a repeated call loads
    // nothing twice.
    for (uint32_t i = 0; i < psx_bios_registry_count; i++) {
        const PsxBiosImage *img = psx_bios_registry[i]->image;
        if (img->crc32 == id.crc && img->size == PSX_BIOS_RETAIL_SIZE) return psx_bios_registry[i];
    }
    char path[kCachePathMax];
    if (!psx_bios_module_cache_path(base, id.known->id, id.crc, path, sizeof path)) return fail("cache path too long");

    if (is_regular_file(path)) {
        char load_err[256] = "";
        const PsxBiosBackend *b = nullptr;
        // The digest is compared before dlopen because opening a library already runs its
        // initialisers. A missing sidecar counts as a mismatch.
        std::string recorded = read_sidecar(path);
        if (recorded.empty() || recorded != file_sha256(path))
            psx_fail(load_err, sizeof load_err, "module does not match the record of its build");
        else
            b = load_module(path, load_err, sizeof load_err);
        if (b) return b;
        // Rejection is not final: the files are removed and the build below gets its turn. When
        // building is not allowed, the caller sees "not built yet".
        psx_bios_module_note("cached module %s rejected: %s (rebuilding)", path, load_err);
        remove_cached(path);
    }
    if (!build_allowed) return fail("not built yet");
    PsxBiosToolchain tc;
    if (!base || !*base || !psx_bios_toolchain_probe(base, &tc))
        return fail("no overlay toolchain beside the executable (or no compiler)");
    make_parent_folders(path);
    // With the old record gone, a build that breaks off leaves a module without a sidecar, which
    // the next call refuses.
    unlink(sidecar_path(path).c_str());
    if (!psx_bios_module_run_builder(tc, bios_path, id.known->id, path, err, err_size)) return nullptr;
    if (!is_regular_file(path)) return fail("builder reported success but wrote no module");
    // A buffer of its own, since err cannot be both the target and an argument of the longer
    // message.
    char why[256];
    // The record is written before loading, so a module that cannot be recorded is not used in
    // this run either.
    if (!write_sidecar(path, why, sizeof why)) {
        psx_fail(err, err_size, "freshly built module rejected: %s", why);
        return nullptr;
    }
    const PsxBiosBackend *b = load_module(path, why, sizeof why);
    if (!b) psx_fail(err, err_size, "freshly built module rejected: %s", why);
    return b;
}

}  // extern "C"
