// Mod-offered input: controller sources (a virtual pad that replaces a player's host input),
// pad transforms (rewrite a resolved frame, for example into a NeGcon) and the per-player
// controller-mode override. No SDL here; the pad chain calls these once per VBlank.
#pragma once
#include <cstdint>

#include "pad_ext.h"

struct VAVUvePadTransform {
    uint32_t struct_size;     // 24
    uint32_t allowed_types;   // bit t allows pad type t; 1..15
    uint32_t initial_type;    // 0..3, allowed
    uint32_t reserved;
    int (*callback)(const VAVUvePadFrame *in, VAVUvePadOutput *out, const VAVUvePadTransform *self, uint32_t player);
};
static_assert(sizeof(VAVUvePadTransform) == 24, "mod record layout");
static_assert(sizeof(VAVUveControllerState) == 28 && sizeof(VAVUvePadFrame) == 44 && sizeof(VAVUvePadOutput) == 40,
              "mod record layout");

using ModControllerSourceFn = int (*)(VAVUveControllerState *state);

// -1 none, else 1 analog or 2 digital; reset for each session.
extern int32_t g_mod_controller_mode_override[2];

int psx_mod_set_controller_source(uint32_t player, ModControllerSourceFn fn);
int psx_mod_set_controller_source_connected(uint32_t player, uint32_t connected);
bool mod_controller_source_connected(uint32_t player);
bool mod_controller_source_present(uint32_t player);
// At most one call of the source per player per VBlank; a removed source gives one frame
// flagged released.
bool mod_controller_source_sample(uint32_t player, VAVUveControllerState *state, int *released);
void mod_controller_source_begin_frame(void);
void mod_controller_source_reset(void);

int psx_mod_set_pad_transform(uint32_t player, const VAVUvePadTransform *record);
bool mod_pad_transform_run(uint32_t player, const VAVUvePadFrame *in, const VAVUvePadOutput *previous,
                           VAVUvePadOutput *out);
int mod_pad_transform_initial_type(uint32_t player);
// An active transform, or a removed one whose neutral frame is still due.
bool mod_pad_transform_wanted(uint32_t player);
void mod_pad_transform_reset(void);

int psx_mod_set_controller_mode_override(uint32_t player, uint32_t mode);
