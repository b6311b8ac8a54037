// The test game as the linked variant.
#include "testgame.h"

extern "C" const PsxGeneratedTables psx_generated_tables = PSX_TESTGAME_TABLES_INIT;
