// The condition keys that resources, requirements, patches, overlays, plug-ins and derived discs
// share.
#include <map>

#include "mod_manifest_read.h"

namespace PSXZorvekV4 {

void read_conditions(const toml::value &table, const std::vector<ModOption> &options, const std::string &feature,
                     ModConditions &conditions, const char *name) {
    const std::string kind = name;
    const std::string when_option = optional_string(table, "when_option", "");
    const std::string when_value = optional_string(table, "when_value", "");
    if (when_option.empty() != when_value.empty())
        manifest_fail(kind + " condition requires both when_option and when_value");
    if (!when_option.empty()) conditions[when_option] = when_value;
    if (const toml::value *when = manifest_key(table, "when")) {
        // An ordered copy: the library keeps tables unordered, and keys go in byte order.
        for (const auto &[key, value] : toml::get<std::map<std::string, std::string>>(*when)) {
            const auto it = conditions.find(key);
            if (it != conditions.end() && it->second != value)
                manifest_fail(kind + " has conflicting conditions for " + key);
            conditions[key] = value;
        }
    }
    for (const auto &[option_id, value] : conditions) {
        const ModOption *option = nullptr;
        for (const ModOption &o : options) {
            if (o.feature == feature && o.id == option_id) {
                option = &o;
                break;
            }
        }
        if (!option) manifest_fail(kind + " references unknown option");
        if (!valid_option_value(*option, value)) manifest_fail(kind + " condition has invalid option value");
    }
}

void copy_first_condition(const ModConditions &conditions, std::string &when_option, std::string &when_value) {
    if (conditions.empty()) return;
    when_option = conditions.begin()->first;
    when_value = conditions.begin()->second;
}

}  // namespace PSXZorvekV4
