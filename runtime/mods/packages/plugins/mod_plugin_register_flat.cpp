// The registry's flat forms, with unmangled names for plug-in modules: each turns the id into a
// text and forwards; the function-entry and filter forms refuse address 0 and a null function
// before anything else.
#include "mod_plugin_registry.h"

using namespace PSXZorvekV4;

// Kept for the plug-in modules, which register from their static initialisers.
extern "C" int psx_mod_register_activation_plugin(const char *id, void (*fn)(void)) {
    return id && mod_register_activation_plugin(id, fn);
}
extern "C" int psx_mod_register_session_reset_plugin(const char *id, void (*fn)(void)) {
    return id && mod_register_session_reset_plugin(id, fn);
}
extern "C" int psx_mod_register_vblank_plugin(const char *id, void (*fn)(void)) {
    return id && mod_register_vblank_plugin(id, fn);
}
extern "C" int psx_mod_register_pcm_plugin(const char *id, void (*fn)(int16_t *, uint32_t)) {
    return id && mod_register_pcm_plugin(id, fn);
}
extern "C" int psx_mod_register_savestate_plugin(const char *id, void (*fn)(void)) {
    return id && mod_register_savestate_plugin(id, fn);
}
extern "C" int psx_mod_register_function_entry_plugin(const char *id, uint32_t address,
                                                      void (*fn)(CPUState *, uint32_t)) {
    if (address == 0 || !fn) return 0;
    return id && mod_register_function_entry_plugin(id, address, fn);
}
extern "C" int psx_mod_register_function_filter_plugin(const char *id, uint32_t address,
                                                       int (*fn)(CPUState *, uint32_t)) {
    if (address == 0 || !fn) return 0;
    return id && mod_register_function_filter_plugin(id, address, fn);
}
extern "C" int psx_mod_register_guest_function_plugin(const char *id, uint32_t address,
                                                      void (*fn)(CPUState *, uint32_t)) {
    return id && mod_register_guest_function_plugin(id, address, fn);
}
extern "C" int psx_mod_register_instruction_plugin(const char *id, uint32_t address, uint32_t instruction,
                                                   void (*fn)(CPUState *, uint32_t)) {
    return id && mod_register_instruction_plugin(id, address, instruction, fn);
}
extern "C" int psx_mod_register_memory_address_plugin(const char *id, uint32_t address, uint32_t instruction,
                                                      uint32_t (*fn)(const CPUState *, uint32_t, uint32_t, uint32_t)) {
    return id && mod_register_memory_address_plugin(id, address, instruction, fn);
}
