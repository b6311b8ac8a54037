// Replacement texture images held in memory (PNG, JPEG or WebP): the probe reads the format and
// size from the header alone, the decode turns the picture into 8-bit RGBA. Both refuse what
// exceeds the limits below with a fixed message, so a pack can skip a bad file and say why.
// Pure functions: any thread, at the same time.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr uint64_t kTextureImageMaxEncoded = 0x4000000;   // 64 MiB of file
constexpr uint64_t kTextureImageMaxDecoded = 0x4000000;   // 64 MiB of RGBA, whatever the budget
constexpr uint32_t kTextureImageMaxSide = 8192;

enum { TEXTURE_IMAGE_PNG = 0, TEXTURE_IMAGE_JPEG = 1, TEXTURE_IMAGE_WEBP = 2 };

struct TextureImageProbe {
    uint32_t width;
    uint32_t height;
    int format;   // TEXTURE_IMAGE_*
};

struct DecodedTextureImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;   // width x height x 4, rows top to bottom, R G B A
};

// budget: the most decoded bytes the caller accepts (capped at 64 MiB). True with the probe
// filled and error empty; false with the message in error and the probe all zero.
bool texture_image_probe(const uint8_t *data, uint64_t size, uint64_t budget, TextureImageProbe *probe,
                         std::string *error);

// The same checks, then the pixels. The image's previous pixels go on entry; false leaves it
// empty with the message in error.
bool texture_image_decode(const uint8_t *data, uint64_t size, uint64_t budget, DecodedTextureImage *image,
                          std::string *error);
