/*
 * Keeps its own copy of the mod hooks; null empties it.
 */
#include "gpu_mod_hooks.h"

namespace {
GpuModHooks s_hooks;
}

void gpu_set_mod_hooks(const GpuModHooks *hooks) { s_hooks = hooks ? *hooks : GpuModHooks{}; }
const GpuModHooks &gpu_mod_hooks(void) { return s_hooks; }
