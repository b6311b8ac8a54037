// The plug-in registry: what each plug-in (a piece of this program that a mod package switches
// on by naming its id) registered, in a process-wide map from plug-in id to its callbacks and
// hook lists. Plug-in modules fill it from static initialisers, before main reads a manifest;
// nothing runs from it until a committed plan names the id. Beside it: the audit of registered
// ids against the ids that manifests on disk declare.
//
// Every registration answers 1/true or, refusing, 0/false and changes nothing: an id that is not
// a valid package identifier, a null function, an address outside the kind's rule, a slot that
// is already filled (the first registration stays) or a duplicate hook. Not locked: registration
// belongs to start-up, every later read to the main thread.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct CPUState;

extern "C" {
// The flat forms, for plug-in modules: the id is a NUL-terminated text (null gives 0).
int psx_mod_register_activation_plugin(const char *id, void (*fn)(void));
int psx_mod_register_session_reset_plugin(const char *id, void (*fn)(void));
int psx_mod_register_vblank_plugin(const char *id, void (*fn)(void));
int psx_mod_register_pcm_plugin(const char *id, void (*fn)(int16_t *samples, uint32_t count));
int psx_mod_register_savestate_plugin(const char *id, void (*fn)(void));
int psx_mod_register_function_entry_plugin(const char *id, uint32_t address, void (*fn)(CPUState *, uint32_t));
int psx_mod_register_function_filter_plugin(const char *id, uint32_t address, int (*fn)(CPUState *, uint32_t));
int psx_mod_register_guest_function_plugin(const char *id, uint32_t address, void (*fn)(CPUState *, uint32_t));
int psx_mod_register_instruction_plugin(const char *id, uint32_t address, uint32_t instruction,
                                        void (*fn)(CPUState *, uint32_t pc));
int psx_mod_register_memory_address_plugin(const char *id, uint32_t address, uint32_t instruction,
                                           uint32_t (*fn)(const CPUState *, uint32_t pc, uint32_t instruction,
                                                          uint32_t address));
}

namespace PSXZorvekV4 {

// A hook at a guest function's entry (exactly one of entry and filter is set), or a host function
// standing at a synthetic guest address (entry only; the address is physical).
struct ModFunctionEntryHook {
    uint32_t address = 0;
    void (*entry)(CPUState *, uint32_t address) = nullptr;
    int (*filter)(CPUState *, uint32_t address) = nullptr;
};

// A hook at one guest instruction, which must be `instruction` when it runs: called before it
// (on_instruction), or asked for the address a load or store uses (on_memory_address).
struct ModInstructionHook {
    uint32_t address = 0;  // physical
    uint32_t instruction = 0;
    void (*on_instruction)(CPUState *, uint32_t pc) = nullptr;
    uint32_t (*on_memory_address)(const CPUState *, uint32_t pc, uint32_t instruction, uint32_t address) = nullptr;
};

// Address rules, on the guest virtual address given:
//   function entry, filter: not 0; one per plug-in per physical address (low 29 bits), of
//     either kind; the address is kept as given.
//   guest function: word-aligned, at most 0xBFFFFFFF, physical address in 0x0F000000..0x0FFFFFFF;
//     one per physical address over all plug-ins.
//   instruction: at most 0xBFFFFFFF, word-aligned, physical address below 8 MiB; one per plug-in
//     per address, of either kind.
//   memory address: as instruction, and the word must be a load or store (primary opcode 0x20..
//     0x26, 0x28..0x2B, 0x2E, 0x32, 0x3A); one per plug-in per address and instruction word.
// The rules of the guest-function, instruction and memory-address kinds, for checks made before
// anything registers.
bool mod_guest_function_address_allowed(uint32_t address);
bool mod_instruction_address_allowed(uint32_t address);
bool mod_is_load_or_store(uint32_t instruction);
bool mod_register_activation_plugin(const std::string &id, void (*fn)(void));
bool mod_register_session_reset_plugin(const std::string &id, void (*fn)(void));
bool mod_register_vblank_plugin(const std::string &id, void (*fn)(void));
bool mod_register_pcm_plugin(const std::string &id, void (*fn)(int16_t *samples, uint32_t count));
bool mod_register_savestate_plugin(const std::string &id, void (*fn)(void));
bool mod_register_function_entry_plugin(const std::string &id, uint32_t address, void (*fn)(CPUState *, uint32_t));
bool mod_register_function_filter_plugin(const std::string &id, uint32_t address, int (*fn)(CPUState *, uint32_t));
bool mod_register_guest_function_plugin(const std::string &id, uint32_t address, void (*fn)(CPUState *, uint32_t));
bool mod_register_instruction_plugin(const std::string &id, uint32_t address, uint32_t instruction,
                                     void (*fn)(CPUState *, uint32_t pc));
bool mod_register_memory_address_plugin(const std::string &id, uint32_t address, uint32_t instruction,
                                        uint32_t (*fn)(const CPUState *, uint32_t pc, uint32_t instruction,
                                                       uint32_t address));
// A function override stands under this id (the override itself lives with the overrides).
bool mod_register_function_override_marker(const std::string &id);

// The id has a callback, a hook or the override marker.
bool mod_plugin_registered(const std::string &id);
// Ids in byte order that have a callback or a hook; one with only the override marker is not
// listed.
std::vector<std::string> mod_registered_plugin_ids();
// Null, or copies of empty lists, for an unknown id.
void (*mod_pcm_callback(const std::string &id))(int16_t *samples, uint32_t count);
std::vector<ModFunctionEntryHook> mod_function_entry_hooks(const std::string &id);
std::vector<ModFunctionEntryHook> mod_guest_functions(const std::string &id);
std::vector<ModInstructionHook> mod_instruction_hooks(const std::string &id);
// Call the callback when the id has one; otherwise nothing.
void mod_invoke_activation_plugin(const std::string &id);
void mod_invoke_vblank_plugin(const std::string &id);
void mod_invoke_savestate_plugin(const std::string &id);
// Every registered session-reset callback, in id order, whether a plan names the id or not.
void mod_reset_plugin_sessions();

void mod_clear_plugins_for_tests();

struct ModPluginAudit {
    std::vector<std::string> undeclared;       // registered ids no manifest declares, in id order
    std::vector<std::string> declared;         // plug-in ids of the readable manifests, sorted, unique
    std::vector<std::string> manifest_errors;  // "<path>: <reason>", in walk order
    size_t manifest_count = 0;                 // manifests read successfully
};
// Walks each root recursively (directory links are not followed, so a link loop ends) and reads
// every file named "manifest.toml"; a root that is no folder, a manifest refused and a walk that
// stops each add one error and the audit goes on.
ModPluginAudit mod_audit_registered_plugins(const std::vector<std::filesystem::path> &roots);

}  // namespace PSXZorvekV4
