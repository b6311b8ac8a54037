// Modules published while the game runs: mapped on the compile side's publish thread, after
// their canonical path was found below the cache root and their manifest accepted; registered
// one per frame on the main thread. A path leaving the root (through a link or otherwise) or a
// name of another shape is refused before anything is opened.
#include <cstdio>
#include <cstring>

#include "host_span.h"
#include "overlay_cache.h"
#include "overlay_loader.h"
#include "overlay_loader_state.h"
#include "overlay_modules.h"
#include "overlay_posix.h"

namespace {

// The canonical form of path when it lies below the cache root and has a module's name.
bool publishable(const char *path, const char *root, char *canonical, size_t size) {
    if (!overlay_path_canonicalize(path, canonical, size)) {
        overlay_loader_note("publication rejected: %s does not canonicalize", path);
        return false;
    }
    if (!cache_path_has_root(canonical, root)) {
        overlay_loader_note("publication rejected: %s lies outside the cache root %s", canonical, root);
        return false;
    }
    if (!psx_overlay_cache_name_parse(overlay_cache_file_name(canonical), nullptr, nullptr)) {
        overlay_loader_note("publication rejected: %s is not a module name", canonical);
        return false;
    }
    return true;
}

const char *root_or_note() {
    const char *root = overlay_loader_canonical_root();
    if (!root) overlay_loader_note("publication rejected: cache root %s does not canonicalize", overlay_loader_cache_dir());
    return root;
}

}  // namespace

extern "C" {

// Kept for the autocompile's publish thread.
OverlayPreparedModule *overlay_loader_prepare_published(const char *path) {
    if (!overlay_loader_is_active() || !path || !*path) return nullptr;
    const char *root = root_or_note();
    char canonical[OVERLAY_PATH_MAX];
    if (!root || !publishable(path, root, canonical, sizeof canonical)) return nullptr;
    auto *prepared = new OverlayPreparedModule{};
    char why[OVERLAY_LAST_MSG_SIZE];
    prepared->handle = psx_overlay_posix_library_open(canonical, root, overlay_cache_vet_module, nullptr, prepared->path,
                                                      sizeof prepared->path, why, sizeof why);
    if (!prepared->handle) {
        overlay_loader_note("%s", why);
        delete prepared;
        return nullptr;
    }
    return prepared;
}

// Kept for the autocompile's commit, one module per frame.
int overlay_loader_commit_published(OverlayPreparedModule *prepared) {
    if (!prepared) return 0;
    const uint64_t span = host_span_begin();
    void *handle = prepared->handle;
    int result = 0;
    const char *root = nullptr;
    char canonical[OVERLAY_PATH_MAX];
    if (!overlay_loader_loads_held() && overlay_loader_is_active() && prepared->path[0] && (root = root_or_note()) &&
        overlay_path_canonicalize(prepared->path, canonical, sizeof canonical) && cache_path_has_root(canonical, root) &&
        psx_overlay_cache_name_parse(overlay_cache_file_name(canonical), nullptr, nullptr) &&
        !overlay_path_is_loaded(canonical)) {
        const uint64_t load_span = host_span_begin();
        result = load_one_dll_impl(canonical, handle);
        host_span_end(HOST_SPAN_DLL_REGISTER, load_span, result);
    } else {
        psx_overlay_posix_library_close(handle);
    }
    delete prepared;
    host_span_end(HOST_SPAN_PUBLISH_COMMIT, span, result);
    return result;
}

// Kept for the autocompile's publish thread.
void overlay_loader_discard_prepared(OverlayPreparedModule *prepared) {
    if (!prepared) return;
    psx_overlay_posix_library_close(prepared->handle);
    delete prepared;
}

}  // extern "C"
