// The manifest's top-level table: the package's identity and description, its targets,
// dependencies and conflicts.
#include "mod_manifest_read.h"

namespace PSXZorvekV4 {
namespace {

// Fills the package record with its identity, texts, links, targets, dependencies and conflicts,
// and refuses the manifest at the first value that fails a check. read_package_table has to run
// before any step that calls require_format_version, because it stores the format version those
// gates compare. It also sets the package directory, from which overlay payload paths are built.
// read_targets and read_dependencies are independent of each other and append to lists in manifest
// order.
bool web_address(const std::string &url) { return url.starts_with("https://") || url.starts_with("http://"); }

// The installer and the removal of a version use the version as a folder name: it must stay one
// plain path component ("1.0.0-x/../../evil" is a valid semantic version).
bool plain_version_text(const std::string &version) {
    // Slashes, backslashes, colons and spaces all fail, while "1.0.0-rc.1+b2" passes. The shape is
    // not judged: an empty text or ".." would pass too, so the caller must keep the semantic
    // version test beside this one.
    for (char c : version) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' ||
                        c == '+' || c == '-';
        if (!ok) return false;
    }
    return true;
}

void read_author_links(const toml::value &doc, ModPackage &p) {
    for (const toml::value &entry : manifest_entries(doc, "author_link")) {
        ModAuthorLink link;
        link.name = required_string(entry, "name");
        link.url = required_string(entry, "url");
        bool repeated = false;
        // The comparison is exact, so "Docs" and "docs" count as two names. Links accepted so far
        // are the ones compared, which makes the second of two equal names the one refused.
        for (const ModAuthorLink &earlier : p.author_links) repeated = repeated || earlier.name == link.name;
        if (link.name.empty() || repeated) manifest_fail("empty or duplicate author link name");
        if (!web_address(link.url)) manifest_fail("author link URL must use http or https");
        p.author_links.push_back(link);
    }
}

}  // namespace

// Values are read first and most are tested afterwards, in a fixed order: a bad channel is
// reported before an unsupported format_version.
void read_package_table(ManifestRead &read) {
    const toml::value &doc = read.doc;
    ModPackage &p = read.package;
    const int64_t format_version = required_integer(doc, "format_version");
    // The range is tested on the 64-bit value before it is narrowed: 4294967297 cut to 32 bits
    // would become 1 and pass for a supported format.
    const bool supported = format_version >= 1 && format_version <= 11;
    // An unsupported number is held as 0 until the refusal further down, so the checks in between
    // can still report their own faults first.
    p.format_version = supported ? (uint32_t)format_version : 0;
    p.id = required_string(doc, "id");
    p.version = required_string(doc, "version");
    p.name = required_string(doc, "name");
    p.author = optional_string(doc, "author", "");
    // Links are checked while they are read, so a faulty link is reported ahead of a bad channel,
    // format version or id.
    read_author_links(doc, p);
    p.description = optional_string(doc, "description", "");
    p.license = optional_string(doc, "license", "");
    p.source_name = optional_string(doc, "source_name", "");
    p.source_url = optional_string(doc, "source_url", "");
    if (!p.source_url.empty()) {
        if (!web_address(p.source_url)) manifest_fail("source URL must use http or https");
        // The fallback name is given just when there is a URL to label; without one, source_name
        // stays as the manifest has it, possibly empty.
        if (p.source_name.empty()) p.source_name = "Project page";
    }
    p.resolver = optional_string(doc, "resolver", "declarative");
    p.save_compatibility = optional_string(doc, "save_compatibility", "shared");
    if (!mod_channel_from_name(optional_string(doc, "channel", "stable"), p.channel))
        manifest_fail("channel must be stable, experimental or developer");

    // Relative payload names are joined to this folder when the overlays are read, so it must be
    // set before that step.
    p.directory = read.manifest.parent_path();

    // From here on format_version lies between 1 and 11, as the gates need.
    if (!supported) manifest_fail("unsupported format_version");
    if (!valid_id(p.id)) manifest_fail("invalid package id");
    // Both halves are needed: the first demands a semantic version, the second limits its
    // characters to those a folder name may hold.
    if (!parse_semver(p.version).valid || !plain_version_text(p.version)) manifest_fail("invalid semantic version");
    if (p.name.empty()) manifest_fail("package name is empty");
    if (p.resolver != "declarative" && !p.resolver.starts_with("builtin:"))
        manifest_fail("resolver must be declarative or builtin:<id>");
    if (p.save_compatibility != "shared" && p.save_compatibility != "isolated")
        manifest_fail("save_compatibility must be shared or isolated");
    // The lenient reading treats a prepare key of another type as absent, so such a manifest skips
    // both checks below.
    p.prepare = lenient_string(doc, "prepare", "");
    if (!p.prepare.empty()) {
        require_format_version(read, ManifestGate::media_preparation);
        // An invalid id gives the same message as a format version that is too old for this key.
        if (!valid_id(p.prepare)) manifest_fail(manifest_gate_message(ManifestGate::media_preparation));
    }
}

void read_targets(ManifestRead &read) {
    for (const toml::value &entry : manifest_entries(read.doc, "target")) {
        ModTarget target;
        target.game_id = required_string(entry, "game_id");
        if (target.game_id.empty()) manifest_fail("target game_id is empty");
        target.exe_sha256 = optional_string(entry, "exe_sha256", "");
        // Both hashes stay empty when absent and their form is not tested here. read_overlays
        // later insists on a valid disc hash, but just for packages that have overlays.
        target.disc_sha256 = optional_string(entry, "disc_sha256", "");
        read.package.targets.push_back(target);
    }
    // Testing the finished list covers a missing target key and an empty array alike.
    if (read.package.targets.empty()) manifest_fail("package has no [[target]] entries");
}

void read_dependencies(ManifestRead &read) {
    ModPackage &p = read.package;
    for (const toml::value &entry : manifest_entries(read.doc, "dependency")) {
        ModRequirement dependency;
        dependency.id = required_string(entry, "id");
        if (!valid_id(dependency.id)) manifest_fail("invalid dependency id");
        dependency.version = optional_string(entry, "version", "*");  // judged by the resolution
        p.dependencies.push_back(dependency);
    }
    // The key is looked up first because toml::find throws when it is absent, and a package
    // without conflicts is valid. A present key must be an array of strings, otherwise the
    // library's own error ends the read.
    if (manifest_key(read.doc, "conflicts")) {
        for (const std::string &id : toml::find<std::vector<std::string>>(read.doc, "conflicts")) {
            if (!valid_id(id)) manifest_fail("invalid conflict id");
            p.conflicts.push_back(id);
        }
    }
}

}  // namespace PSXZorvekV4
