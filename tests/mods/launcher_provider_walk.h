/* Walks of the launcher's mod provider written in C (launcher_provider_walk.c). */
#ifndef LAUNCHER_PROVIDER_WALK_H
#define LAUNCHER_PROVIDER_WALK_H
#include <stddef.h>

#include "zorvek_launcher_mod_provider.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One line per entry, into out (size bytes, always terminated). */
void lp_packages(const ZorvekLauncherCModProvider *p, char *out, size_t size);
void lp_features(const ZorvekLauncherCModProvider *p, char *out, size_t size);
void lp_versions(const ZorvekLauncherCModProvider *p, const char *package, char *out, size_t size);
void lp_options(const ZorvekLauncherCModProvider *p, const char *package, const char *feature, char *out,
                size_t size);
void lp_diagnostics(const ZorvekLauncherCModProvider *p, const char *package, const char *feature, char *out,
                    size_t size);
void lp_resources(const ZorvekLauncherCModProvider *p, const char *package, const char *feature, char *out,
                  size_t size);
/* The read callbacks that answered a bad argument with anything but 0, one per line. */
void lp_bad_reads(const ZorvekLauncherCModProvider *p, const char *package, const char *feature, const char *option,
                  char *out, size_t size);
/* Every count, record and choice of the catalogue fetched; the number of entries seen. */
long lp_walk_all(const ZorvekLauncherCModProvider *p);

#ifdef __cplusplus
}
#endif
#endif
