// Stand-ins for the other consoles' binding stores until they are built: they keep nothing,
// write nothing and answer unbound keys, no N64 pad description and the light gun on. The
// PlayStation never reaches them.
#include <cstdio>

#include "launcher_console_stores.h"

void n64_binds_load(const char *) {}
void n64_binds_key_label(int, int, char *out, size_t size) {
    if (size) std::snprintf(out, size, "(unbound)");
}
void n64_binds_set(int, int, int, int, int, int) {}
void n64_binds_reset(int, int) {}
const ZuiPadBindsSpec *n64_pad_spec() { return nullptr; }

void nes_binds_load(const char *) {}
int nes_binds_get(int, int) { return 0; }
void nes_binds_set(int, int, int) {}
void nes_binds_reset(int) {}
int nes_binds_zapper_mouse() { return 1; }
int nes_binds_zapper_crosshair() { return 1; }
void nes_binds_set_zapper(const char *, int, int) {}
int nes_binds_camera_get(int) { return 0; }
void nes_binds_camera_set(int, int) {}
void nes_binds_camera_reset() {}

void genesis_binds_load(const char *) {}
int genesis_binds_key(int, int) { return 0; }
void genesis_binds_set_key(int, int, int) {}
void genesis_binds_pad(int, int, int *type, int *code, int *value) { *type = *code = *value = 0; }
void genesis_binds_set_pad(int, int, int, int, int) {}
void genesis_binds_reset(int) {}

void gb_binds_load(const char *) {}
int gb_binds_get(int, int) { return 0; }
void gb_binds_set(int, int, int) {}
void gb_binds_reset() {}

void generic_binds_load() {}
int generic_binds_get(int, int) { return 0; }
void generic_binds_set(int, int, int) {}
void generic_binds_save() {}
void generic_binds_reset(int) {}
