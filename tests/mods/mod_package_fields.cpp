#include "mod_package_fields.h"

#include <vector>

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
    return f.out;
}
