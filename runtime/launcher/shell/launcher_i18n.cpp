#include "launcher_i18n.h"

extern "C" {

// Kept for the launcher pages.
const char *launcher_i18n_language(void) { return "en"; }

// Kept for the launcher pages.
const char *launcher_i18n_text(const char *key) { return key ? key : ""; }

}  // extern "C"
