// The mods pages: the installed packages with search, versions and author links; the features
// with their options, files and validation; the Quick Mods list; the prompts for a feature's
// files; and the themed screen's MOD OPTIONS page with its drop folder. Every change goes to the
// mod provider at once and takes effect at the next commit; every failure lands in mod_message.
// The pure pieces (matcher, sort, selection, author split, folder URLs, integer grid, fetches)
// need no ImGui frame; the drawing does. Launcher thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "launcher_model.h"
#include "launcher_pages.h"
#include "launcher_ui.h"
#include "sk_menu_home.h"
#include "sk_menu_kit.h"

// Records fetched from the provider: zeroed first, every text field cut at its last byte after.
bool lui_mod_package_get(const ZorvekLauncherCModProvider *p, int index, ZorvekLauncherCModPackage *out);
bool lui_mod_feature_get(const ZorvekLauncherCModProvider *p, int index, ZorvekLauncherCModFeature *out);
bool lui_mod_option_get(const ZorvekLauncherCModProvider *p, const ZorvekLauncherCModFeature *feature,
                        const char *package, int index, ZorvekLauncherCModOption *out);
bool lui_mod_choice_get(const ZorvekLauncherCModProvider *p, const ZorvekLauncherCModFeature *feature,
                        const char *package, const char *option, int index, ZorvekLauncherCModChoice *out);
bool lui_mod_version_get(const ZorvekLauncherCModProvider *p, const char *package, int index,
                         ZorvekLauncherCModVersion *out);
bool lui_mod_resource_get(const ZorvekLauncherCModProvider *p, const char *package, const char *feature, int index,
                          ZorvekLauncherCModResource *out);
bool lui_mod_diagnostic_get(const ZorvekLauncherCModProvider *p, const char *package, const char *feature, int index,
                            ZorvekLauncherCModDiagnostic *out);
bool lui_mod_load_error_get(const ZorvekLauncherCModProvider *p, int index, ZorvekLauncherCModDiagnostic *out);
// The provider has every slot the features page needs.
bool lui_mod_feature_style(const ZorvekLauncherCModProvider *p);
// Mods may change which BIOS is usable: the BIOS status again when the host checks BIOS files.
void lui_mod_bios_recheck(LauncherModel *m);
// The package extension (".vavuve" when the provider names none).
const char *lui_mod_package_extension(const ZorvekLauncherCModProvider *p);

// The search: true for an empty search, else the whole search, ASCII capitals lowered, as one
// substring of name, id, author and description joined by spaces.
bool mod_text_matches(const char *search, const ZorvekLauncherCModPackage &package);
// The same rule over any text.
bool lui_mod_text_contains(const std::string &haystack, const char *search);

// One piece of an author line: plain text (url empty) or a link labelled text.
struct LuiAuthorPiece {
    std::string text, url;
};
// The author text cut at the first occurrence of each link's label (links with a label and a url
// only; the earliest position wins, the earlier link on a tie).
std::vector<LuiAuthorPiece> lui_author_pieces(const char *author, const ZorvekLauncherCModAuthorLink *links, int count);
void draw_linkified_mod_author(const char *author, const ZorvekLauncherCModAuthorLink *links, int count,
                               const LauncherUiTheme &theme);
// A link to a manifest's address: a text link handed to the URL opener for http and https
// addresses only; any other address is plain text with the address as its tooltip.
void lui_mod_link(const char *label, const char *url, const LauncherUiTheme &theme);

// Folders as file: URLs for the desktop's file manager.
bool launcher_directory_url(const char *folder, std::string *url, std::string *error);
std::string launcher_directory_path_url(const std::string &path);

// The desktop's URL opener (SDL's); the test seam replaces it. 1 opened.
using LuiUrlOpener = int (*)(const char *url);
void lui_set_url_opener_for_tests(LuiUrlOpener opener);
int lui_open_url(const char *url);
// SDL's error text after a failed open ("" without one).
const char *lui_url_opener_error(void);

