// Stand-in for text translation until it exists: no VRAM patches are kept, and no tables are
// loaded for the debug view to show.
#include "text_xlate.h"

void text_xlate_init(const char *, const char *) {}

int text_xlate_debug_json(const char *, char *out, int size) {
    if (out && size > 0) out[0] = 0;
    return -1;
}
