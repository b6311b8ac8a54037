// Widescreen engine's ordering-table tracking, kept in step by GPU linked-list DMA.
#pragma once
#include <cstdint>

extern "C" {
extern uint16_t gp0_ot_rank;   // rank of the node being executed, 0xFFFF outside a walk

void gpu_ws_begin_linked_list(void);
void gpu_ws_end_linked_list(void);
void gpu_ws_restore_linked_list_rank(uint16_t rank);
void gpu_set_gp0_linked_list_node(uint32_t address, uint32_t word_count);
void gpu_ws_prepass_linked_list(uint32_t address);
void gpu_ws_validate_linked_list_header(uint32_t address, uint32_t header);
void gpu_ws_validate_linked_list_node(uint32_t address, uint32_t word_count);
}
