// The ABI sweep of a tier or segment folder: each module is loaded once and asked for its ABI
// tag, so that modules of another build leave the index before anything tries to run them. A
// folder whose modules all answered is marked, and later scans skip it without loading any.
// No file is ever deleted.
#include <cstdio>
#include <string>
#include <vector>

#include "overlay_cache.h"
#include "overlay_cache_internal.h"
#include "overlay_loader_state.h"
#include "overlay_posix.h"

namespace {

typedef int (*AbiFn)(void);

int collect(const char *name, uint64_t, void *ctx) {
    if (psx_overlay_cache_name_parse(name, nullptr, nullptr)) static_cast<std::vector<std::string> *>(ctx)->push_back(name);
    return 1;
}

bool answers_abi(const char *path) {
    char why[OVERLAY_LAST_MSG_SIZE];
    void *lib = psx_overlay_posix_library_open(path, overlay_loader_canonical_root(), overlay_cache_vet_module, nullptr,
                                               nullptr, 0, why, sizeof why);
    if (!lib) {
        overlay_loader_note("%s", why);
        return false;
    }
    const auto abi = reinterpret_cast<AbiFn>(psx_overlay_posix_library_symbol(lib, "overlay_abi"));
    const bool ok = abi && abi() == (int)OVERLAY_MODULE_ABI;
    psx_overlay_posix_library_close(lib);
    return ok;
}

}  // namespace

void abi_preflight_sweep(const char *dir) {
    char marker[OVERLAY_PATH_MAX + 32];
    std::snprintf(marker, sizeof marker, "%s/.abi_%08x.ok", dir, (unsigned)OVERLAY_MODULE_ABI);
    if (psx_overlay_posix_exists(marker)) return;
    std::vector<std::string> names;
    const OverlayPosixListing listing{collect, nullptr, nullptr, &names};
    if (!psx_overlay_posix_scan_cache_dir(dir, &listing)) return;
    int rejected = 0, kept = 0;
    for (const std::string &name : names) {
        const std::string path = std::string(dir) + "/" + name;
        if (answers_abi(path.c_str())) {
            kept++;
            continue;
        }
        rejected++;
        overlay_cache_remove(overlay_cache_find(path.c_str()));
    }
    if (rejected) overlay_loader_note("abi preflight: rejected %d stale DLL(s), kept %d in %s", rejected, kept, dir);
    else psx_overlay_posix_create_marker(marker);
}
