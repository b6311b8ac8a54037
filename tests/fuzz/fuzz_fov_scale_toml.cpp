// The [video] fov_scale reader: any file gives a scale in (0, 8].
#include <cstdlib>

#include "fuzz_toml_file.h"
#include "projection_scale.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const double scale = psx_projection_scale_load_config(fuzz_toml_file("game.toml", data, size));
    if (!(scale > 0.0 && scale <= 8.0)) std::abort();
    return 0;
}
