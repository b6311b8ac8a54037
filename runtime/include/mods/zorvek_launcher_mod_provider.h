// The launcher's mod catalogue: a flat table of 36 pointer-sized slots and the fixed-size records
// that cross it. Plain C: the mod runtime fills the table, the launcher (and C tests) read it.
// Every callback takes the table's user word first; int results are 1 for success or found, 0
// otherwise; texts are NUL-terminated UTF-8; a record is zero-filled before it is written.
#ifndef ZORVEK_LAUNCHER_MOD_PROVIDER_H
#define ZORVEK_LAUNCHER_MOD_PROVIDER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZorvekLauncherCModAuthorLink {
    char label[64];
    char url[256];
} ZorvekLauncherCModAuthorLink;

typedef struct ZorvekLauncherCModPackage {
    char id[96];
    char version[32];  // the selected version
    char name[128];
    char author[96];
    ZorvekLauncherCModAuthorLink author_links[8];
    int32_t author_link_count;  // 0..8
    char description[512];
    char license[64];
    char source_name[128];
    char source_url[256];
    char image_mismatch_reason[256];  // left empty by this system
    int32_t enabled;                  // a feature of the selected version is on
    int32_t option_count;             // options of every feature
    int32_t removable;                // installed, and no feature on (explicitly or implicitly)
    int32_t image_mismatch;           // left 0 by this system
} ZorvekLauncherCModPackage;

typedef struct ZorvekLauncherCModFeature {
    char id[96];
    char package_id[96];
    char package_version[32];
    char package_name[128];
    char name[128];
    char author[96];  // the feature's, else the package's
    ZorvekLauncherCModAuthorLink author_links[8];
    int32_t author_link_count;
    char description[512];
    char source_name[128];
    char source_url[256];
    char group[96];
    char conflict[256];  // the message of the first resolution diagnostic naming the feature
    int32_t enabled;
    int32_t option_count;
    int32_t has_conflict;
    int32_t camera_controls;  // left 0 by this system
    int32_t hidden;
    int32_t channel;  // 0 stable, 1 experimental, 2 developer
    int32_t quick;    // offered as a quick toggle
    int32_t forces_vsync_off;
} ZorvekLauncherCModFeature;

enum {
    ZORVEK_LAUNCHER_MOD_OPTION_BOOL = 0,
    ZORVEK_LAUNCHER_MOD_OPTION_CHOICE = 1,
    ZORVEK_LAUNCHER_MOD_OPTION_INTEGER = 2,
    ZORVEK_LAUNCHER_MOD_OPTION_TEXT = 3
};

typedef struct ZorvekLauncherCModOption {
    char id[96];
    char name[128];  // the option's label
    char description[512];
    char group[96];
    char value[128];  // the current value as text
    char default_value[128];
    int32_t type;  // ZORVEK_LAUNCHER_MOD_OPTION_*
    int64_t minimum;
    int64_t maximum;
    int64_t step;
    int32_t choice_count;
    int32_t locked;  // disabled by another option
} ZorvekLauncherCModOption;

typedef struct ZorvekLauncherCModChoice {
    char value[128];
    char label[128];
} ZorvekLauncherCModChoice;

typedef struct ZorvekLauncherCModVersion {
    char version[32];
    int32_t selected;
    int32_t removable;
} ZorvekLauncherCModVersion;

typedef struct ZorvekLauncherCModDiagnostic {
    uint32_t severity;  // 2: error
    char code[192];
    char message[512];
    char other_package[96];  // the other side of the diagnostic from the asked feature
    char other_feature[96];
} ZorvekLauncherCModDiagnostic;

typedef struct ZorvekLauncherCModResource {
    char id[96];
    char name[128];
    char description[512];
    char path[1024];  // the effective path
    char status[256];
    char file_patterns[128];
    char file_description[128];
    int32_t required;  // the manifest marks it required
    int32_t present;   // the path exists with the right kind, or the texture pack checked out
    char format[64];   // "file", "directory", "folder", "psx-disc", ...
    uint32_t import_content;  // left 0 by this system (no content import)
} ZorvekLauncherCModResource;

