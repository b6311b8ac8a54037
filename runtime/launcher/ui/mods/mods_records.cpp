// The records the mods pages read from the provider, each cut at the last byte of every text
// field (a provider's text may fill its field without a terminator), and the pure rules of the
// pages: the search, the author line, the selections and the integer grid.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "launcher_bios.h"
#include "launcher_mods.h"

namespace {

// Takes the array by reference so that N is its real size; a plain pointer would not compile. Text
// that fills all of a 64-byte field loses its last character, while shorter text is unchanged.
template <size_t N> void cut(char (&text)[N]) { text[N - 1] = 0; }

void terminate(ZorvekLauncherCModAuthorLink *links, int count) {
    for (int i = 0; i < count; ++i) {
        cut(links[i].label);
        cut(links[i].url);
    }
}

void terminate(ZorvekLauncherCModPackage *r) {
    cut(r->id), cut(r->version), cut(r->name), cut(r->author), cut(r->description), cut(r->license);
    cut(r->source_name), cut(r->source_url), cut(r->image_mismatch_reason);
    // All eight slots are terminated whatever count the provider gave. The count is then held to
    // 0..8, so 12 becomes 8 and -1 becomes 0, and loops over the links stay within the slots.
    terminate(r->author_links, 8);
    r->author_link_count = std::clamp(r->author_link_count, 0, 8);
}

void terminate(ZorvekLauncherCModFeature *r) {
    cut(r->id), cut(r->package_id), cut(r->package_version), cut(r->package_name), cut(r->name), cut(r->author);
    cut(r->description), cut(r->source_name), cut(r->source_url), cut(r->group), cut(r->conflict);
    terminate(r->author_links, 8);
    r->author_link_count = std::clamp(r->author_link_count, 0, 8);
}

// Only text is repaired; minimum, maximum and step pass through as given, and the integer
// functions below have to cope with a reversed range or a step of zero.
void terminate(ZorvekLauncherCModOption *r) {
    cut(r->id), cut(r->name), cut(r->description), cut(r->group), cut(r->value), cut(r->default_value);
}

void terminate(ZorvekLauncherCModChoice *r) { cut(r->value), cut(r->label); }
void terminate(ZorvekLauncherCModVersion *r) { cut(r->version); }

void terminate(ZorvekLauncherCModResource *r) {
    cut(r->id), cut(r->name), cut(r->description), cut(r->path), cut(r->status), cut(r->file_patterns);
    cut(r->file_description), cut(r->format);
}

void terminate(ZorvekLauncherCModDiagnostic *r) {
    cut(r->code), cut(r->message), cut(r->other_package), cut(r->other_feature);
}

// The provider call is written as the argument ok, so it has finished filling out before this body
// runs. The record's type picks the matching terminate overload. On failure the record is not
// terminated, so callers must not read it.
template <typename R> bool fetched(int ok, R *out) {
    if (!ok) return false;
    terminate(out);
    return true;
}

// Changes only A to Z, independent of the locale; bytes of UTF-8 letters outside ASCII stay as
// they are, so those still match by exact case.
char lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

}  // namespace

// Clears the record first, so fields the provider leaves unset read as zero or empty, also when
// the callback is missing. out must not be null.
bool lui_mod_package_get(const ZorvekLauncherCModProvider *p, int index, ZorvekLauncherCModPackage *out) {
    *out = {};
    return p && p->package_get && fetched(p->package_get(p->user, index, out), out);
}

bool lui_mod_feature_get(const ZorvekLauncherCModProvider *p, int index, ZorvekLauncherCModFeature *out) {
    *out = {};
    return p && p->feature_get && fetched(p->feature_get(p->user, index, out), out);
}

// A feature selects the feature callback and its own package_id, and the package argument is then
// ignored; without one, the package callback is used. There is no fallback from the first to the
// second.
bool lui_mod_option_get(const ZorvekLauncherCModProvider *p, const ZorvekLauncherCModFeature *feature,
                        const char *package, int index, ZorvekLauncherCModOption *out) {
    *out = {};
    if (!p) return false;
    if (feature)
        return p->feature_option_get &&
               fetched(p->feature_option_get(p->user, feature->package_id, feature->id, index, out), out);
    return p->option_get && fetched(p->option_get(p->user, package, index, out), out);
}

// Follows the same feature-or-package rule as lui_mod_option_get. A missing callback gives false
// at index 0, which the combo sees as an empty list.
bool lui_mod_choice_get(const ZorvekLauncherCModProvider *p, const ZorvekLauncherCModFeature *feature,
                        const char *package, const char *option, int index, ZorvekLauncherCModChoice *out) {
    *out = {};
    if (!p) return false;
    if (feature)
        return p->feature_choice_get &&
               fetched(p->feature_choice_get(p->user, feature->package_id, feature->id, option, index, out), out);
    return p->choice_get && fetched(p->choice_get(p->user, package, option, index, out), out);
}

bool lui_mod_version_get(const ZorvekLauncherCModProvider *p, const char *package, int index,
                         ZorvekLauncherCModVersion *out) {
    *out = {};
    return p && p->version_get && fetched(p->version_get(p->user, package, index, out), out);
}

bool lui_mod_resource_get(const ZorvekLauncherCModProvider *p, const char *package, const char *feature, int index,
                          ZorvekLauncherCModResource *out) {
    *out = {};
    return p && p->feature_resource_get && fetched(p->feature_resource_get(p->user, package, feature, index, out), out);
}

bool lui_mod_diagnostic_get(const ZorvekLauncherCModProvider *p, const char *package, const char *feature, int index,
                            ZorvekLauncherCModDiagnostic *out) {
    *out = {};
    return p && p->diagnostic_get && fetched(p->diagnostic_get(p->user, package, feature, index, out), out);
}

