// One upload-tracking state ("HDT1"), as a save slot's residency file carries it: the check and
// the load into a pack must agree; an accepted state must come back byte for byte when the
// pack saves its tracking again, and a draw over the loaded uploads must be answered; a refused
// one must leave the pack's tracking as it was.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "hd_texture_pack.h"

namespace {

HdTexturePack *s_pack;
std::string s_root;
std::vector<uint16_t> s_vram(524288);

void remove_root(void) {
    std::error_code ec;
    std::filesystem::remove_all(s_root, ec);
}

// A pack of one key in a scratch folder, made once.
HdTexturePack *pack(void) {
    if (s_pack) return s_pack;
    char tmpl[] = "/tmp/psxz-fuzz-hd-XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    s_root = tmpl;
    atexit(remove_root);
    FILE *f = std::fopen((s_root + "/00001234-0.png").c_str(), "wb");
    if (!f) abort();
    std::fputs("not decoded here", f);
    std::fclose(f);
    char err[256];
    if (!hd_texture_pack_create(s_root.c_str(), &s_pack, err, sizeof err)) abort();
    return s_pack;
}

std::string saved(HdTexturePack *p) {
    void *block = nullptr;
    size_t size = 0;
    if (!hd_texture_pack_tracking_state_save(p, &block, &size)) abort();
    std::string out((const char *)block, size);
    std::free(block);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    HdTexturePack *p = pack();
    const std::string before = saved(p);
    const int checked = hd_texture_pack_tracking_state_check(data, size);
    if (hd_texture_pack_tracking_state_load(nullptr, data, size) != checked) abort();
    const int loaded = hd_texture_pack_tracking_state_load(p, data, size);
    if (loaded != checked) abort();
    if (!loaded) {
        if (saved(p) != before) abort();
        return 0;
    }
    if (saved(p) != std::string((const char *)data, size)) abort();
    const HdTextureDrawQuery q{0, 0, 2, 0, 255, 0, 255, 0, 0, s_vram.data(), s_vram.size()};
    HdTextureMatch m;
    if (hd_texture_pack_match(p, &q, &m) < 0) abort();
    char listing[512];
    hd_texture_pack_debug_uploads_at(p, 0, 0, listing, sizeof listing);
    hd_texture_pack_invalidate(p, 100, 100, 300, 200);
    hd_texture_pack_reset_tracking(p);
    return 0;
}
