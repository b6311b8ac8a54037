// Between the disc logic and the rest of the program: the launcher's disc verdict (which also
// publishes the disc's TOC fingerprint for netplay), the preparation of a raw 2448-byte dump
// with the converter script, and the text image guard armed once per session boot.
#pragma once
#include <cstddef>
#include <cstdint>

#include "zorvek_launcher_verdicts.h"

extern "C" {
// 0 (nothing touched) for a null or empty path or a null record; else fills it and returns 1.
int ae_disc_verify(const char *path, ZorvekLauncherCDiscVerify *record);
// Runs <executable folder>/tools/prepare_disc.py on the dump; 1 with the prepared image's path
// in out_path, else 0 with the reason in message (when given).
int ae_prepare_disc(const char *source, char *out_path, size_t out_size, char *message, size_t message_size);
}

// Registers a reference copy of the game's text image, from the local executable or the
// disc's boot executable, at load_address & 0x1FFFFFFF. Logs one line on standard output.
void arm_text_image_guard(const char *local_exe_path, uint32_t load_address, const char *disc_path);

// The guest memory core's registration (dirty_ram_register_text_image); tests install a fake,
// null restores it.
typedef void (*TextImageRegisterFn)(uint32_t phys, const uint8_t *bytes, uint32_t size);
void text_image_guard_set_register(TextImageRegisterFn fn);
