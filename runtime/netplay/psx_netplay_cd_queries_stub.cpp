// Stand-ins for the netplay session's queries that the CD-ROM drive makes, until the session's
// diagnostics and rollback glue exist: no CD-bisect window, never re-simulating.
#include "psx_netplay.h"

int psx_netplay_cd_bisect_active(void) { return 0; }
int psx_netplay_is_resimulating(void) { return 0; }
