// The canonical text of a plan and its SHA-256.
#include "mod_plan_text.h"

#include <charconv>
#include <initializer_list>

#include "psx_hex.h"
#include "psx_sha256.h"

namespace PSXZorvekV4 {
namespace {

// One text of the plan: a backslash and the control bytes escaped, every other byte as it is.
void put(std::string &out, std::string_view text) {
    static const char digits[] = "0123456789abcdef";
    for (const char c : text) {
        // Where char is signed, a byte from 0x80 up would be negative, pass the test for control
        // bytes and be escaped; as unsigned it is copied unchanged, which keeps UTF-8 text
        // readable.
        const unsigned char b = (unsigned char)c;
        if (b == '\\') {
            out += "\\\\";
        } else if (b < 0x20 || b == 0x7f) {
            // A line feed, 0x0a, becomes the four characters \x0a: the high half 0 picks '0', the
            // low half 10 picks 'a'.
            out += "\\x";
            out += digits[b >> 4];
            out += digits[b & 15];
        } else {
            out += c;
        }
    }
}

// Texts joined by ':', each escaped.
void put_joined(std::string &out, std::initializer_list<std::string_view> texts) {
    // Empty before the first text, so no colon leads. An empty text still keeps its place: "a", ""
    // and "b" give "a::b".
    const char *separator = "";
    for (const std::string_view text : texts) {
        out += separator;
        put(out, text);
        separator = ":";
    }
}

void put_hex(std::string &out, uint64_t value) {
    // Sixteen digits hold any 64-bit value in base 16, so the conversion cannot run out of room.
    // No terminator is written, hence the append up to end; zero gives "0".
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
    out.append(digits, end);
}

// The state the text gives a feature: the package's stored entry decides, as for the plan.
bool feature_state(const ModFeature &feature, const ModSelection *entry) {
    if (!entry) return feature.default_enabled;
    if (feature.legacy) return entry->enabled;
    const auto chosen = entry->features.find(feature.id);
    // An entry may exist only to carry option values. Unless it was set explicitly its enabled
    // flag is ignored and the feature's default counts.
    if (chosen != entry->features.end() && chosen->second.explicitly_set) return chosen->second.enabled;
    return feature.default_enabled;
}

// The stored text of an option, whether or not its feature was set explicitly, else the default.
const std::string &option_text(const ModFeature &feature, const ModOption &option, const ModSelection *entry) {
    // Stays null when nothing is stored for the feature, which leads to the default. The reference
    // returned points into the entry or the option, so both must outlive its use.
    const std::map<std::string, std::string> *values = nullptr;
    if (entry && feature.legacy) {
        values = &entry->values;
    } else if (entry) {
        const auto chosen = entry->features.find(feature.id);
        if (chosen != entry->features.end()) values = &chosen->second.values;
    }
    if (values) {
        const auto stored = values->find(option.id);
        if (stored != values->end()) return stored->second;
    }
    return option.default_value;
}

// A package whose features are all host-only gets no lines here, not even its id and version.
void put_package(std::string &out, const ModPackage &package, const ModSelection *entry) {
    bool any = false;
    for (const ModFeature &f : package.features) any = any || !f.host_only;
    if (!any) return;
    put(out, package.id);
    out += '@';
    put(out, package.version);
    out += '\n';
    for (const ModFeature &f : package.features) {
        if (f.host_only) continue;
        out += "feature:";
        put(out, f.id);
        out += feature_state(f, entry) ? "=enabled\n" : "=disabled\n";
        for (const ModOption &o : package.options) {
            if (o.feature != f.id) continue;
            out += "feature:";
            put_joined(out, {f.id, o.id});
            out += '=';
            put(out, option_text(f, o, entry));
            out += '\n';
        }
    }
}

// Ends the line, so it has to be the last thing written for an entry.
void put_owner(std::string &out, const std::string &package, const std::string &feature) {
    out += ':';
    put_joined(out, {package, feature});
    out += '\n';
}

// The presence of fields picks the form. A plain write of 03 04 over 01 02 at 0x100 in main_exe
// reads main_exe@100:0102>0304 and then the owner. A sparse one lists its pieces, such as
// owned=0=05,4=06, with a comma after the last piece too.
void put_write(std::string &out, const ModResolution::Write &w) {
    if (!w.fields.empty()) out += "sparse_";
    out += plan_target_name(w.target);
    out += '@';
    put_hex(out, w.address);
    if (w.fields.empty()) {
        out += ':' + hex_bytes(w.expected) + '>' + hex_bytes(w.replace);
    } else {
        out += ":guard=" + hex_bytes(w.expected) + ":owned=";
        for (const ModResolution::Write::Field &f : w.fields) {
            put_hex(out, f.offset);
            out += '=' + hex_bytes(f.bytes) + ',';
        }
    }
    put_owner(out, w.package, w.feature);
}

}  // namespace

const char *plan_target_name(ModPatchTarget target) {
    switch (target) {
    case ModPatchTarget::main_exe: return "main_exe";
    case ModPatchTarget::disc_raw: return "disc_raw";
    case ModPatchTarget::disc_user: return "disc_user";
    }
    // Reached only by a value outside the three enumerators.
    return "unknown";
}

std::string hex_bytes(const std::vector<uint8_t> &bytes) { return psx_hex_string(bytes.data(), bytes.size()); }

std::string fingerprint_text(std::string_view text) {
    uint8_t digest[32];
    psx_sha256_compute(text.data(), text.size(), digest);
    return psx_hex_string(digest, sizeof digest);
}

// Lists are written in the order given and nothing is sorted, so the same contributions in another
// order give another fingerprint. Any change to the format changes the fingerprints, and they no
// longer match those made before.
std::string canonical_resolution(const std::vector<std::shared_ptr<const ModPackage>> &packages,
                                 const std::map<std::string, ModSelection> &selections,
                                 const std::vector<ModResolution::Write> &writes,
                                 const std::vector<ModResolution::Overlay> &overlays,
                                 const std::vector<ModResolution::DerivedDisc> &derived_discs,
                                 const std::vector<ModResolution::Plugin> &plugins,
                                 const std::vector<ModResolution::Resource> &resources,
                                 const std::string &source_disc) {
    std::string out = "source_disc=";
    put(out, source_disc);
    out += '\n';
    for (const auto &package : packages) {
        const auto entry = selections.find(package->id);
        put_package(out, *package, entry == selections.end() ? nullptr : &entry->second);
    }
    for (const ModResolution::Write &w : writes) put_write(out, w);
    for (const ModResolution::Overlay &o : overlays) {
        // Any target other than disc_raw is written as disc_user.
        out += o.target == ModPatchTarget::disc_raw ? "disc_raw_overlay@" : "disc_user_overlay@";
        put_hex(out, o.offset);
        out += ':';
        put_joined(out, {o.sha256, o.expected_sha256});
        put_owner(out, o.package, o.feature);
    }
    for (const ModResolution::DerivedDisc &d : derived_discs) {
        out += "derived_disc:";
        // The string made by to_string lives until the end of this statement, long enough for the
        // views in the list; a list kept for later would dangle.
        put_joined(out, {d.kind, d.patch_sha256, std::to_string(d.output_size), d.output_sha256, d.package});
        out += '\n';
    }
    for (const ModResolution::Plugin &p : plugins) {
        // Plans that differ only in such a plug-in therefore share one text and one fingerprint.
        if (p.netplay_host_only) continue;
        out += "plugin:";
        put(out, p.id);
        put_owner(out, p.package, p.feature);
    }
    for (const ModResolution::Resource &r : resources) {
        out += "resource:";
        put_joined(out, {r.package, r.feature, r.id});
        out += '=';
        // Loaded media are named by format, size and hash, so their path plays no part in the
        // text. The test must come first, as the size is read through r.bytes.
        if (r.bytes)
            put_joined(out, {r.format, std::to_string(r.bytes->size()), r.sha256});
        else
            put(out, r.path.string());
        out += '\n';
    }
    return out;
}

}  // namespace PSXZorvekV4
