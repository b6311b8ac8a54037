#include "host_image_file.h"

#include <cstdio>

#include <stb/stb_image.h>

namespace {

bool read_whole(const char *path, long max_bytes, std::vector<uint8_t> *bytes) {
    FILE *f = path && *path ? std::fopen(path, "rb") : nullptr;
    if (!f) return false;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    bool ok = size > 0 && size <= max_bytes && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        bytes->resize((size_t)size);
        ok = std::fread(bytes->data(), 1, bytes->size(), f) == bytes->size();
    }
    std::fclose(f);
    return ok;
}

}  // namespace

bool host_image_decode_file(const char *path, long max_bytes, int max_side, std::vector<uint8_t> *rgba, int *width,
                            int *height) {
    std::vector<uint8_t> bytes;
    if (!read_whole(path, max_bytes, &bytes)) return false;
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(bytes.data(), (int)bytes.size(), &w, &h, &channels)) return false;
    if (w <= 0 || h <= 0 || w > max_side || h > max_side) return false;
    stbi_uc *pixels = stbi_load_from_memory(bytes.data(), (int)bytes.size(), &w, &h, &channels, 4);
    if (!pixels) return false;
    if (w <= 0 || h <= 0 || w > max_side || h > max_side) {
        stbi_image_free(pixels);
        return false;
    }
    rgba->assign(pixels, pixels + (size_t)w * (size_t)h * 4);
    stbi_image_free(pixels);
    *width = w;
    *height = h;
    return true;
}
