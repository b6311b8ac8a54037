// Stand-in for the netplay session's CD-bisect query that the CD-ROM drive makes, until the
// session's diagnostics exist: no CD-bisect window.
#include "psx_netplay.h"

int psx_netplay_cd_bisect_active(void) { return 0; }
