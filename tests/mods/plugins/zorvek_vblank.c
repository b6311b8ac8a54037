/* The VBlank plug-in module of the mods' end-to-end tests (id "zorvek-vblank"): counts the
   VBlanks of its session and writes the count where the mods_run guest program reads it. Its
   table is the shorter form from before the netplay profile and snapshot members. */
#include <stddef.h>
#include <stdint.h>

#include "mods_run.h"
#include "psx_mod_plugin_module.h"

#define EXPORT __attribute__((visibility("default")))

static const PsxModPluginServices *s_services;
static uint32_t s_vblanks;

static void session_reset(void) { s_vblanks = 0; }

static void vblank(void) { s_services->psx_mod_write_word(MODS_RUN_VBLANK_SLOT, ++s_vblanks); }

static const PsxModPluginTable k_table = {
    .struct_size = offsetof(PsxModPluginTable, netplay_profile),
    .id = "zorvek-vblank",
    .session_reset = session_reset,
    .vblank = vblank,
};

EXPORT uint32_t psx_mod_plugin_abi(void) { return PSX_MOD_PLUGIN_ABI; }

EXPORT const PsxModPluginTable *psx_mod_plugin_describe(const PsxModPluginServices *services) {
    s_services = services;
    return &k_table;
}
