// The overlay loader's own state as its rooms share it: the cache identity given at
// initialisation, whether the loader is active and may load now, and the one last-message
// buffer every loader message goes to (messages are not printed). Main thread unless said
// otherwise.
#pragma once
#include <cstddef>
#include <cstdint>

#include "psx_log.h"

enum : uint32_t {
    OVERLAY_CODEGEN_VERSION = 18,
    OVERLAY_CODEGEN_HASH = 0x3D3ADB8Cu,
    OVERLAY_FLAVOR = 0,
    OVERLAY_MODULE_ABI = 35,
    OVERLAY_LAST_MSG_SIZE = 1024,   // room for a message naming a module and its folder in full
};

// Formats the loader's last message, replacing the previous one (any thread).
void overlay_loader_note(const char *fmt, ...) PSX_PRINTF(1, 2);

// 1 once overlay_loader_init finished (it never becomes inactive again).
int overlay_loader_is_active(void);
// 1 while no module may be loaded: loading frozen (the self-check) or netplay re-simulating.
int overlay_loader_loads_held(void);
// The cache folder and the game id given to overlay_loader_init.
const char *overlay_loader_cache_dir(void);
const char *overlay_loader_game_id(void);
// The canonical form of the cache folder, found on first use and kept (any thread); null when
// the folder does not canonicalize.
const char *overlay_loader_canonical_root(void);
// {cache}/{game}/{compiler}/linux-x64 and the tier folder below it (its own code-generator
// folder name in own_tag when given); 0 when it does not fit or no identity was taken.
int overlay_loader_arch_dir(const char *compiler, char *out, size_t size);
int overlay_loader_tier_dir(const char *compiler, char *out, size_t size, char *own_tag, size_t tag_size);
// Takes the identity given to overlay_loader_init: 0 (noted, nothing kept) for a folder that is
// empty or longer than 511 characters, or a game id that is empty, longer than 63 characters or
// would name anything but one folder ('/', '\\', "..").
int overlay_loader_set_identity(const char *cache_dir, const char *game_id, uint32_t config_hash);
void overlay_loader_set_active(void);
