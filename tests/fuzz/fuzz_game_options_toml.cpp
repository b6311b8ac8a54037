// game_options.toml: any schema is read or refused with an exception.
#include <exception>

#include "fuzz_toml_file.h"
#include "game_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    try {
        (void)PSXZorvekV4::load_game_options(fuzz_toml_file("game_options.toml", data, size));
    } catch (const std::exception &) {
    }
    return 0;
}
