// Stands in for the data-shard capture's thread-switch notice until data shards exist.
#include "psx_ls_shadow.h"

void ds_note_thread_switch(void) {}
