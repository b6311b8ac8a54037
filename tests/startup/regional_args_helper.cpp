// A stand-in back end for the regional front door's tests: writes its arguments after the
// program, one a line, to "<program>.args" (whole, by a rename), then ends.
#include <cstdio>
#include <string>

int main(int argc, char **argv) {
    if (argc < 1) return 2;
    const std::string out = std::string(argv[0]) + ".args";
    const std::string tmp = out + ".tmp";
    FILE *f = std::fopen(tmp.c_str(), "wb");
    if (!f) return 3;
    for (int i = 1; i < argc; i++) std::fprintf(f, "%s\n", argv[i]);
    if (std::fclose(f) != 0) return 4;
    return std::rename(tmp.c_str(), out.c_str()) == 0 ? 0 : 5;
}
