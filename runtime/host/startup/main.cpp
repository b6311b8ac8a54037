// psxzorvek: the player-facing program.
#include "host_startup.h"
#include "psx_install.h"

int main(int argc, char **argv) {
    psx_launcher_install();
    return host_main(argc, argv);
}
