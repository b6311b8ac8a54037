// The check of a plug-in module's table, whole, before anything of it is registered: the id,
// each count and array, every hook by the registry's address rules, every function override by
// the override rules, repeats inside the table, and what other plug-ins already hold.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mod_package.h"
#include "mod_plugin_module_internal.h"
#include "mod_plugin_registrations.h"
#include "mod_plugin_registry.h"

using namespace PSXZorvekV4;

namespace {

uint32_t physical(uint32_t address) { return address & 0x1FFFFFFFu; }

std::string text(const char *fmt, uint32_t a, uint32_t b = 0) {
    char out[160];
    std::snprintf(out, sizeof out, fmt, a, b);
    return out;
}

// A list of the table: at most `cap` entries, and an array whenever it counts any.
std::string list_refusal(const char *what, uint32_t count, const void *array, uint32_t cap) {
    if (count > cap) return std::string(what) + text(": %u listed, at most %u", count, cap);
    if (count && !array) return std::string(what) + text(": %u listed without an array", count);
    return "";
}

// The physical address is taken by a guest function of a registered plug-in.
bool guest_function_taken(uint32_t address) {
    for (const std::string &id : mod_registered_plugin_ids())
        for (const ModFunctionEntryHook &g : mod_guest_functions(id))
            if (g.address == physical(address)) return true;
    return false;
}

// The entry and filter hooks share one rule: one per physical address.
std::string entry_hooks_refusal(const PsxModPluginTable &t) {
    for (uint32_t i = 0; i < t.function_entry_count + t.function_filter_count; i++) {
        const bool filter = i >= t.function_entry_count;
        const uint32_t k = filter ? i - t.function_entry_count : i;
        const uint32_t address = filter ? t.function_filters[k].address : t.function_entries[k].address;
        const bool fn = filter ? t.function_filters[k].fn != nullptr : t.function_entries[k].fn != nullptr;
        const char *kind = filter ? "function filter %u" : "function entry hook %u";
        if (address == 0) return text(kind, k) + ": address 0";
        if (!fn) return text(kind, k) + ": no function";
        for (uint32_t j = 0; j < i; j++) {
            const uint32_t other = j >= t.function_entry_count ? t.function_filters[j - t.function_entry_count].address
                                                               : t.function_entries[j].address;
            if (physical(other) == physical(address))
                return text(kind, k) + text(": a second hook at 0x%08X", physical(address));
        }
    }
    return "";
}

std::string guest_functions_refusal(const PsxModPluginTable &t) {
    for (uint32_t i = 0; i < t.guest_function_count; i++) {
        const PsxModPluginFunctionHook &g = t.guest_functions[i];
        if (!mod_guest_function_address_allowed(g.address)) return text("guest function %u: address 0x%08X refused", i, g.address);
        if (!g.fn) return text("guest function %u: no function", i);
        for (uint32_t j = 0; j < i; j++)
            if (physical(t.guest_functions[j].address) == physical(g.address))
                return text("guest function %u: a second one at 0x%08X", i, physical(g.address));
        if (guest_function_taken(g.address))
            return text("guest function %u: 0x%08X belongs to another plug-in", i, physical(g.address));
    }
    return "";
}

// An instruction hook holds its address alone; memory-address hooks share one with other words.
std::string instruction_hooks_refusal(const PsxModPluginTable &t) {
    for (uint32_t i = 0; i < t.instruction_count; i++) {
        const PsxModPluginInstructionHook &h = t.instructions[i];
        if (!mod_instruction_address_allowed(h.address)) return text("instruction hook %u: address 0x%08X refused", i, h.address);
        if (!h.fn) return text("instruction hook %u: no function", i);
        for (uint32_t j = 0; j < i; j++)
            if (physical(t.instructions[j].address) == physical(h.address))
                return text("instruction hook %u: a second one at 0x%08X", i, physical(h.address));
    }
    for (uint32_t i = 0; i < t.memory_address_count; i++) {
        const PsxModPluginMemoryAddressHook &h = t.memory_addresses[i];
        if (!mod_instruction_address_allowed(h.address))
            return text("memory-address hook %u: address 0x%08X refused", i, h.address);
        if (!mod_is_load_or_store(h.instruction))
            return text("memory-address hook %u: 0x%08X is no load or store", i, h.instruction);
        if (!h.fn) return text("memory-address hook %u: no function", i);
        for (uint32_t j = 0; j < t.instruction_count; j++)
            if (physical(t.instructions[j].address) == physical(h.address))
                return text("memory-address hook %u: an instruction hook stands at 0x%08X", i, physical(h.address));
        for (uint32_t j = 0; j < i; j++)
            if (physical(t.memory_addresses[j].address) == physical(h.address) &&
                t.memory_addresses[j].instruction == h.instruction)
                return text("memory-address hook %u: a second one at 0x%08X for that word", i, physical(h.address));
    }
    return "";
}

// The override rules, and the override's plug-in must be the table's own.
std::string overrides_refusal(const PsxModPluginTable &t, const std::string &id) {
    for (uint32_t i = 0; i < t.function_override_count; i++) {
        const PsxModPluginFunctionOverride &o = t.function_overrides[i];
        if (!o.name || !*o.name) return text("function override %u: no name", i);
        const std::string name(o.name, strnlen(o.name, 64));
        if (name.size() == 64) return text("function override %u: name longer than 63 bytes", i);
        const size_t colon = name.find(':');
        if (name.substr(0, colon) != id) return text("function override %u: its name names another plug-in", i);
        if (colon != std::string::npos && colon + 1 == name.size()) return text("function override %u: nothing after ':'", i);
        if (physical(o.address) == 0 || (o.address & 3)) return text("function override %u: address 0x%08X refused", i, o.address);
        if (!o.fn) return text("function override %u: no function", i);
        if (o.guard_count > 4) return text("function override %u: %u guard words (at most 4)", i, o.guard_count);
        if (o.guard_count && !o.guard_words) return text("function override %u: guard words missing", i);
        if (o.cycle_charge < -1) return text("function override %u: cycle charge below -1", i);
        for (uint32_t j = 0; j < i; j++)
            if (t.function_overrides[j].address == o.address && std::strcmp(t.function_overrides[j].name, o.name) == 0)
                return text("function override %u: a second one of that name at 0x%08X", i, o.address);
    }
    return "";
}

std::string snapshot_name_refusal(const char *what, uint32_t i, const char *name) {
    if (!name) return text(what, i) + ": no name";
    if (!valid_id(std::string(name, strnlen(name, 97)))) return text(what, i) + ": the name is not a package identifier";
    return "";
}

// Providers and guards share one name space, in the table and in the registry.
std::string snapshot_entries_refusal(const PsxModPluginTable &t) {
    const ModSnapshotRegistryFill fill = mod_snapshot_registry_fill();
    std::vector<std::string> names;
    uint32_t legacy = 0;
    for (uint32_t i = 0; i < t.snapshot_provider_count; i++) {
        const PsxModPluginSnapshotProvider &p = t.snapshot_providers[i];
        if (std::string why = snapshot_name_refusal("snapshot provider %u", i, p.name); !why.empty()) return why;
        if (p.provider.layout == 0) return text("snapshot provider %u: layout 0", i);
        if (!p.provider.size || !p.provider.write || !p.provider.validate || !p.provider.read)
            return text("snapshot provider %u: a callback is missing", i);
        names.push_back(p.name);
    }
    for (uint32_t i = 0; i < t.snapshot_guard_count; i++) {
        const PsxModPluginSnapshotGuard &g = t.snapshot_guards[i];
        if (std::string why = snapshot_name_refusal("snapshot guard %u", i, g.name); !why.empty()) return why;
        if ((g.legacy_layout != 0) != (g.validate != nullptr))
            return text("snapshot guard %u: a legacy layout needs its validate callback and no other", i);
        legacy += g.legacy_layout != 0;
        names.push_back(g.name);
    }
    if (fill.entries + names.size() > PSX_MOD_PLUGIN_MAX_SNAPSHOT_ENTRIES)
        return text("snapshot entries: %u registered and %u more, at most 64", fill.entries, (uint32_t)names.size());
    if (fill.legacy_guards + legacy > PSX_MOD_PLUGIN_MAX_LEGACY_GUARDS)
        return text("snapshot guards: %u with a legacy layout registered and %u more, at most 8", fill.legacy_guards,
                    legacy);
    for (size_t i = 0; i < names.size(); i++) {
        if (mod_snapshot_entry_registered(names[i])) return "snapshot entry " + names[i] + ": the name is taken";
        for (size_t j = 0; j < i; j++)
            if (names[j] == names[i]) return "snapshot entry " + names[i] + ": listed twice";
    }
    return "";
}

std::string snapshot_observers_refusal(const PsxModPluginTable &t) {
    const ModSnapshotRegistryFill fill = mod_snapshot_registry_fill();
    if (fill.observers + t.snapshot_observer_count > PSX_MOD_PLUGIN_MAX_SNAPSHOT_OBSERVERS)
        return text("snapshot observers: %u registered and %u more, at most 64", fill.observers,
                    t.snapshot_observer_count);
    for (uint32_t i = 0; i < t.snapshot_observer_count; i++) {
        const PsxModPluginSnapshotObserver &o = t.snapshot_observers[i];
        if (std::string why = snapshot_name_refusal("snapshot observer %u", i, o.name); !why.empty()) return why;
        if (!o.loaded) return text("snapshot observer %u: no callback", i);
        if (mod_snapshot_observer_registered(o.name)) return text("snapshot observer %u: the name is taken", i);
        for (uint32_t j = 0; j < i; j++)
            if (std::strcmp(t.snapshot_observers[j].name, o.name) == 0) return text("snapshot observer %u: listed twice", i);
    }
    return "";
}

std::string profile_refusal(const PsxModPluginTable &t) {
    return t.netplay_profile ? mod_netplay_profile_refusal(*t.netplay_profile) : std::string();
}

bool registers_anything(const PsxModPluginTable &t) {
    return t.activation || t.session_reset || t.vblank || t.pcm || t.savestate || t.function_entry_count ||
           t.function_filter_count || t.guest_function_count || t.instruction_count || t.memory_address_count ||
           t.function_override_count || t.netplay_profile || t.snapshot_provider_count || t.snapshot_guard_count ||
           t.snapshot_observer_count;
}

}  // namespace

