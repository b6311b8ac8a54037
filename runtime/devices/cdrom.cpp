// Neutral stand-in for the CD-ROM controller until it exists: no registers, no events.
#include "cdrom.h"

uint32_t cdrom_read(uint32_t) { return 0; }
void cdrom_write(uint32_t, uint32_t) {}
uint32_t cdrom_cycles_to_irq(uint32_t) { return 0xFFFFFFFFu; }
void cdrom_advance(uint32_t) {}
int cdrom_dma_ready(void) { return 0; }
uint32_t cdrom_dma_read(void) { return 0; }
uint32_t cdrom_dma_sector_word_count(void) { return 512; }
int32_t cdrom_get_setloc_lba(void) { return -1; }
void cdrom_debug_snapshot(CdromDebugSnapshot *out) {
    if (out) *out = CdromDebugSnapshot{};
}
