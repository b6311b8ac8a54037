// The machine-state blob's services that the netplay rollback uses: a raw capture into a
// snapshot ring, the header check and the restore of a blob, and the VRAM dirty-row mirror the
// raw captures write through. Main thread.
#pragma once
#include <cstddef>
#include <cstdint>

struct CPUState;
struct RbeSnapRing;

extern "C" {

// Stores an uncompressed blob for tick in the ring through its reusable capture buffer.
int psx_capture_ring_save(RbeSnapRing *ring, uint32_t tick, CPUState *cpu, uint32_t bios, uint32_t entry);

// Raw captures with VRAM dirty tracking copy only dirty rows into a mirror.
uint32_t boot_state_last_vram_dirty_rows(void);
int boot_state_last_vram_incremental(void);
void boot_state_vram_mirror_reset(void);

// Header check: 1 when the blob belongs to this build, BIOS, game and memory layout; every
// mismatch goes into reasons (comma-separated; may be null).
int boot_state_check_buffer(const uint8_t *blob, size_t length, uint32_t bios, uint32_t entry, char *reasons,
                            size_t reasons_size);
// The header check, then every record and section judged as a load would (nothing applied): 1
// when a load would take the blob, else 0 with the refusal's reason.
int boot_state_judge_buffer(const uint8_t *blob, size_t length, uint32_t bios, uint32_t entry, char *reasons,
                            size_t reasons_size);
// The header check, then every section judged before the first byte is applied; 1 on success.
int boot_state_load_buffer(const uint8_t *blob, size_t length, uint32_t bios, uint32_t entry, CPUState *cpu);

}  // extern "C"
