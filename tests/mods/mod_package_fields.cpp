#include "mod_package_fields.h"

#include <filesystem>
#include <vector>

#include "psx_hex.h"

using namespace PSXZorvekV4;

namespace {

class Fields {
public:
    std::map<std::string, std::string> out;

    void text(const std::string &name, const std::string &value) { out[name] = value; }
    void flag(const std::string &name, bool value) { out[name] = value ? "true" : "false"; }
    void number(const std::string &name, int64_t value) { out[name] = std::to_string(value); }
    void list(const std::string &name, const std::vector<std::string> &values) {
        std::string joined;
        for (const std::string &v : values) joined += (joined.empty() ? "" : ",") + v;
        out[name] = joined;
    }
    void conditions(const std::string &name, const ModConditions &c) {
        std::vector<std::string> pairs;
        for (const auto &[k, v] : c) pairs.push_back(k + "=" + v);
        list(name, pairs);
    }
    template <class T, class F>
    void each(const std::string &name, const std::vector<T> &items, F fields) {
        number(name + ".count", (int64_t)items.size());
        for (size_t i = 0; i < items.size(); i++) fields(name + "[" + std::to_string(i) + "].", items[i]);
    }
};

const char *patch_target_name(ModPatchTarget target) {
    if (target == ModPatchTarget::main_exe) return "main_exe";
    return target == ModPatchTarget::disc_raw ? "disc_raw" : target == ModPatchTarget::disc_user ? "disc_user" : "?";
}

const char *encoding_name(ModValueEncoding encoding) {
    static const char *const kNames[] = {"u8", "u16le", "u32le", "mips_lui_ori_u32"};
    return (uint32_t)encoding < 4 ? kNames[(uint32_t)encoding] : "?";
}

const char *predicate_op_name(ModIntegerPredicateOp op) {
    static const char *const kNames[] = {"eq", "ne", "lt", "le", "gt", "ge"};
    return (uint32_t)op < 6 ? kNames[(uint32_t)op] : "?";
}

std::string hex(const std::vector<uint8_t> &bytes) { return psx_hex_string(bytes.data(), bytes.size()); }

// A file of the package as the manifest names it: below the package folder, or "" when the
// record does not hold a path inside it.
std::string package_file(const ModPackage &p, const std::filesystem::path &file) {
    if (file.empty()) return "";
    const std::filesystem::path inside = file.lexically_relative(p.directory);
    return inside.empty() || *inside.begin() == ".." ? "outside:" + file.string() : inside.string();
}

const char *option_type_name(uint32_t type) {
    if (type == kModOptionBoolean) return "boolean";
    return type == kModOptionChoice ? "choice" : type == kModOptionInteger ? "integer" : "?";
}

}  // namespace

