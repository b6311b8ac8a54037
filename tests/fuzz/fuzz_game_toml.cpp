// game.toml: any file is loaded or refused with an exception, never anything else.
#include <exception>

#include "fuzz_toml_file.h"
#include "game_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    try {
        (void)PSXZorvekV4::load_game_config(fuzz_toml_file("game.toml", data, size));
    } catch (const std::exception &) {
    }
    return 0;
}