// Progress of a long provider call: fraction 0..1 (negative: unknown); 0 asks it to stop.
typedef int (*ZorvekLauncherModProgress)(void *job, float fraction, const char *label);

enum { ZORVEK_LAUNCHER_MOD_PROVIDER_SLOTS = 36 };

// Slot n is the n-th pointer-sized word. Slot 30 is not a callback: two 32-bit words.
typedef struct ZorvekLauncherCModProvider {
    void *user;                                                                             // 0
    int (*package_count)(void *user);                                                       // 1
    int (*package_get)(void *user, int index, ZorvekLauncherCModPackage *out);              // 2
    int (*option_get)(void *user, const char *package, int index, ZorvekLauncherCModOption *out);  // 3
    int (*choice_get)(void *user, const char *package, const char *option, int index,
                      ZorvekLauncherCModChoice *out);                                       // 4
    int (*version_count)(void *user, const char *package);                                  // 5
    int (*version_get)(void *user, const char *package, int index, ZorvekLauncherCModVersion *out);  // 6
    int (*install)(void *user, const char *archive);                                        // 7
    int (*remove)(void *user, const char *package, const char *version);                   // 8
    int (*enable)(void *user, const char *package, int enabled);                            // 9
    int (*select)(void *user, const char *package, const char *version);                   // 10
    int (*set_option)(void *user, const char *package, const char *option, const char *value);  // 11
    int (*commit)(void *user, const char *disc);                                            // 12
    const char *(*error)(void *user);                                                       // 13
    int (*feature_count)(void *user);                                                       // 14
    int (*feature_get)(void *user, int index, ZorvekLauncherCModFeature *out);              // 15
    int (*feature_option_get)(void *user, const char *package, const char *feature, int index,
                              ZorvekLauncherCModOption *out);                               // 16
    int (*feature_choice_get)(void *user, const char *package, const char *feature, const char *option,
                              int index, ZorvekLauncherCModChoice *out);                    // 17
    int (*feature_enable)(void *user, const char *package, const char *feature, int enabled);  // 18
    int (*feature_set_option)(void *user, const char *package, const char *feature, const char *option,
                              const char *value);                                           // 19
    int (*diagnostic_count)(void *user, const char *package, const char *feature);          // 20
    int (*diagnostic_get)(void *user, const char *package, const char *feature, int index,
                          ZorvekLauncherCModDiagnostic *out);                               // 21
    const char *package_extension;         // 22: null means ".vavuve"
    const char *package_file_description;  // 23: null means "Mod package"
    int (*commit_netplay)(void *user, const char *disc);                                    // 24
    int (*feature_resource_count)(void *user, const char *package, const char *feature);    // 25
    int (*feature_resource_get)(void *user, const char *package, const char *feature, int index,
                                ZorvekLauncherCModResource *out);                           // 26
    int (*feature_resource_set_path)(void *user, const char *package, const char *feature,
                                     const char *resource, const char *path);               // 27
    int (*load_error_count)(void *user);                                                    // 28
    int (*load_error_get)(void *user, int index, ZorvekLauncherCModDiagnostic *out);        // 29
    uint32_t hide_hidden_features;   // 30: 1 asks the launcher to conceal hidden features
    uint32_t prepare_in_background;  // 30, second half: 0 in this system
    int (*prepare_status)(void *user, const char *disc);  // 31: 0 needed, 1 ready, else failed
    void *(*prepare_token)(void *user);                                                     // 32
    int (*feature_set_quick)(void *user, const char *package, const char *feature, int visible);  // 33
    int (*commit_with_progress)(void *user, const char *disc, ZorvekLauncherModProgress report,
                                void *job);                                                 // 34
    int (*content_import)(void *user, const char *package, const char *feature, const char *resource,
                          const char *source, const char *game, ZorvekLauncherModProgress report, void *job,
                          char *error, size_t error_size);                                  // 35
} ZorvekLauncherCModProvider;

