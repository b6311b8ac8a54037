// The game's configuration of the Generate host and the forwarders the launcher's hooks call.
#include "psxzorvek_codegen_host.h"

namespace {

const CodegenHostConfig kCodegenConfig = {
    "Skarnwell",
    "SKARNWELL_PROJECT_ROOT",
    "SKARNWELL_BUILD_DIR",
    "SKARNWELL_FORCE_SETUP",
    "psxzorvek/psxzorvek_cli.py",
    "game.toml",
    "game.toml",
    "generated/ZKRN_418.05_dispatch.cpp",
    "build-release",
    "psx-runtime",
    "Skarnwell",
    "Builds the game in place with the portable toolchain.",
    "Uses your legal disc with the local psxzorvek SDK to generate BIOS + game C, then quits and rebuilds via a "
    "helper. Afterward, this setup exe forwards to build-release/ (bios, mods, settings).",
    "Uses your legal disc with the local psxzorvek SDK to generate BIOS + game C. Rebuild into build-release/, then "
    "relaunch this setup exe (it forwards to the product build).",
    nullptr,
    nullptr,
};

}  // namespace

const CodegenHostConfig *psx_codegen_config(void) { return &kCodegenConfig; }

void psx_codegen_forward_if_built(int argc, char **argv) {
    psxzorvek_codegen_host_forward_if_built(psx_codegen_config(), argc, argv);
}

void psx_codegen_setup_apply(ZorvekLauncherCGameInfo *info) { psxzorvek_codegen_host_apply(info, psx_codegen_config()); }