// The packages page's selection: the first listed index when the selected one is not listed (a
// package hidden only by the search stays selected); -1 listed none keeps it.
int lui_mod_package_selection(const std::vector<int> &listed, int selected);

// The features page's list.
struct ModFeatureListItem {
    int32_t index;
    ZorvekLauncherCModFeature feature;
};
bool mod_feature_less(const ModFeatureListItem &a, const ModFeatureListItem &b);
struct LuiFeatureList {
    std::vector<ModFeatureListItem> items;  // kept by the search, sorted
    int listed = 0, first_listed = -1;
};
// Builds the list and repairs *selected (the index into the provider's features).
void lui_mod_feature_list(const ZorvekLauncherCModProvider *p, int count, const char *search, int32_t *selected,
                          LuiFeatureList *out);

// The integer option's value: text parsed base 10 whole, else minimum.
int64_t lui_mod_integer_value(const char *text, int64_t minimum);
// A committed value: clamped to minimum..maximum, rounded down to the step's grid (step 1 when
// not positive).
int64_t lui_mod_integer_commit(int64_t value, int64_t minimum, int64_t maximum, int64_t step);
// Locked options and those whose minimum exceeds the maximum are drawn disabled.
bool lui_mod_option_locked(const ZorvekLauncherCModOption &option);

// The Quick Mods list (the pages themselves: launcher_pages.h).
void draw_quick_mods(LauncherModel *m);
// The features page's detail pane for the selected feature (listed: how many are listed).
void lui_draw_mod_feature_detail(LauncherModel *m, int listed, const LauncherUiTheme &theme);
// Switches one feature; a switch-on then asks for its missing required files.
void change_mod_feature(LauncherModel *m, const ZorvekLauncherCModFeature &feature, bool enable);
// Every listed enabled feature off, all or none.
void lui_mod_disable_all(LauncherModel *m);
// The install of a picked package archive (null: cancelled); success_text is the success line.
void lui_mod_install_picked(LauncherModel *m, const char *path, const char *success_text);
// The install buttons' picker.
void lui_mod_pick_install(LauncherModel *m, const char *success_text);

// Option widgets: one feature option row (committed at once); the integer and text fields write a
// committed value into out and answer true. A null feature draws a package option.
void draw_mod_feature_option(LauncherModel *m, const ZorvekLauncherCModFeature &feature,
                             const ZorvekLauncherCModOption &option);
void lui_draw_mod_package_option(LauncherModel *m, const char *package, const ZorvekLauncherCModOption &option);
bool draw_mod_integer_option(const ZorvekLauncherCModOption &option, char out[128]);
bool draw_mod_text_option(const ZorvekLauncherCModOption &option, char out[128]);

// The prompts for a feature's files.
using LuiResourceDone = std::function<void(const char *path, bool verified)>;
// The resource's patterns split at commas, empty pieces dropped, nothing trimmed.
std::vector<std::string> lui_resource_patterns(const char *patterns);
// Text with its control bytes removed (a dialog title from a manifest).
std::string lui_plain_title(const char *text);
void pick_mod_feature_resource(LauncherModel *m, const char *package, const char *feature,
                               const ZorvekLauncherCModResource &resource, LuiResourceDone done);
void prompt_missing_mod_resources(LauncherModel *m, const char *package, const char *feature, int start);

namespace sk_menu {
// MOD OPTIONS, view 4 of the themed screen.
void draw_mods_page(LauncherModel *m, const Gfx &g, const Input &in);
// The drop folder's packages as the page last scanned them, and the scans made in this process.
const std::vector<std::string> &mods_new_packages(void);
long mods_folder_scans(void);
// The folder's package files: at most 16 names, stopping at the first error, sorted byte-wise.
std::vector<std::string> mods_scan_folder(const std::string &folder, const char *extension);
}  // namespace sk_menu