std::string mod_plugin_table_refusal(const PsxModPluginTable &t) {
    if (!t.id) return "no id";
    const std::string id(t.id, strnlen(t.id, 97));
    if (!valid_id(id)) return "the id is not a package identifier";
    if (mod_plugin_registered(id)) return "the id " + id + " is taken";
    struct List {
        const char *what;
        uint32_t count;
        const void *array;
        uint32_t cap;
    };
    const List lists[] = {
        {"function entry hooks", t.function_entry_count, t.function_entries, PSX_MOD_PLUGIN_MAX_HOOKS},
        {"function filters", t.function_filter_count, t.function_filters, PSX_MOD_PLUGIN_MAX_HOOKS},
        {"guest functions", t.guest_function_count, t.guest_functions, PSX_MOD_PLUGIN_MAX_HOOKS},
        {"instruction hooks", t.instruction_count, t.instructions, PSX_MOD_PLUGIN_MAX_HOOKS},
        {"memory-address hooks", t.memory_address_count, t.memory_addresses, PSX_MOD_PLUGIN_MAX_HOOKS},
        {"function overrides", t.function_override_count, t.function_overrides, PSX_MOD_PLUGIN_MAX_OVERRIDES},
        {"snapshot providers", t.snapshot_provider_count, t.snapshot_providers, PSX_MOD_PLUGIN_MAX_SNAPSHOT_ENTRIES},
        {"snapshot guards", t.snapshot_guard_count, t.snapshot_guards, PSX_MOD_PLUGIN_MAX_SNAPSHOT_ENTRIES},
        {"snapshot observers", t.snapshot_observer_count, t.snapshot_observers, PSX_MOD_PLUGIN_MAX_SNAPSHOT_OBSERVERS},
    };
    for (const List &l : lists)
        if (std::string why = list_refusal(l.what, l.count, l.array, l.cap); !why.empty()) return why;
    if (!registers_anything(t)) return "the table registers nothing";
    for (const std::string &why : {entry_hooks_refusal(t), guest_functions_refusal(t), instruction_hooks_refusal(t),
                                   overrides_refusal(t, id), snapshot_entries_refusal(t), snapshot_observers_refusal(t),
                                   profile_refusal(t)})
        if (!why.empty()) return why;
    return "";
}
