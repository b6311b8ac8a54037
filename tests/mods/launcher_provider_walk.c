/* The launcher's side of the mod provider, in C as a launcher sees it: walks of the catalogue
   through the table, each written as lines of text for the test to compare, and every callback
   asked with bad arguments. */
#include "launcher_provider_walk.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

static void add(char *out, size_t size, const char *format, ...) {
    size_t used = strlen(out);
    va_list args;
    if (used + 1 >= size) return;
    va_start(args, format);
    vsnprintf(out + used, size - used, format, args);
    va_end(args);
}

void lp_packages(const ZorvekLauncherCModProvider *p, char *out, size_t size) {
    int i, n = p->package_count(p->user);
    out[0] = 0;
    for (i = 0; i < n; i++) {
        ZorvekLauncherCModPackage r;
        if (!p->package_get(p->user, i, &r)) {
            add(out, size, "%d -\n", i);
            continue;
        }
        add(out, size, "%d %s@%s enabled=%d removable=%d options=%d links=%d\n", i, r.id, r.version, r.enabled,
            r.removable, r.option_count, r.author_link_count);
    }
}

void lp_features(const ZorvekLauncherCModProvider *p, char *out, size_t size) {
    int i, n = p->feature_count(p->user);
    out[0] = 0;
    for (i = 0; i < n; i++) {
        ZorvekLauncherCModFeature r;
        if (!p->feature_get(p->user, i, &r)) {
            add(out, size, "%d -\n", i);
            continue;
        }
        add(out, size, "%s/%s enabled=%d options=%d conflict=%d hidden=%d channel=%d quick=%d\n", r.package_id, r.id,
            r.enabled, r.option_count, r.has_conflict, r.hidden, r.channel, r.quick);
    }
}

void lp_versions(const ZorvekLauncherCModProvider *p, const char *package, char *out, size_t size) {
    int i, n = p->version_count(p->user, package);
    out[0] = 0;
    for (i = 0; i < n; i++) {
        ZorvekLauncherCModVersion r;
        if (p->version_get(p->user, package, i, &r))
            add(out, size, "%s selected=%d removable=%d\n", r.version, r.selected, r.removable);
    }
}

/* A null feature asks the package-level options. */
void lp_options(const ZorvekLauncherCModProvider *p, const char *package, const char *feature, char *out,
                size_t size) {
    int i, c;
    ZorvekLauncherCModOption r;
    ZorvekLauncherCModChoice choice;
    out[0] = 0;
    for (i = 0; feature ? p->feature_option_get(p->user, package, feature, i, &r) : p->option_get(p->user, package, i, &r);
         i++) {
        add(out, size, "%s=%s type=%d locked=%d [", r.id, r.value, r.type, r.locked);
        for (c = 0; feature ? p->feature_choice_get(p->user, package, feature, r.id, c, &choice)
                            : p->choice_get(p->user, package, r.id, c, &choice);
             c++)
            add(out, size, "%s%s", c ? " " : "", choice.label);
        add(out, size, "]\n");
    }
}

void lp_diagnostics(const ZorvekLauncherCModProvider *p, const char *package, const char *feature, char *out,
                    size_t size) {
    int i, n = p->diagnostic_count(p->user, package, feature);
    out[0] = 0;
    for (i = 0; i < n; i++) {
        ZorvekLauncherCModDiagnostic r;
        if (p->diagnostic_get(p->user, package, feature, i, &r))
            add(out, size, "%u %s other=%s/%s\n", r.severity, r.code, r.other_package, r.other_feature);
    }
}

void lp_resources(const ZorvekLauncherCModProvider *p, const char *package, const char *feature, char *out,
                  size_t size) {
    int i, n = p->feature_resource_count(p->user, package, feature);
    out[0] = 0;
    for (i = 0; i < n; i++) {
        ZorvekLauncherCModResource r;
        if (p->feature_resource_get(p->user, package, feature, i, &r))
            add(out, size, "%s format=%s required=%d present=%d status=%s\n", r.id, r.format, r.required, r.present,
                r.status);
    }
}

/* Each read callback with a null text, a null record, a negative index and an index past the
   end: the names of those that did not answer 0. */
