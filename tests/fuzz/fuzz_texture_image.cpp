// One replacement image file as a pack hands it over: the probe and the decode with a budget
// taken from the first byte (0 to 64 MiB and beyond). Both must agree on whether the header is
// acceptable, a decode must give exactly the probed size in RGBA, and a refusal must leave the
// records empty.
#include <cstdlib>
#include <string>

#include "texture_image_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const uint64_t budget = data[0] == 255 ? ~0ull : (uint64_t)data[0] << 18;   // steps of 256 KiB
    data++, size--;
    TextureImageProbe probe;
    std::string probe_error, decode_error;
    const bool probed = texture_image_probe(data, size, budget, &probe, &probe_error);
    if (probed != probe_error.empty()) abort();
    if (!probed && (probe.width || probe.height || probe.format)) abort();
    DecodedTextureImage image;
    const bool decoded = texture_image_decode(data, size, budget, &image, &decode_error);
    if (decoded && !probed) abort();
    if (decoded && (image.width != probe.width || image.height != probe.height ||
                    image.rgba.size() != (size_t)image.width * image.height * 4))
        abort();
    if (!decoded && (!image.rgba.empty() || decode_error.empty())) abort();
    if (!probed && decode_error != probe_error) abort();
    return 0;
}
