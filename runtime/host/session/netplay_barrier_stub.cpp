// Stands in for the netplay barrier until netplay is built: netplay never runs in this build,
// so there are no peers to wait for and the call returns at once.
#include "netplay_barrier.h"

void netplay_barrier_admit(int) {}
