// DMA controller surface used by the bus, the scheduler and the store path.
#pragma once
#include <cstdint>

extern "C" {

extern int32_t g_dma_exec_depth;      // above 0 while the controller moves data
extern uint32_t g_dma_initiator_pc;   // guest PC that started the running transfer
extern uint32_t g_dma_cur_ch;
extern uint32_t g_dma_cur_madr;
extern uint32_t g_dma_cur_bcr;

void dma_init(void);
uint32_t dma_read(uint32_t address);
void dma_write(uint32_t address, uint32_t value);
void dma_write_masked(uint32_t address, uint32_t value, uint32_t mask);
uint32_t dma_cycles_to_internal_event(void);
uint32_t dma_cycles_to_irq(uint32_t irq_mask);
uint32_t dma_cycles_to_deliverable_irq(uint32_t irq_mask);
void dma_advance(uint32_t cycles);
int dma_cdrom_transfer_active(void);

}  // extern "C"