void lp_bad_reads(const ZorvekLauncherCModProvider *p, const char *package, const char *feature, const char *option,
                  char *out, size_t size) {
    ZorvekLauncherCModPackage pkg;
    ZorvekLauncherCModFeature feat;
    ZorvekLauncherCModOption opt;
    ZorvekLauncherCModChoice choice;
    ZorvekLauncherCModVersion version;
    ZorvekLauncherCModDiagnostic diag;
    ZorvekLauncherCModResource res;
    void *u = p->user;
    out[0] = 0;
#define LP_EXPECT_ZERO(call)                     \
    if (call) add(out, size, "%s\n", #call);
    LP_EXPECT_ZERO(p->package_get(u, -1, &pkg))
    LP_EXPECT_ZERO(p->package_get(u, p->package_count(u), &pkg))
    LP_EXPECT_ZERO(p->package_get(u, 0, NULL))
    LP_EXPECT_ZERO(p->feature_get(u, -1, &feat))
    LP_EXPECT_ZERO(p->feature_get(u, p->feature_count(u), &feat))
    LP_EXPECT_ZERO(p->feature_get(u, 0, NULL))
    LP_EXPECT_ZERO(p->option_get(u, NULL, 0, &opt))
    LP_EXPECT_ZERO(p->option_get(u, package, -1, &opt))
    LP_EXPECT_ZERO(p->option_get(u, "no.such.package", 0, &opt))
    LP_EXPECT_ZERO(p->option_get(u, package, 0, NULL))
    LP_EXPECT_ZERO(p->choice_get(u, package, NULL, 0, &choice))
    LP_EXPECT_ZERO(p->choice_get(u, package, option, -1, &choice))
    LP_EXPECT_ZERO(p->choice_get(u, package, option, 1000, &choice))
    LP_EXPECT_ZERO(p->choice_get(u, package, "no_such_option", 0, &choice))
    LP_EXPECT_ZERO(p->feature_option_get(u, package, NULL, 0, &opt))
    LP_EXPECT_ZERO(p->feature_option_get(u, package, feature, -1, &opt))
    LP_EXPECT_ZERO(p->feature_option_get(u, package, "no_such_feature", 0, &opt))
    LP_EXPECT_ZERO(p->feature_choice_get(u, package, feature, option, -1, &choice))
    LP_EXPECT_ZERO(p->feature_choice_get(u, NULL, feature, option, 0, &choice))
    LP_EXPECT_ZERO(p->feature_choice_get(u, package, feature, option, 0, NULL))
    LP_EXPECT_ZERO(p->version_count(u, NULL))
    LP_EXPECT_ZERO(p->version_count(u, "no.such.package"))
    LP_EXPECT_ZERO(p->version_get(u, package, -1, &version))
    LP_EXPECT_ZERO(p->version_get(u, package, 1000, &version))
    LP_EXPECT_ZERO(p->version_get(u, package, 0, NULL))
    LP_EXPECT_ZERO(p->diagnostic_count(u, NULL, feature))
    LP_EXPECT_ZERO(p->diagnostic_get(u, package, feature, -1, &diag))
    LP_EXPECT_ZERO(p->diagnostic_get(u, package, feature, 1000, &diag))
    LP_EXPECT_ZERO(p->feature_resource_count(u, package, NULL))
    LP_EXPECT_ZERO(p->feature_resource_get(u, package, feature, -1, &res))
    LP_EXPECT_ZERO(p->feature_resource_get(u, package, feature, 1000, &res))
    LP_EXPECT_ZERO(p->feature_resource_get(u, package, feature, 0, NULL))
#undef LP_EXPECT_ZERO
}

long lp_walk_all(const ZorvekLauncherCModProvider *p) {
    long seen = 0;
    int i, j, c, n = p->package_count(p->user);
    ZorvekLauncherCModPackage pkg;
    ZorvekLauncherCModFeature feat;
    ZorvekLauncherCModOption opt;
    ZorvekLauncherCModChoice choice;
    for (i = 0; i < n; i++) {
        if (!p->package_get(p->user, i, &pkg)) continue;
        seen++;
        for (j = 0; p->option_get(p->user, pkg.id, j, &opt); j++)
            for (c = 0; c < opt.choice_count && p->choice_get(p->user, pkg.id, opt.id, c, &choice); c++) seen++;
        seen += p->version_count(p->user, pkg.id);
    }
    n = p->feature_count(p->user);
    for (i = 0; i < n; i++) {
        if (!p->feature_get(p->user, i, &feat)) continue;
        seen++;
        for (j = 0; p->feature_option_get(p->user, feat.package_id, feat.id, j, &opt); j++)
            for (c = 0; c < opt.choice_count &&
                        p->feature_choice_get(p->user, feat.package_id, feat.id, opt.id, c, &choice);
                 c++)
                seen++;
        seen += p->diagnostic_count(p->user, feat.package_id, feat.id);
        seen += p->feature_resource_count(p->user, feat.package_id, feat.id);
    }
    return seen;
}
