// BIOS profile: any file is loaded or refused with an exception.
#include <exception>

#include "bios_profile.h"
#include "fuzz_toml_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    try {
        (void)PSXZorvekV4::load_bios_config(fuzz_toml_file("bios.toml", data, size));
    } catch (const std::exception &) {
    }
    return 0;
}
