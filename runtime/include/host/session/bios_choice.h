// BIOS search, identification and the choice at launch: BIOS names turned into files, a file
// identified by size and CRC-32, a retail dump found near the executable, the file for a
// netplay session's settled BIOS, the one back end activated for a session, and the
// launcher's BIOS verdict and preparation job.
//
// This build runs any 524288-byte retail image: through its compiled module when one exists
// or can be built, else through the interpreted retail back end (unknown CRC-32s warned).
// The bundled OpenBIOS counts only when its back end is usable; in its place the built-in
// kernel (psx_kernel.h) is the BIOS when no retail image is chosen. It has no file: the
// choice names it by bios_builtin_path(). Main thread, except ae_bios_prepare and
// resolve_bios_path on the launcher's single job worker.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "bios_rom_search.h"
#include "psx_bios_backend.h"
#include "zorvek_launcher_verdicts.h"

// Start-up stores the game's display name (dialog titles) and the title's openbios switch.
void bios_choice_set_game_name(const std::string &name);
const std::string &picker_game_name(void);
void bios_choice_set_openbios_allowed(bool allowed);
// The bundled OpenBIOS is allowed for the title and its back end can boot.
bool bios_choice_openbios_offered(void);

// A BIOS argument (command line, settings, launcher) as a file: absolute, relative to the
// executable, by model name, or found in the BIOS folders; empty for an empty argument.
std::filesystem::path resolve_bios_path(const char *arg, const char *argv0);
// The same made canonical (absolute when that fails) when the file exists, else empty.
std::filesystem::path resolve_existing_bios_path(const char *arg, const char *argv0);
// The usable registered back end built from exactly this file's image, or null. The file is
// read only when its size is that of a registered image or of a retail dump; *out_size and
// (after a read) *out_crc are stored when given.
const PsxBiosBackend *bios_backend_for_file(const std::filesystem::path &p, uint32_t *out_crc, uint64_t *out_size);
// A usable SCPH-1001 dump in the BIOS folders of the executable folder or its first parents.
std::filesystem::path discover_retail_bios_near(const char *argv0);
// The BIOS file of a netplay session whose players settled on token ("openbios", "scph1001")
// and crc (0: any). 0 for an empty or unknown token.
int resolve_match_session_bios_path(const char *session_token, uint32_t crc, const std::filesystem::path &candidate,
                                    const char *bios_arg, const char *argv0, std::filesystem::path *out_path,
                                    const char **out_image_id);

// The path that names the built-in kernel, "(built-in kernel)", and the test for it.
const std::filesystem::path &bios_builtin_path(void);
bool bios_is_builtin(const std::filesystem::path &p);
// The BIOS an empty BIOS field means: the bundled OpenBIOS file when its back end is usable,
// else the built-in kernel.
std::filesystem::path bios_bundled_choice(const char *argv0);

// Activates the back end of the BIOS file (or the built-in kernel), building its module first
// when needed; shows the failure and returns false otherwise.
bool validate_bios_for_launch(const std::filesystem::path &p);
// Chooses, validates and activates the session's BIOS; the ROM file to load, or empty after
// a message. explicit_arg: arg came from the command line or the settings.
std::filesystem::path resolve_bios_for_runtime(const char *arg, const char *argv0, bool explicit_arg);

extern "C" {
// The launcher's BIOS field check: 0 only for a null record.
int ae_bios_verify(const char *path, ZorvekLauncherCBiosVerify *v);
// Builds the module of a retail image once (launcher job); 1, or 0 with the reason in err.
int ae_bios_prepare(const char *path, char *err, size_t err_size,
                    void (*progress)(void *user, float fraction, const char *text), void *user);
void ae_bios_prepare_progress(void *ctx, float fraction, const char *text);
}

// Tests only: the executable folder of the last session start is forgotten.
void bios_choice_test_reset(void);
