// The check a module from the cache passes before it is mapped (its constructors would run at
// once): its manifest exists, is accepted, and names the segment of the folder it lies in.
#include <cstdio>

#include "overlay_cache.h"
#include "overlay_manifest.h"

int overlay_cache_vet_module(const char *canonical, void *, char *why, size_t why_size) {
    char manifest_path[OVERLAY_PATH_MAX + 8];
    OverlayManifest m;
    const bool parsed = overlay_manifest_path(canonical, manifest_path, sizeof manifest_path) &&
                        overlay_manifest_parse(manifest_path, &m);
    const uint32_t segment = m.segment, folder_segment = cache_seg_from_path(canonical);
    overlay_manifest_release(&m);
    if (!parsed) {
        std::snprintf(why, why_size, "no/empty manifest %s \xE2\x80\x94 DLL left to interpreter", manifest_path);
        return 0;
    }
    if (segment != folder_segment) {
        std::snprintf(why, why_size, "manifest %s names segment 0x%08X, not its directory's 0x%08X -- DLL left to interpreter",
                      manifest_path, segment, folder_segment);
        return 0;
    }
    return 1;
}
