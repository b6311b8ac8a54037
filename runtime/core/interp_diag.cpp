// Neutral stand-in for the interpreter's card-data write diagnostics until they exist.
#include "interp_diag.h"

int g_card_data_writes_watch = 0;

void card_data_writes_check(uint32_t, uint32_t, int) {}