// The mod runtime's table (a process-wide static; slot 33 is stored on every call).
ZorvekLauncherCModProvider *mod_runtime_launcher_provider(void);

#ifdef __cplusplus
}  // extern "C"
#define ZORVEK_LAUNCHER_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define ZORVEK_LAUNCHER_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

#define ZORVEK_LAUNCHER_SLOT(field) (offsetof(ZorvekLauncherCModProvider, field) / sizeof(void *))
ZORVEK_LAUNCHER_STATIC_ASSERT(sizeof(void *) == 8, "the provider's slot 30 holds two 32-bit words");
ZORVEK_LAUNCHER_STATIC_ASSERT(sizeof(ZorvekLauncherCModAuthorLink) == 320, "author link record");
ZORVEK_LAUNCHER_STATIC_ASSERT(sizeof(ZorvekLauncherCModPackage) == 4148, "package record");
ZORVEK_LAUNCHER_STATIC_ASSERT(offsetof(ZorvekLauncherCModPackage, enabled) == 4132, "package record");
ZORVEK_LAUNCHER_STATIC_ASSERT(sizeof(ZorvekLauncherCModFeature) == 4420, "feature record");
ZORVEK_LAUNCHER_STATIC_ASSERT(offsetof(ZorvekLauncherCModFeature, enabled) == 4388, "feature record");
ZORVEK_LAUNCHER_STATIC_ASSERT(sizeof(ZorvekLauncherCModOption) == 1128, "option record");
ZORVEK_LAUNCHER_STATIC_ASSERT(offsetof(ZorvekLauncherCModOption, minimum) == 1096, "option record");
ZORVEK_LAUNCHER_STATIC_ASSERT(offsetof(ZorvekLauncherCModOption, locked) == 1124, "option record");
ZORVEK_LAUNCHER_STATIC_ASSERT(sizeof(ZorvekLauncherCModChoice) == 256, "choice record");
ZORVEK_LAUNCHER_STATIC_ASSERT(sizeof(ZorvekLauncherCModVersion) == 40, "version record");
ZORVEK_LAUNCHER_STATIC_ASSERT(sizeof(ZorvekLauncherCModDiagnostic) == 900, "diagnostic record");
ZORVEK_LAUNCHER_STATIC_ASSERT(sizeof(ZorvekLauncherCModResource) == 2348, "resource record");
ZORVEK_LAUNCHER_STATIC_ASSERT(offsetof(ZorvekLauncherCModResource, format) == 2280, "resource record");
ZORVEK_LAUNCHER_STATIC_ASSERT(sizeof(ZorvekLauncherCModProvider) == 36 * sizeof(void *), "36 slots");
ZORVEK_LAUNCHER_STATIC_ASSERT(ZORVEK_LAUNCHER_SLOT(error) == 13, "slot 13");
ZORVEK_LAUNCHER_STATIC_ASSERT(ZORVEK_LAUNCHER_SLOT(diagnostic_get) == 21, "slot 21");
ZORVEK_LAUNCHER_STATIC_ASSERT(ZORVEK_LAUNCHER_SLOT(commit_netplay) == 24, "slot 24");
ZORVEK_LAUNCHER_STATIC_ASSERT(ZORVEK_LAUNCHER_SLOT(feature_resource_set_path) == 27, "slot 27");
ZORVEK_LAUNCHER_STATIC_ASSERT(offsetof(ZorvekLauncherCModProvider, hide_hidden_features) == 30 * sizeof(void *),
                              "slot 30");
ZORVEK_LAUNCHER_STATIC_ASSERT(ZORVEK_LAUNCHER_SLOT(feature_set_quick) == 33, "slot 33");
ZORVEK_LAUNCHER_STATIC_ASSERT(ZORVEK_LAUNCHER_SLOT(content_import) == 35, "slot 35");
#undef ZORVEK_LAUNCHER_SLOT
#undef ZORVEK_LAUNCHER_STATIC_ASSERT

#endif
