/*
 * Recognises an encoded image by its leading bytes, reads its dimensions from the header, and
 * expands it to four bytes a pixel with stb_image for PNG and JPEG or libwebp for WebP. The decode
 * runs the probe first, so the size, side and budget limits are settled before a pixel buffer is
 * allocated. Pixels are gathered in a local vector and moved into the result last, which keeps the
 * result empty on failure. No state survives a call.
 */
#include "texture_image_decode.h"

#include <cstring>
#include <new>

#include <stb/stb_image.h>
#include <webp/decode.h>

namespace {

// Resets the probe along with setting the message, so a format already recognised does not leak
// out of a refused call.
bool refuse(TextureImageProbe *probe, std::string *error, const char *text) {
    *probe = TextureImageProbe{};
    if (error) *error = text;
    return false;
}

bool is_png(const uint8_t *d, uint64_t n) {
    static const uint8_t sig[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    return n > 7 && std::memcmp(d, sig, 8) == 0;
}
bool is_jpeg(const uint8_t *d, uint64_t n) { return n >= 2 && d[0] == 0xFF && d[1] == 0xD8; }
bool is_webp(const uint8_t *d, uint64_t n) {
    return n > 11 && std::memcmp(d, "RIFF", 4) == 0 && std::memcmp(d + 8, "WEBP", 4) == 0;
}

}  // namespace

bool texture_image_probe(const uint8_t *data, uint64_t size, uint64_t budget, TextureImageProbe *probe,
                         std::string *error) {
    if (error) error->clear();
    TextureImageProbe p{};
    if (!data || size == 0) return refuse(probe, error, "texture image is empty");
    // The casts of size to int for stb_image rely on this limit having been applied.
    if (size > kTextureImageMaxEncoded) return refuse(probe, error, "texture image exceeds 64 MiB encoded limit");
    int w = 0, h = 0, channels = 0;
    if (is_png(data, size) || is_jpeg(data, size)) {
        p.format = is_png(data, size) ? TEXTURE_IMAGE_PNG : TEXTURE_IMAGE_JPEG;
        if (!stbi_info_from_memory(data, (int)size, &w, &h, &channels))
            return refuse(probe, error, p.format == TEXTURE_IMAGE_PNG ? "malformed PNG texture image header"
                                                                      : "malformed JPEG texture image header");
    } else if (is_webp(data, size)) {
        p.format = TEXTURE_IMAGE_WEBP;
        WebPBitstreamFeatures f;
        if (WebPGetFeatures(data, (size_t)size, &f) != VP8_STATUS_OK)
            return refuse(probe, error, "malformed WebP texture image header");
        if (f.has_animation) return refuse(probe, error, "animated WebP texture images are unsupported");
        w = f.width;
        h = f.height;
    } else {
        return refuse(probe, error, "texture image must be PNG, JPEG, or WebP");
    }
    // The signed tests come first, so the casts to unsigned see positive values only.
    if (w < 1 || h < 1 || (uint32_t)w > kTextureImageMaxSide || (uint32_t)h > kTextureImageMaxSide)
        return refuse(probe, error, "texture image dimensions exceed 8192 pixels per side");
    const uint64_t cap = budget < kTextureImageMaxDecoded ? budget : kTextureImageMaxDecoded;
    // Multiplied in 64 bits. 4096 x 4096 x 4 is 67108864, exactly the largest cap, and passes; one
    // more row is refused.
    if ((uint64_t)w * (uint64_t)h * 4 > cap)
        return refuse(probe, error, "texture image exceeds decoded RGBA budget (maximum 64 MiB)");
    p.width = (uint32_t)w;
    p.height = (uint32_t)h;
    *probe = p;
    return true;
}

bool texture_image_decode(const uint8_t *data, uint64_t size, uint64_t budget, DecodedTextureImage *image,
                          std::string *error) {
    *image = DecodedTextureImage{};
    TextureImageProbe p;
    if (!texture_image_probe(data, size, budget, &p, error)) return false;
    // Cannot overflow, because the probe has already held this product to the cap.
    const size_t bytes = (size_t)p.width * p.height * 4;
    std::vector<uint8_t> rgba;
    if (p.format == TEXTURE_IMAGE_WEBP) {
        try {
            rgba.assign(bytes, 0);
        } catch (const std::bad_alloc &) {
            if (error) *error = "texture image allocation failed";
            return false;
        }
        if (!WebPDecodeRGBAInto(data, (size_t)size, rgba.data(), bytes, (int)p.width * 4)) {
            if (error) *error = "malformed WebP texture image payload";
            return false;
        }
    } else {
        int w = 0, h = 0, channels = 0;
        // The final 4 asks for RGBA whatever the file holds; channels receives the file's own
        // count and is not used.
        stbi_uc *pixels = stbi_load_from_memory(data, (int)size, &w, &h, &channels, 4);
        if (!pixels) {
            if (error) *error = "malformed PNG/JPEG texture image payload";
            return false;
        }
        // Failures are noted here rather than returned at once, so that the buffer from stb_image
        // is freed on every path, a failed allocation included.
        const char *fault = nullptr;
        // The copy length comes from the header's dimensions, so it fits the decoded buffer only
        // if both agree.
        if ((uint32_t)w != p.width || (uint32_t)h != p.height) {
            fault = "texture dimensions changed during decode";
        } else {
            try {
                rgba.assign(pixels, pixels + bytes);
            } catch (const std::bad_alloc &) {
                fault = "texture image allocation failed";
            }
        }
        stbi_image_free(pixels);
        if (fault) {
            if (error) *error = fault;
            return false;
        }
    }
    image->width = p.width;
    image->height = p.height;
    image->rgba = std::move(rgba);
    return true;
}
