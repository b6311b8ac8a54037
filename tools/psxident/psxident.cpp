// psxident: prints what the runtime makes of a disc image or a BIOS file, as key=value lines.
//
//   psxident disc FILE   identity, TOC fingerprint and content SHA-256 of a disc image
//   psxident bios FILE   the launcher's BIOS verdict and the file's CRC-32
//
// Exit status 0 when the disc opened / the BIOS is usable, 1 otherwise, 2 for a bad command.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "bios_choice.h"
#include "crc32.h"
#include "disc_content.h"
#include "disc_identity.h"
#include "disc_path.h"
#include "launcher_bridge_state.h"

namespace {

void line(const char *key, const std::string &value) { std::printf("%s=%s\n", key, value.c_str()); }
void line(const char *key, bool value) { std::printf("%s=%d\n", key, value ? 1 : 0); }
void line(const char *key, long long value) { std::printf("%s=%lld\n", key, value); }

int ident_disc(const char *file) {
    const PSXZorvekV4::DiscPathResolution r = PSXZorvekV4::resolve_disc_path(file);
    const PSXZorvekV4::DiscIdentity id = PSXZorvekV4::identify_disc(file, "", 0, false, true, nullptr);
    std::string sha, sha_error;
    const bool hashed = PSXZorvekV4::disc_content_sha256(file, sha, &sha_error);
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08X", id.crc32);
    line("mount_path", r.mount_path.string());
    line("data_path", r.data_path.string());
    line("used_cue", r.used_cue);
    line("bin_to_cue", r.bin_to_cue);
    line("fell_back", r.fell_back);
    line("image_opened", id.image_opened);
    line("iso_header_found", id.iso_header_found);
    line("volume_id", id.volume_id);
    line("boot_serial", id.boot_serial);
    line("region", id.region);
    line("toc_opened", id.toc_opened);
    line("track_count", (long long)id.track_count);
    line("sector_count", (long long)id.sector_count);
    line("toc_fingerprint", id.toc_fingerprint);
    line("crc32", id.crc_computed ? std::string(crc) : std::string());
    line("content_sha256", sha);
    if (!r.message.empty()) line("note", r.message);
    if (!id.error.empty()) line("error", id.error);
    if (!hashed) line("content_error", sha_error);
    return id.image_opened ? 0 : 1;
}

// CRC-32 of the whole file in 1 MiB blocks; false when it cannot be read.
bool file_crc(const char *file, uint32_t *crc, unsigned long long *size) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    static char block[1 << 20];
    uint32_t reg = 0xFFFFFFFFu;
    *size = 0;
    while (in) {
        in.read(block, sizeof block);
        if (in.gcount() <= 0) break;
        reg = crc32_update(reg, block, (size_t)in.gcount());
        *size += (unsigned long long)in.gcount();
    }
    if (in.bad()) return false;
    *crc = ~reg;
    return true;
}

int ident_bios(const char *file) {
    ZorvekLauncherCBiosVerify v;
    ae_bios_verify(file, &v);
    uint32_t crc = 0;
    unsigned long long size = 0;
    char crc_text[9] = "";
    if (file_crc(file, &crc, &size)) std::snprintf(crc_text, sizeof crc_text, "%08X", crc);
    line("usable", v.usable != 0);
    line("crc_warning", v.crc_mismatch != 0);
    line("needs_prepare", v.needs_prepare != 0);
    line("message", std::string(v.message));
    line("size", (long long)size);
    line("crc32", std::string(crc_text));
    return v.usable ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    g_launcher_bridge.argv0 = argc > 0 ? argv[0] : nullptr;
    if (argc == 3 && std::strcmp(argv[1], "disc") == 0) return ident_disc(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "bios") == 0) return ident_bios(argv[2]);
    std::fprintf(stderr, "usage: psxident disc FILE | psxident bios FILE\n");
    return 2;
}
