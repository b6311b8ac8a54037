// The state layer's install step: save states, the self-check and rewind poll at the safe
// point (netplay's snapshot poll goes between save states and the self-check), pending save
// and load requests are served at the next safe point, requests are dropped at machine reset,
// the boot snapshot is taken when the game's entry is reached, and a disc the drive mounts
// scopes the slot names.
#include "boot_state.h"
#include "cdrom.h"
#include "psx_core_hooks.h"
#include "psx_install.h"
#include "psx_observers.h"
#include "psx_rewind.h"
#include "psx_selfcheck.h"
#include "savestate.h"
#include "savestate_test.h"

namespace {
void drop_requests(CPUState *, uint32_t) { savestate_reset(); }
void boot_snapshot(CPUState *cpu, uint32_t) { boot_state_trigger_capture(cpu); }
}  // namespace

void psx_state_install(void) {
    psx_observer_add(PSX_OBSERVE_SAFE_POINT, "save states", savestate_poll, nullptr);
    psx_observer_add(PSX_OBSERVE_SAFE_POINT, "self-check", psx_selfcheck_poll, nullptr);
    psx_observer_add(PSX_OBSERVE_SAFE_POINT, "rewind", psx_rewind_poll, nullptr);
    psx_observer_add(PSX_OBSERVE_RESET, "save-state requests", drop_requests, nullptr);
    psx_observer_add(PSX_OBSERVE_GAME_START, "boot snapshot", boot_snapshot, nullptr);
    const PsxStateHooks hooks = {.serve_request = savestate_poll, .self_check_active = psx_selfcheck_enabled};
    psx_set_state_hooks(&hooks);
    cdrom_set_disc_scope_observer(savestate_set_disc_scope);
}
