// Stand-in for the widescreen engine's auto-UI prepass until it exists: the prepass and its
// checks do nothing (the rank is kept with the tags).
#include "gpu_ws_linked_list.h"

void gpu_ws_prepass_linked_list(uint32_t) {}
void gpu_ws_validate_linked_list_header(uint32_t, uint32_t) {}
void gpu_ws_validate_linked_list_node(uint32_t, uint32_t) {}
