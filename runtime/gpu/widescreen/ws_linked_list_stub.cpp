// Stand-in for the widescreen engine's linked-list tracking until the engine exists: the rank
// is kept, the prepass and its checks do nothing.
#include "gpu_ws_linked_list.h"

int gp0_ot_rank = -1;

void gpu_ws_begin_linked_list(void) { gp0_ot_rank = -1; }
void gpu_ws_end_linked_list(void) { gp0_ot_rank = -1; }
void gpu_ws_restore_linked_list_rank(int rank) { gp0_ot_rank = rank; }
void gpu_set_gp0_linked_list_node(uint32_t, uint32_t word_count) {
    if (word_count == 0) gp0_ot_rank++;
}
void gpu_ws_prepass_linked_list(uint32_t) {}
void gpu_ws_validate_linked_list_header(uint32_t, uint32_t) {}
void gpu_ws_validate_linked_list_node(uint32_t, uint32_t) {}
