// What the machine-state blob needs of the plug-ins: readiness, their layout cookie, their
// own snapshot section ("MSNP") and the notification after a load.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {
int psx_mod_snapshot_ready(void);
uint32_t psx_mod_snapshot_layout_cookie(void);
int psx_mod_snapshot_layout_cookie_matches(uint32_t cookie);
// A new heap blob (the caller frees it) or null and 0 when no provider has state; 1 on success.
int psx_mod_snapshot_capture(uint8_t **blob, size_t *length);
int psx_mod_snapshot_validate(const uint8_t *blob, size_t length);
int psx_mod_snapshot_read(const uint8_t *blob, size_t length);
void psx_mod_snapshot_notify_loaded(const uint8_t *blob, size_t length);
// 0 when the netplay profile of the active mods forbids save states.
int psx_mod_netplay_savestates_supported(void);
}