std::map<std::string, std::string> mod_package_fields(const ModPackage &p) {
    Fields f;
    f.number("format_version", p.format_version);
    f.text("id", p.id);
    f.text("version", p.version);
    f.text("name", p.name);
    f.text("author", p.author);
    f.text("description", p.description);
    f.text("license", p.license);
    f.text("source_name", p.source_name);
    f.text("source_url", p.source_url);
    f.text("resolver", p.resolver);
    f.text("prepare", p.prepare);
    f.text("save_compatibility", p.save_compatibility);
    f.text("channel", mod_channel_name(p.channel));
    f.each("author_links", p.author_links, [&](const std::string &at, const ModAuthorLink &l) {
        f.text(at + "name", l.name);
        f.text(at + "url", l.url);
    });
    f.each("targets", p.targets, [&](const std::string &at, const ModTarget &t) {
        f.text(at + "game_id", t.game_id);
        f.text(at + "exe_sha256", t.exe_sha256);
        f.text(at + "disc_sha256", t.disc_sha256);
    });
    f.each("dependencies", p.dependencies, [&](const std::string &at, const ModRequirement &d) {
        f.text(at + "id", d.id);
        f.text(at + "version", d.version);
    });
    f.list("conflicts", p.conflicts);
    f.each("features", p.features, [&](const std::string &at, const ModFeature &x) {
        f.text(at + "id", x.id);
        f.text(at + "name", x.name);
        f.text(at + "author", x.author);
        f.text(at + "description", x.description);
        f.text(at + "group", x.group);
        f.text(at + "channel", mod_channel_name(x.channel));
        f.flag(at + "default_enabled", x.default_enabled);
        f.flag(at + "hidden", x.hidden);
        f.flag(at + "legacy", x.legacy);
        f.flag(at + "quick", x.quick);
        f.flag(at + "host_only", x.host_only);
        f.flag(at + "vsync_off", x.vsync_off);
    });
    f.each("options", p.options, [&](const std::string &at, const ModOption &o) {
        f.text(at + "feature", o.feature);
        f.text(at + "id", o.id);
        f.text(at + "label", o.label);
        f.text(at + "description", o.description);
        f.text(at + "group", o.group);
        f.text(at + "type", option_type_name(o.type));
        f.text(at + "default", o.default_value);
        f.number(at + "min", o.min);
        f.number(at + "max", o.max);
        f.number(at + "step", o.step);
        std::vector<std::string> choices;
        for (const ModChoice &c : o.choices) choices.push_back(c.value + ":" + c.label);
        f.list(at + "choices", choices);
        f.text(at + "disabled_by", o.disabled_by);
    });
    f.each("resources", p.resources, [&](const std::string &at, const ModResource &r) {
        f.text(at + "feature", r.feature);
        f.conditions(at + "conditions", r.conditions);
        f.text(at + "id", r.id);
        f.text(at + "label", r.label);
        f.text(at + "description", r.description);
        f.text(at + "file_patterns", r.file_patterns);
        f.text(at + "file_description", r.file_description);
        f.text(at + "texture_game_id", r.texture_game_id);
        f.text(at + "format", r.format);
        f.flag(at + "required", r.required);
        f.number(at + "size", r.size);
        f.text(at + "sha256", r.sha256);
        f.text(at + "shared_source", r.shared_source);
        f.flag(at + "input_only", r.input_only);
        f.flag(at + "hidden", r.hidden);
        f.text(at + "default", r.default_path);
    });
    f.each("constraints", p.constraints, [&](const std::string &at, const ModConstraint &c) {
        f.text(at + "feature", c.feature);
        f.text(at + "kind", c.kind == kModConstraintOrderedInteger ? "ordered_integer" : "requires_feature");
        f.text(at + "direction", c.direction == kModOrderNondecreasing ? "nondecreasing" : "nonincreasing");
        f.list(at + "options", c.options);
        f.text(at + "requires_feature", c.requires_feature);
        f.text(at + "requires_option", c.requires_option);
        f.text(at + "requires_value", c.requires_value);
    });
    f.each("requirements", p.requirements, [&](const std::string &at, const ModFeatureRequirement &q) {
        f.text(at + "feature", q.feature);
        f.text(at + "package", q.package);
        f.text(at + "version", q.version);
        f.text(at + "requires_feature", q.requires_feature);
        f.conditions(at + "conditions", q.conditions);
    });
    f.each("patches", p.patches, [&](const std::string &at, const ModPatch &x) {
        f.text(at + "feature", x.feature);
        f.text(at + "target", patch_target_name(x.target));
        f.number(at + "address_or_offset", x.address_or_offset);
        f.text(at + "expected", hex(x.expected));
        f.text(at + "replace", hex(x.replace));
        f.text(at + "replace_from_option", x.replace_from_option);
        f.text(at + "encoding", encoding_name(x.encoding));
        f.number(at + "replace_from_offset", x.replace_from_offset);
        f.number(at + "addend", x.addend);
        f.flag(at + "omit_when_default", x.omit_when_default);
        f.text(at + "when_option", x.when_option);
        f.text(at + "when_value", x.when_value);
        f.conditions(at + "conditions", x.conditions);
        f.flag(at + "has_when_integer", x.has_when_integer);
        f.text(at + "when_integer_option", x.when_integer_option);
        f.text(at + "when_integer_op", predicate_op_name(x.when_integer_op));
        f.number(at + "when_integer_value", x.when_integer_value);
        f.number(at + "order", x.order);
        f.each(at + "fields", x.fields, [&](const std::string &in, const ModPatchField &field) {
            f.number(in + "offset", field.offset);
            f.text(in + "replace", hex(field.replace));
            f.text(in + "option", field.option);
            f.text(in + "encoding", encoding_name(field.encoding));
            f.number(in + "addend", field.addend);
        });
    });
    f.each("overlays", p.overlays, [&](const std::string &at, const ModOverlay &o) {
        f.text(at + "feature", o.feature);
        f.text(at + "target", patch_target_name(o.target));
        f.number(at + "offset", o.offset);
        f.text(at + "file", package_file(p, o.file));
        f.text(at + "resource", o.resource);
        f.number(at + "resource_offset", o.resource_offset);
        f.text(at + "sha256", o.sha256);
        f.text(at + "expected_sha256", o.expected_sha256);
        f.number(at + "size", o.size);
        f.conditions(at + "conditions", o.conditions);
        f.flag(at + "has_when_feature", o.has_when_feature);
        f.text(at + "when_feature_package", o.when_feature_package);
        f.text(at + "when_feature_feature", o.when_feature_feature);
        f.flag(at + "when_feature_enabled", o.when_feature_enabled);
        f.number(at + "order", o.order);
    });
    f.each("plugins", p.plugins, [&](const std::string &at, const ModPlugin &x) {
        f.text(at + "feature", x.feature);
        f.text(at + "id", x.id);
        f.conditions(at + "conditions", x.conditions);
        f.number(at + "order", x.order);
        f.flag(at + "netplay_local_view", x.netplay_local_view);
        f.flag(at + "netplay_input", x.netplay_input);
        f.flag(at + "netplay_host_output", x.netplay_host_output);
        f.flag(at + "netplay_host_only", x.netplay_host_only);
    });
    f.each("derived_discs", p.derived_discs, [&](const std::string &at, const ModDerivedDisc &d) {
        f.text(at + "kind", d.kind);
        f.text(at + "patch", package_file(p, d.patch));
        f.text(at + "patch_sha256", d.patch_sha256);
        f.number(at + "output_size", d.output_size);
        f.text(at + "output_sha256", d.output_sha256);
        f.text(at + "when_option", d.when_option);
        f.text(at + "when_value", d.when_value);
        f.conditions(at + "conditions", d.conditions);
    });
    return f.out;
}
