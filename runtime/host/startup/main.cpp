// psxzorvek: the player-facing program.
#include "host_startup.h"

int main(int argc, char **argv) { return host_main(argc, argv); }
