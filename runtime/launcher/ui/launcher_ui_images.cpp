// The launcher's pictures, from "assets/img/" beside the program (or the host's own paths).
#include <cstdio>
#include <string>

#include "launcher_frame.h"
#include "launcher_panels.h"

namespace {

// One record for the whole launcher: lui_images hands out a reference to it, so pages see each
// reload without asking again.
LuiImages g_images;

constexpr int kPadColourKeyTolerance = 24;
// An uncompressed or packed TGA file opens with an 18-byte header, and its byte 16 holds the bits
// per pixel.
constexpr int kTgaHeaderBytes = 18, kTgaBitsPerPixel = 16;

const char *const kCartFiles[5] = {"cart_empty.tga", "cart_red.tga", "cart_blue.tga", "cart_yellow.tga",
                                   "cart_green.tga"};

std::string img(const char *file) { return asset((std::string("assets/img/") + file).c_str()); }

void load(LauncherTexture *t, const std::string &path) { launcher_texture_load(t, path.c_str()); }

}  // namespace

// Returns 1 only when a full header was read and it declares 32 bits per pixel. A null path, a
// file that won't open, a short file or a 24-bit picture gives 0, which sends the pad down the
// colour-key path.
int lui_pad_image_keeps_alpha(const char *path) {
    FILE *f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) return 0;
    unsigned char h[kTgaHeaderBytes];
    const bool whole = std::fread(h, 1, sizeof h, f) == sizeof h;
    std::fclose(f);
    return whole && h[kTgaBitsPerPixel] == 32;
}

void lui_images_load(const LauncherModel *m) {
    // The record is emptied without freeing its textures, so a reload needs lui_images_free first.
    // Slots skipped below stay empty.
    g_images = LuiImages{};
    const LauncherSystemProfile *prof = m ? m->profile : nullptr;
    // An empty host path counts as none. A host path goes to asset() as it stands, without the
    // "assets/img/" prefix.
    const char *boxart = m && m->host.boxart_path && m->host.boxart_path[0] ? m->host.boxart_path : nullptr;
    load(&g_images.boxart, boxart ? asset(boxart) : img("boxart.tga"));
    const std::string pad = img(prof && prof->pad_images[0] ? prof->pad_images[0] : "pad.tga");
    if (lui_pad_image_keeps_alpha(pad.c_str())) load(&g_images.pad, pad);
    else launcher_texture_load_colorkey(&g_images.pad, pad.c_str(), kPadColourKeyTolerance);
    // Unlike the main pad picture, these two have no default file.
    if (prof && prof->pad_images[1]) load(&g_images.pad_analog, img(prof->pad_images[1]));
    if (prof && prof->pad_images[2]) load(&g_images.pad_digital, img(prof->pad_images[2]));
    load(&g_images.brand, img(prof && prof->brand_image ? prof->brand_image : "brand_mark.tga"));
    if (prof && prof->pak_per_port > 0) {
        for (int i = 0; i < 5; ++i) load(&g_images.cart[i], img(kCartFiles[i]));
        load(&g_images.tpak, img("tpak_empty.tga"));
    }
    load(&g_images.verdict_ok, img("verdict_ok.tga"));
    load(&g_images.verdict_warn, img("verdict_warn.tga"));
    load(&g_images.verdict_bad, img("verdict_bad.tga"));
    load(&g_images.verdict_none, img("verdict_none.tga"));
    load(&g_images.memcard, img("memcard.tga"));
}

// Kept for the launcher's pages (box art, pad, verdict and memory-card pictures).
const LuiImages &lui_images(void) { return g_images; }

void lui_images_free(void) {
    // The list is written by hand: a texture added to LuiImages must be added here too, or it is
    // never freed.
    LauncherTexture *all[] = {&g_images.boxart, &g_images.pad, &g_images.pad_analog, &g_images.pad_digital,
                              &g_images.brand, &g_images.wordmark, &g_images.cart[0], &g_images.cart[1],
                              &g_images.cart[2], &g_images.cart[3], &g_images.cart[4], &g_images.tpak,
                              &g_images.verdict_ok, &g_images.verdict_warn, &g_images.verdict_bad,
                              &g_images.verdict_none, &g_images.memcard};
    for (LauncherTexture *t : all) launcher_texture_free(t);
}
