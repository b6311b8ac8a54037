// No translated code: empty BIOS and game tables, so every guest function is interpreted.
#include "psx_generated.h"

extern "C" const PsxGeneratedTables psx_generated_tables = {
    nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, 0,
};
