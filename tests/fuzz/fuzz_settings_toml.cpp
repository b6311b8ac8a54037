// settings.toml: loading never throws, whatever the file holds.
#include "fuzz_toml_file.h"
#include "user_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    (void)PSXZorvekV4::load_user_settings(fuzz_toml_file("settings.toml", data, size));
    return 0;
}
