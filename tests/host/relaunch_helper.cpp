// Relaunches itself once; the second run writes its arguments (after the program), one a line,
// to the file named by its first argument, then creates "<file>.done".
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host_cmdline.h"

int main(int argc, char **argv) {
    if (argc < 2) return 2;
    if (!std::getenv("RELAUNCH_HELPER_CHILD")) {
        setenv("RELAUNCH_HELPER_CHILD", "1", 1);
        psx_relaunch_self(argc, argv);
        std::fprintf(stderr, "relaunch failed (%s)\n", std::strerror(errno));
        return 1;
    }
    FILE *f = std::fopen(argv[1], "wb");
    if (!f) return 3;
    for (int i = 1; i < argc; i++) std::fprintf(f, "%s\n", argv[i]);
    std::fclose(f);
    const std::string done = std::string(argv[1]) + ".done";
    FILE *d = std::fopen(done.c_str(), "wb");
    if (d) std::fclose(d);
    return 0;
}
