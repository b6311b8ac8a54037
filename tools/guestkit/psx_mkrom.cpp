// psx_mkrom [--kernel] BOOT.bin [PROGRAM.exe] OUT.rom
// Builds a 524288-byte ROM: the boot code at offset 0 and, when given, a PS-X EXE at the EXE
// slot, KIT_ROM_EXE_OFFSET for the kit's boot ROM or, with --kernel, KERNEL_ROM_EXE_OFFSET for
// the built-in kernel. Unused bytes are zero.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kernel_abi.h"
#include "psx_log.h"

static int fail(const char *msg, const char *arg) {
    psx_log_line(stderr, "psx_mkrom", "ERROR: %s%s", msg, arg);
    return 1;
}

static bool read_all(const char *path, std::vector<uint8_t> &out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), {});
    return true;
}

int main(int argc, char **argv) {
    const bool kernel = argc > 1 && strcmp(argv[1], "--kernel") == 0;
    if (kernel) {
        argv++;
        argc--;
    }
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: psx_mkrom [--kernel] BOOT.bin [PROGRAM.exe] OUT.rom\n");
        return 2;
    }
    const size_t slot = kernel ? KERNEL_ROM_EXE_OFFSET : KIT_ROM_EXE_OFFSET;
    std::vector<uint8_t> boot, exe;
    if (!read_all(argv[1], boot)) return fail("cannot read ", argv[1]);
    if (boot.size() > slot) return fail("boot code overlaps the EXE slot: ", argv[1]);
    if (argc == 4) {
        if (!read_all(argv[2], exe)) return fail("cannot read ", argv[2]);
        if (exe.size() < 2048 || memcmp(exe.data(), "PS-X EXE", 8) != 0) return fail("not a PS-X EXE: ", argv[2]);
        if (exe.size() > KIT_ROM_SIZE - slot) return fail("EXE too large for the ROM: ", argv[2]);
    }
    std::vector<uint8_t> rom(KIT_ROM_SIZE, 0);
    memcpy(rom.data(), boot.data(), boot.size());
    if (!exe.empty()) memcpy(&rom[slot], exe.data(), exe.size());

    const char *out_path = argv[argc - 1];
    std::string tmp = std::string(out_path) + ".tmp";
    FILE *out = fopen(tmp.c_str(), "wb");
    if (!out) return fail("cannot write ", tmp.c_str());
    bool ok = fwrite(rom.data(), 1, rom.size(), out) == rom.size();
    ok = (fclose(out) == 0) && ok;
    if (!ok || rename(tmp.c_str(), out_path) != 0) {
        remove(tmp.c_str());
        return fail("cannot write ", out_path);
    }
    return 0;
}
