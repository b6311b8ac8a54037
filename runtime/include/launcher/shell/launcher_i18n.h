// The launcher's text lookup: every label and message of the pages passes through it. There are
// no translation tables: a key is its own text.
#pragma once

extern "C" {
// "en".
const char *launcher_i18n_language(void);
// The text for key: the key itself (an empty string for null).
const char *launcher_i18n_text(const char *key);
}
