// Inside the mod runtime: the launcher's provider table is filled from two files, the reads
// (mod_launcher_provider.cpp) and the changes (mod_launcher_changes.cpp); texts are copied into
// records by one rule (psx_utf8_copy). Main thread.
#pragma once
#include "psx_utf8.h"
#include "zorvek_launcher_mod_provider.h"

namespace PSXZorvekV4 {

// The changing slots: 7..12, 18, 19, 24, 26 and 27.
int provider_install(void *, const char *archive);
int provider_remove(void *, const char *package, const char *version);
int provider_enable(void *, const char *package, int enabled);
int provider_select(void *, const char *package, const char *version);
int provider_set_option(void *, const char *package, const char *option, const char *value);
int provider_commit(void *, const char *disc);
int provider_feature_enable(void *, const char *package, const char *feature, int enabled);
int provider_feature_set_option(void *, const char *package, const char *feature, const char *option,
                                const char *value);
int provider_commit_netplay(void *, const char *disc);
int provider_feature_resource_get(void *, const char *package, const char *feature, int index,
                                  ZorvekLauncherCModResource *out);
int provider_feature_resource_set_path(void *, const char *package, const char *feature, const char *resource,
                                       const char *path);

}  // namespace PSXZorvekV4
