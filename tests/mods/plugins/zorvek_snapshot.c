/* The snapshot plug-in module of the mods' tests (package and plug-in id "zorvek-snapshot"):
   its VBlank counter travels in the plug-in section of machine states. It registers two
   providers (the second for the package "zorvek-snapshot-aux"), a guard with a legacy layout,
   a loaded-observer and a plain title netplay profile. The debug server's mod counters mirror
   its state: "zorvek-snapshot.counter" (the counter), ".written" and ".read" (the last payload
   written and read) and ".loaded" (observer calls). */
#include <stddef.h>
#include <stdint.h>

#include "psx_mod_plugin_module.h"

#define EXPORT __attribute__((visibility("default")))

static const PsxModPluginServices *s_services;
static uint32_t s_counter, s_written, s_read, s_aux;

/* The mirror named `name` moved from `was` to `now`. */
static void mirror(const char *name, uint32_t was, uint32_t now) {
    s_services->psx_mod_counter_add(name, (int64_t)now - (int64_t)was);
}

static uint32_t le32(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
static void put_le32(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

static void activation(void) {}
static void vblank(void) {
    mirror("zorvek-snapshot.counter", s_counter, s_counter + 1);
    s_counter++;
}

static uint32_t four(void) { return 4; }
static int counter_write(uint8_t *buffer, uint32_t size) {
    if (size != 4) return 0;
    put_le32(buffer, s_counter);
    mirror("zorvek-snapshot.written", s_written, s_counter);
    s_written = s_counter;
    return 1;
}
static int four_bytes(const uint8_t *payload, uint32_t size) { return payload && size == 4; }
static void counter_read(const uint8_t *payload, uint32_t size) {
    (void)size;
    const uint32_t value = le32(payload);
    mirror("zorvek-snapshot.read", s_read, value);
    s_read = value;
    mirror("zorvek-snapshot.counter", s_counter, value);
    s_counter = value;
}
static int aux_write(uint8_t *buffer, uint32_t size) {
    if (size != 4) return 0;
    put_le32(buffer, s_aux);
    return 1;
}
static void aux_read(const uint8_t *payload, uint32_t size) {
    (void)size;
    s_aux = le32(payload);
}
static void loaded(const uint8_t *state, uint32_t size) {
    (void)state;
    (void)size;
    s_services->psx_mod_counter_add("zorvek-snapshot.loaded", 1);
}

static const PsxModPluginSnapshotProvider k_providers[] = {
    {"zorvek-snapshot", {1, four, counter_write, four_bytes, counter_read, NULL}},
    {"zorvek-snapshot-aux", {2, four, aux_write, four_bytes, aux_read, NULL}},
};
static const PsxModPluginSnapshotGuard k_guards[] = {{"zorvek-snapshot-old", NULL, 7, four_bytes}};
static const PsxModPluginSnapshotObserver k_observers[] = {{"zorvek-snapshot", loaded}};
static const VAVUveNetplayProfile k_profile = {.plugin_id = "zorvek-snapshot", .version = "snapshot-1",
                                               .rollback_supported = 1, .savestates_supported = 1};

static const PsxModPluginTable k_table = {
    .struct_size = sizeof(PsxModPluginTable),
    .id = "zorvek-snapshot",
    .activation = activation,
    .vblank = vblank,
    .netplay_profile = &k_profile,
    .snapshot_provider_count = 2,
    .snapshot_providers = k_providers,
    .snapshot_guard_count = 1,
    .snapshot_guards = k_guards,
    .snapshot_observer_count = 1,
    .snapshot_observers = k_observers,
};

EXPORT uint32_t psx_mod_plugin_abi(void) { return PSX_MOD_PLUGIN_ABI; }

EXPORT const PsxModPluginTable *psx_mod_plugin_describe(const PsxModPluginServices *services) {
    s_services = services;
    return &k_table;
}
