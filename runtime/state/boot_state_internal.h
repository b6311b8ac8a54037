// Shared by the blob's writer and loader.
#pragma once
#include <cstddef>
#include <cstdint>

// Sealed records (versions 11, 12): the 16 bytes {id, compressed, length}, then the CRC-32 of
// those 16 bytes followed by the stored payload (the zlib form when compressed).
enum : uint32_t { BOOT_STATE_RECORD_BYTES = 16, BOOT_STATE_SEALED_RECORD_BYTES = 20 };
uint32_t boot_state_section_crc(const uint8_t *record, const uint8_t *stored, size_t n);

// What a version's records hold: a CRC each (11, 12), the plug-ins' section (10, 12).
int boot_state_version_sealed(uint32_t version);
int boot_state_version_has_plugins(uint32_t version);
// The name a refusal gives a section id: the machine's own sections by name, a device's further
// ones by the device's; "unknown" otherwise.
const char *boot_state_section_name(uint32_t id);
