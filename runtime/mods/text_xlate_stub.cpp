// Stand-in for text translation until it exists: no VRAM patches are kept.
#include "text_xlate.h"

void text_xlate_init(const char *, const char *) {}
