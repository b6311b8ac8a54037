// psx_texpack: checks a name-keyed texture pack folder as the launcher does before it accepts it.
//
//   psx_texpack validate FOLDER GAME-ID   prints the status line
//
// Exit status 0 when the pack is usable for the game, 1 when it is not, 2 for a bad command.
#include <cstdio>
#include <cstring>

#include "texture_pack_install.h"

int main(int argc, char **argv) {
    if (argc != 4 || std::strcmp(argv[1], "validate") != 0) {
        std::fprintf(stderr, "usage: psx_texpack validate FOLDER GAME-ID\n");
        return 2;
    }
    char installed[4096], status[1024];
    const int usable = gpu_hd_textures_validate_install(argv[2], argv[3], installed, sizeof installed, status, sizeof status);
    std::printf("%s\n", status);
    return usable ? 0 : 1;
}
