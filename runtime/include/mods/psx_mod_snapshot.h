// What the machine-state blob needs of the plug-ins: readiness, their layout cookie, their
// own snapshot section ("MSNP") and the notification after a load; and the registrations by
// which plug-ins enter their state in it. Every name is the id of the registering plug-in's
// package; an entry takes part only while that package is active. Plain C; main thread.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A provider of plug-in state; copied at registration.
typedef struct VAVUveSnapshotProvider {
    uint32_t layout;                                     // not 0
    uint32_t (*size)(void);                              // bytes the next write gives
    int (*write)(uint8_t *buffer, uint32_t size);        // fills exactly size bytes; 0 fails
    int (*validate)(const uint8_t *payload, uint32_t size);  // 0 refuses the payload
    void (*read)(const uint8_t *payload, uint32_t size);
    int (*ready)(void);                                  // optional; 0: not now
} VAVUveSnapshotProvider;

// At most 64 providers and guards together, and 64 observers; 0 when refused.
int psx_mod_register_snapshot_provider(const char *name, const VAVUveSnapshotProvider *provider);
// A guard holds off captures through ready; with a legacy layout (and validate) records of that
// layout are accepted and only validated. At most 8 guards with a legacy layout.
int psx_mod_register_snapshot_guard(const char *name, int (*ready)(void), uint32_t legacy_layout,
                                    int (*validate)(const uint8_t *payload, uint32_t size));
int psx_mod_register_snapshot_loaded_observer(const char *name, void (*loaded)(const uint8_t *state, uint32_t size));

int psx_mod_snapshot_ready(void);
uint32_t psx_mod_snapshot_layout_cookie(void);
int psx_mod_snapshot_layout_cookie_matches(uint32_t cookie);
// A new heap blob (the caller frees it) or null and 0 when no provider has state; 1 on success.
int psx_mod_snapshot_capture(uint8_t **blob, size_t *length);
int psx_mod_snapshot_validate(const uint8_t *blob, size_t length);
// Applies a blob that validated; a blob that does not parse changes nothing. 1 when applied.
int psx_mod_snapshot_read(const uint8_t *blob, size_t length);
void psx_mod_snapshot_notify_loaded(const uint8_t *blob, size_t length);
// 0 when the netplay profile of the active mods forbids save states.
int psx_mod_netplay_savestates_supported(void);

#ifdef __cplusplus
}  // extern "C"
#endif