bool lui_mod_load_error_get(const ZorvekLauncherCModProvider *p, int index, ZorvekLauncherCModDiagnostic *out) {
    *out = {};
    return p && p->load_error_get && fetched(p->load_error_get(p->user, index, out), out);
}

// All five callbacks are required; a provider with only some of them is shown in the package
// style. feature_choice_get is not among them, so its getter tests it separately.
bool lui_mod_feature_style(const ZorvekLauncherCModProvider *p) {
    return p && p->feature_count && p->feature_get && p->feature_option_get && p->feature_enable &&
           p->feature_set_option;
}

// Returns either the provider's own pointer or a literal, so the caller must not free it.
const char *lui_mod_package_extension(const ZorvekLauncherCModProvider *p) {
    return p && p->package_extension && p->package_extension[0] ? p->package_extension : ".vavuve";
}

// A null or empty search matches everything. Both sides are lowercased in copies, so "SCREEN" is
// found in "Widescreen".
bool lui_mod_text_contains(const std::string &haystack, const char *search) {
    if (!search || !search[0]) return true;
    std::string h = haystack, s = search;
    std::transform(h.begin(), h.end(), h.begin(), lower);
    std::transform(s.begin(), s.end(), s.begin(), lower);
    return h.find(s) != std::string::npos;
}

// Joins the fields with spaces, so a search can run from the end of one field into the next.
// Version and license are not searched.
bool mod_text_matches(const char *search, const ZorvekLauncherCModPackage &r) {
    if (!search || !search[0]) return true;
    return lui_mod_text_contains(std::string(r.name) + " " + r.id + " " + r.author + " " + r.description, search);
}

// Cuts the line at the linked labels, always taking the leftmost one next. "Foo and Bar" with a
// link for Bar gives "Foo and " with an empty url, then "Bar" with its url; joined, the pieces
// give the whole text again.
std::vector<LuiAuthorPiece> lui_author_pieces(const char *author, const ZorvekLauncherCModAuthorLink *links,
                                              int count) {
    std::vector<LuiAuthorPiece> out;
    const std::string text = author ? author : "";
    size_t pos = 0;
    while (pos < text.size()) {
        size_t best = std::string::npos;
        int which = -1;
        for (int i = 0; links && i < count; ++i) {
            // An empty label would be found at pos with length zero, and the outer loop would
            // never advance.
            if (!links[i].label[0] || !links[i].url[0]) continue;
            const size_t at = text.find(links[i].label, pos);
            // npos is the largest size_t, so a label that is not found cannot win. The strict
            // comparison keeps the earlier link on a tie: with "Foo" listed before "Foo Bar" and
            // both found at 0, "Foo" is linked.
            if (at < best) best = at, which = i;
        }
        if (which < 0) {
            out.push_back({text.substr(pos), ""});
            break;
        }
        if (best > pos) out.push_back({text.substr(pos, best - pos), ""});
        out.push_back({links[which].label, links[which].url});
        pos = best + std::strlen(links[which].label);
    }
    return out;
}

// Keeps a selection that is still listed and otherwise takes the first listed index. With nothing
// listed it returns the old value, so the result need not be a valid index.
int lui_mod_package_selection(const std::vector<int> &listed, int selected) {
    if (listed.empty() || std::find(listed.begin(), listed.end(), selected) != listed.end()) return selected;
    return listed.front();
}

// Orders by group, name, package id and feature id, comparing bytes, so capitals sort before small
// letters. Two equal items give false both ways, as std::sort requires.
bool mod_feature_less(const ModFeatureListItem &a, const ModFeatureListItem &b) {
    const ZorvekLauncherCModFeature &x = a.feature, &y = b.feature;
    if (int c = std::strcmp(x.group, y.group)) return c < 0;
    if (int c = std::strcmp(x.name, y.name)) return c < 0;
    if (int c = std::strcmp(x.package_id, y.package_id)) return c < 0;
    return std::strcmp(x.id, y.id) < 0;
}

// The whole text must be a decimal number: "12" gives 12, while "12px", an empty text or a number
// too large for the type gives the minimum.
int64_t lui_mod_integer_value(const char *text, int64_t minimum) {
    if (!text || !text[0]) return minimum;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise reject a good number.
    errno = 0;
    char *end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (errno == ERANGE || end == text || *end) return minimum;
    return (int64_t)v;
}

int64_t lui_mod_integer_commit(int64_t value, int64_t minimum, int64_t maximum, int64_t step) {
    if (maximum < minimum) return minimum;
    const int64_t v = std::clamp(value, minimum, maximum);
    const uint64_t grid = step > 0 ? (uint64_t)step : 1u;
    // Signed subtraction could overflow when the range spans much of int64_t.
    const uint64_t offset = (uint64_t)v - (uint64_t)minimum;  // v >= minimum: exact in unsigned
    // Negative values work as well, by unsigned wraparound: with minimum -10 and step 4, -3 has
    // offset 7 and remainder 3, giving -6. The remainder never exceeds the offset, so the result
    // is not below minimum.
    return (int64_t)((uint64_t)v - offset % grid);
}

// A reversed range has no valid value, so it locks the option just as the flag does. Equal bounds,
// such as 0 and 0, do not lock it.
bool lui_mod_option_locked(const ZorvekLauncherCModOption &o) {
    return o.locked != 0 || o.minimum > o.maximum;
}

// Called after each change handed to the provider; does nothing unless the host offers a BIOS
// choice and has at least one of the two verify callbacks.
void lui_mod_bios_recheck(LauncherModel *m) {
    if (m->host.bios_choice_offered && (m->host.bios_verify || m->host.bios_verify_ex))
        launcher_model_refresh_bios_status(m);
}
