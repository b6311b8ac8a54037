// Which kept manifests a scan may take without asking their files: each manifest is watched
// from before it is read, and each folder a scan lists is watched too and asked again by its
// path at every scan, so that a manifest changed in place, replaced, removed, or reached
// through a folder moved or replaced is read again; anything else is asked by a stat as before.
// Main thread.
#include <cstring>

#include "overlay_cache.h"
#include "overlay_cache_internal.h"
#include "overlay_posix.h"

namespace {

constexpr int kFolderCap = 32;

struct WatchedFolder {
    char path[OVERLAY_PATH_MAX];
    int watch;             // -1: not watched
    uint32_t generation;   // moves whenever the path names another folder or the folder moved
    uint32_t listed;       // the rebuild whose scan listed it
};

WatchedFolder s_folders[kFolderCap];
int s_folder_count = 0;
uint32_t s_rebuild = 1;

void changed(int watch, void *) {
    for (int i = 0; i < s_folder_count; i++)
        if (s_folders[i].watch == watch) s_folders[i].generation++;
    for (int i = 0; i < overlay_cache_count(); i++) {
        OverlayCacheEntry &e = *overlay_cache_entry(i);
        if (e.manifest_watch == watch) e.manifest_trusted = 0;
    }
}

const WatchedFolder *listed_folder(int folder) {
    if (folder < 0 || folder >= s_folder_count) return nullptr;
    const WatchedFolder &f = s_folders[folder];
    return f.watch >= 0 && f.listed == s_rebuild ? &f : nullptr;
}

}  // namespace

int overlay_manifest_folder_seen(const char *dir) {
    int i = 0;
    while (i < s_folder_count && std::strcmp(s_folders[i].path, dir) != 0) i++;
    if (i == s_folder_count) {
        if (s_folder_count == kFolderCap || std::strlen(dir) >= OVERLAY_PATH_MAX) return -1;
        WatchedFolder &f = s_folders[s_folder_count++];
        std::strcpy(f.path, dir);
        f.watch = -1;
    }
    WatchedFolder &f = s_folders[i];
    const int watch = psx_overlay_posix_watch_folder(dir);
    if (watch != f.watch || watch < 0) f.generation++;
    f.watch = watch;
    f.listed = s_rebuild;
    return i;
}

void overlay_manifest_watch_drain(void) {
    if (psx_overlay_posix_watch_drain(changed, nullptr)) return;
    for (int i = 0; i < s_folder_count; i++) s_folders[i].generation++;
    for (int i = 0; i < overlay_cache_count(); i++) overlay_cache_entry(i)->manifest_trusted = 0;
}

void overlay_manifest_watch_arm(OverlayCacheEntry *e, const char *manifest_path) {
    const WatchedFolder *f = listed_folder(e->folder);
    e->manifest_watch = f ? psx_overlay_posix_watch_file(manifest_path) : -1;
    e->folder_generation = f ? f->generation : 0;
    e->manifest_trusted = f && e->manifest_watch >= 0;
}

int overlay_manifest_watch_trusted(const OverlayCacheEntry *e) {
    const WatchedFolder *f = listed_folder(e->folder);
    return e->manifest_trusted && f && f->generation == e->folder_generation;
}

void overlay_manifest_watch_rebuilt(void) { s_rebuild++; }

void overlay_manifest_watch_reset(void) {
    psx_overlay_posix_watch_reset();
    s_folder_count = 0;
    s_rebuild++;
}
