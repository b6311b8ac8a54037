// The load/store shadow's suppression count: host code that touches guest memory (the debug
// server) brackets its accesses so that a recording does not see them.
#include "psx_ls_shadow.h"

int g_ls_suppress_record = 0;

void ls_suppress_begin(void) { g_ls_suppress_record++; }
void ls_suppress_end(void) {
    if (g_ls_suppress_record > 0) g_ls_suppress_record--;
}
