// Writes the fragment program of every pass of the built-in post-effect presets into a folder,
// as the chain assembles them, for glslangValidator to check at build time.
#include <cstdio>
#include <string>

#include "gl_pfx_chain.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pfx_builtin_programs FOLDER\n");
        return 2;
    }
    for (const char *preset : {"bloom", "fxaa", "fxaa_hq"}) {
        PfxChain chain;
        char err[256];
        if (!pfx_chain_builtin(preset, &chain, err, sizeof err)) {
            std::fprintf(stderr, "pfx_builtin_programs: %s: %s\n", preset, err);
            return 1;
        }
        for (int i = 0; i < chain.pass_count; i++) {
            const std::string path = std::string(argv[1]) + "/" + preset + "_" + chain.passes[i].name + ".frag";
            std::FILE *f = std::fopen(path.c_str(), "w");
            const std::string text = pfx_pass_fragment(chain, i);
            if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
                std::fprintf(stderr, "pfx_builtin_programs: cannot write %s\n", path.c_str());
                return 1;
            }
        }
        pfx_chain_free(&chain);
    }
    return 0;
}
