// The plug-in registry: one entry per plug-in id, made by the first registration that is
// accepted and kept for the process. Refusals are decided before anything is stored.
#include "mod_plugin_registry.h"

#include <map>

#include "mod_package.h"

namespace PSXZorvekV4 {
namespace {

struct RegisteredPlugin {
    void (*savestate)() = nullptr;
    void (*activation)() = nullptr;
    void (*session_reset)() = nullptr;
    void (*vblank)() = nullptr;
    void (*pcm)(int16_t *samples, uint32_t count) = nullptr;
    std::vector<ModFunctionEntryHook> function_entry_hooks;
    std::vector<ModFunctionEntryHook> guest_functions;
    std::vector<ModInstructionHook> instruction_hooks;
    bool function_override_marker = false;
};

// Built on first use, so that registrations from static initialisers find it whatever their order.
std::map<std::string, RegisteredPlugin> &registered_plugins() {
    static std::map<std::string, RegisteredPlugin> plugins;
    return plugins;
}

const RegisteredPlugin *find_plugin(const std::string &id) {
    const auto it = registered_plugins().find(id);
    return it == registered_plugins().end() ? nullptr : &it->second;
}

uint32_t physical(uint32_t address) { return address & 0x1FFFFFFFu; }

bool has_callback_or_hook(const RegisteredPlugin &p) {
    return p.savestate || p.activation || p.session_reset || p.vblank || p.pcm || !p.function_entry_hooks.empty() ||
           !p.guest_functions.empty() || !p.instruction_hooks.empty();
}

template <class Fn>
bool register_slot(const std::string &id, Fn fn, Fn RegisteredPlugin::*slot) {
    if (!valid_id(id) || !fn) return false;
    RegisteredPlugin &p = registered_plugins()[id];
    if (p.*slot) return false;
    p.*slot = fn;
    return true;
}

// One function-entry hook per physical address and plug-in, whether entry or filter.
bool register_function_entry(const std::string &id, const ModFunctionEntryHook &hook) {
    if (!valid_id(id) || hook.address == 0) return false;
    if (const RegisteredPlugin *p = find_plugin(id))
        for (const ModFunctionEntryHook &h : p->function_entry_hooks)
            if (physical(h.address) == physical(hook.address)) return false;
    registered_plugins()[id].function_entry_hooks.push_back(hook);
    return true;
}

}  // namespace

// Word-aligned, in KUSEG, KSEG0 or KSEG1, and inside the first 8 MiB of physical memory.
bool mod_instruction_address_allowed(uint32_t address) { return address <= 0xBFFFFFFFu && (address & 0x1F800003u) == 0; }
bool mod_is_load_or_store(uint32_t instruction) {
    const uint32_t op = instruction >> 26;
    return (op >= 0x20 && op <= 0x26) || (op >= 0x28 && op <= 0x2B) || op == 0x2E || op == 0x32 || op == 0x3A;
}
bool mod_guest_function_address_allowed(uint32_t address) {
    const uint32_t at = physical(address);
    return (address & 3) == 0 && address <= 0xBFFFFFFFu && at >= 0x0F000000u && at <= 0x0FFFFFFFu;
}

// Kept for the plug-in modules, which register from their static initialisers (the flat forms
// forward here).
bool mod_register_activation_plugin(const std::string &id, void (*fn)(void)) {
    return register_slot(id, fn, &RegisteredPlugin::activation);
}
bool mod_register_session_reset_plugin(const std::string &id, void (*fn)(void)) {
    return register_slot(id, fn, &RegisteredPlugin::session_reset);
}
bool mod_register_vblank_plugin(const std::string &id, void (*fn)(void)) {
    return register_slot(id, fn, &RegisteredPlugin::vblank);
}
bool mod_register_pcm_plugin(const std::string &id, void (*fn)(int16_t *, uint32_t)) {
    return register_slot(id, fn, &RegisteredPlugin::pcm);
}
bool mod_register_savestate_plugin(const std::string &id, void (*fn)(void)) {
    return register_slot(id, fn, &RegisteredPlugin::savestate);
}
bool mod_register_function_entry_plugin(const std::string &id, uint32_t address, void (*fn)(CPUState *, uint32_t)) {
    return fn && register_function_entry(id, ModFunctionEntryHook{address, fn, nullptr});
}
bool mod_register_function_filter_plugin(const std::string &id, uint32_t address, int (*fn)(CPUState *, uint32_t)) {
    return fn && register_function_entry(id, ModFunctionEntryHook{address, nullptr, fn});
}

// Kept for the plug-in modules; a guest function's physical address belongs to one plug-in.
bool mod_register_guest_function_plugin(const std::string &id, uint32_t address, void (*fn)(CPUState *, uint32_t)) {
    const uint32_t at = physical(address);
    if (!valid_id(id) || !fn || !mod_guest_function_address_allowed(address)) return false;
    for (const auto &[other, p] : registered_plugins())
        for (const ModFunctionEntryHook &g : p.guest_functions)
            if (g.address == at) return false;
    registered_plugins()[id].guest_functions.push_back(ModFunctionEntryHook{at, fn, nullptr});
    return true;
}

// Kept for the plug-in modules. An instruction hook takes the address from every other entry of
// its plug-in there; a memory-address hook only shares it with another instruction word.
bool mod_register_instruction_plugin(const std::string &id, uint32_t address, uint32_t instruction,
                                     void (*fn)(CPUState *, uint32_t)) {
    if (!valid_id(id) || !fn || !mod_instruction_address_allowed(address)) return false;
    const uint32_t at = physical(address);
    if (const RegisteredPlugin *p = find_plugin(id))
        for (const ModInstructionHook &h : p->instruction_hooks)
            if (h.address == at) return false;
    registered_plugins()[id].instruction_hooks.push_back(ModInstructionHook{at, instruction, fn, nullptr});
    return true;
}
bool mod_register_memory_address_plugin(const std::string &id, uint32_t address, uint32_t instruction,
                                        uint32_t (*fn)(const CPUState *, uint32_t, uint32_t, uint32_t)) {
    if (!valid_id(id) || !fn || !mod_instruction_address_allowed(address) || !mod_is_load_or_store(instruction)) return false;
    const uint32_t at = physical(address);
    if (const RegisteredPlugin *p = find_plugin(id))
        for (const ModInstructionHook &h : p->instruction_hooks)
            if (h.on_memory_address && h.address == at && h.instruction == instruction) return false;
    registered_plugins()[id].instruction_hooks.push_back(ModInstructionHook{at, instruction, nullptr, fn});
    return true;
}

// Kept for the function overrides, which mark the plug-in they stand under.
bool mod_register_function_override_marker(const std::string &id) {
    if (!valid_id(id)) return false;
    RegisteredPlugin &p = registered_plugins()[id];
    if (p.function_override_marker) return false;
    p.function_override_marker = true;
    return true;
}

bool mod_plugin_registered(const std::string &id) {
    const RegisteredPlugin *p = find_plugin(id);
    return p && (has_callback_or_hook(*p) || p->function_override_marker);
}

std::vector<std::string> mod_registered_plugin_ids() {
    std::vector<std::string> ids;
    for (const auto &[id, p] : registered_plugins())
        if (has_callback_or_hook(p)) ids.push_back(id);
    return ids;
}

// Kept for the plug-in activation, the guest hooks and the sound mix, which read an active
// plug-in's entry.
void (*mod_pcm_callback(const std::string &id))(int16_t *, uint32_t) {
    const RegisteredPlugin *p = find_plugin(id);
    return p ? p->pcm : nullptr;
}
std::vector<ModFunctionEntryHook> mod_function_entry_hooks(const std::string &id) {
    const RegisteredPlugin *p = find_plugin(id);
    return p ? p->function_entry_hooks : std::vector<ModFunctionEntryHook>();
}
std::vector<ModFunctionEntryHook> mod_guest_functions(const std::string &id) {
    const RegisteredPlugin *p = find_plugin(id);
    return p ? p->guest_functions : std::vector<ModFunctionEntryHook>();
}
std::vector<ModInstructionHook> mod_instruction_hooks(const std::string &id) {
    const RegisteredPlugin *p = find_plugin(id);
    return p ? p->instruction_hooks : std::vector<ModInstructionHook>();
}

// Kept for the plug-in activation, the VBlank work and the state load, which call the active
// plug-ins.
void mod_invoke_activation_plugin(const std::string &id) {
    const RegisteredPlugin *p = find_plugin(id);
    if (p && p->activation) p->activation();
}
void mod_invoke_vblank_plugin(const std::string &id) {
    const RegisteredPlugin *p = find_plugin(id);
    if (p && p->vblank) p->vblank();
}
void mod_invoke_savestate_plugin(const std::string &id) {
    const RegisteredPlugin *p = find_plugin(id);
    if (p && p->savestate) p->savestate();
}

// Kept for the plug-in activation and the netplay clear, which reset every plug-in's session.
void mod_reset_plugin_sessions() {
    for (const auto &[id, p] : registered_plugins())
        if (p.session_reset) p.session_reset();
}

void mod_clear_plugins_for_tests() { registered_plugins().clear(); }

}  // namespace PSXZorvekV4
