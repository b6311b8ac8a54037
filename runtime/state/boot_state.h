// The machine-state blob: one serialised form of the whole console (CPU, memories, every
// device, the mod arenas and plug-in state), shared by save slots, rewind, rollback, the boot
// capture and the self-check. A 36-byte header, then sections, each a record and its payload;
// compressed payloads are a u32 inflated length and a zlib stream.
//
// Versions (header word 1), the plug-ins' section 22 in the even ones from 10 on:
//   7, 8   earlier layouts: 16-byte records {u32 id, u32 compressed, u64 length}; sections
//          16..21 optional.
//   9      as 8, section 18 required, no section 22.
//   10     as 9 with section 22.
//   11     20-byte records {u32 id, u32 compressed, u64 length, u32 crc}: the CRC-32 of the
//          record's first 16 bytes and the stored payload; no bytes after the last section.
//          Section 18 required, no section 22.
//   12     as 11 with section 22.
// Files and compressed buffers are written as 11 or 12. Raw captures (rewind, rollback, the
// self-check) stay in memory and are written as 9 or 10: their CRCs would cost several times
// the capture itself.
#pragma once
#include "psx_machine_snapshot.h"
#include <cstddef>
#include <cstdint>

#include "psx_snapshot_sections.h"   // the section ids

struct CPUState;

enum : uint32_t {
    BOOT_STATE_MAGIC = 0x50535842u,        // "BXSP"
    BOOT_STATE_VERSION = 11,                // 12 with a plug-in section
    BOOT_STATE_VERSION_RAW = 9,             // 10 with a plug-in section
    BOOT_STATE_VERSION_OLDEST = 7,
    BOOT_STATE_VERSION_NEWEST = 12,
    BOOT_STATE_ABI_TAG = 35,
    BOOT_STATE_CODEGEN_VERSION = 18,
    BOOT_STATE_HEADER_BYTES = 36,
    BOOT_STATE_MAX_BYTES = 67108864,        // 64 MiB: blobs, sections, inflated totals
    BOOT_STATE_RAM8_TAG = 0x384D4252u,
    BOOT_STATE_COOKIE_SALT = 0x2717D54Cu,
};

struct BootStateHeader {
    uint32_t magic, version, bios_checksum, entry_pc, codegen_hash, abi_tag, codegen_version, section_count,
        layout_cookie;
};

struct RbeSnapRing;

extern "C" {

// The 32-bit identity of this build's translated code (header word 4).
uint32_t boot_state_codegen_hash(void);
// The layout cookie this machine writes (header word 8).
uint32_t boot_state_layout_cookie(void);

// Writers: 1 on success. The file form writes compressed sections and publishes the file
// atomically (a failure keeps what was there); the buffer forms allocate (the caller frees);
// capture_raw reuses and grows the caller's buffer (*buffer null exactly when *capacity is 0).
int boot_state_save(CPUState *cpu, uint32_t bios, uint32_t entry, const char *path);
int boot_state_save_buffer(CPUState *cpu, uint32_t bios, uint32_t entry, uint8_t **data, size_t *length);
int boot_state_save_buffer_raw(CPUState *cpu, uint32_t bios, uint32_t entry, uint8_t **data, size_t *length);
int boot_state_capture_raw(CPUState *cpu, uint32_t bios, uint32_t entry, uint8_t **buffer, size_t *capacity,
                           size_t *length);

// One-shot capture at game start.
void boot_state_trigger_capture(CPUState *cpu);

int boot_state_parse_header(const uint8_t *blob, BootStateHeader *out);

// Loaders: the header check, then every section judged before the first byte is applied; 1 on
// success. A failure before applying changes nothing; a failure while applying leaves a
// half-restored machine, which the callers undo from a rollback capture.
typedef int (*BootStateResumeCheck)(uint32_t pc);
int boot_state_load_buffer_checked(const uint8_t *blob, size_t length, uint32_t bios, uint32_t entry, CPUState *cpu,
                                   BootStateResumeCheck resume_ok);
int boot_state_load_buffer_quiet(const uint8_t *blob, size_t length, uint32_t bios, uint32_t entry, CPUState *cpu);
int boot_state_load_checked(const char *path, uint32_t bios, uint32_t entry, CPUState *cpu,
                            BootStateResumeCheck resume_ok);
// How many loads have begun to apply sections to the machine in this process.
uint64_t boot_state_loads_begun(void);

}  // extern "C"
