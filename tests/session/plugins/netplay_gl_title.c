/* A title's plug-in module whose netplay profile needs the OpenGL renderer's texture banks (id
   "netplay-gl-title"): a netplay session on another renderer is refused at its start. */
#include <stddef.h>
#include <stdint.h>

#include "psx_mod_plugin_module.h"

#define EXPORT __attribute__((visibility("default")))

static void session_reset(void) {}

static const VAVUveNetplayProfile k_profile = {
    .plugin_id = "netplay-gl-title",
    .version = "gl-title-1",
    .requires_texture_banks = 1,
};

static const PsxModPluginTable k_table = {
    .struct_size = sizeof(PsxModPluginTable),
    .id = "netplay-gl-title",
    .session_reset = session_reset,
    .netplay_profile = &k_profile,
};

EXPORT uint32_t psx_mod_plugin_abi(void) { return PSX_MOD_PLUGIN_ABI; }

EXPORT const PsxModPluginTable *psx_mod_plugin_describe(const PsxModPluginServices *services) {
    (void)services;
    return &k_table;
}
