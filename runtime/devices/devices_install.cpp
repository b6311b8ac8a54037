// The devices library's install step: the drive learns when the game's entry is reached.
#include "cdrom.h"
#include "psx_install.h"
#include "psx_observers.h"

namespace {
void drive_game_started(CPUState *, uint32_t) { cdrom_notify_game_started(); }
}  // namespace

void psx_devices_install(void) {
    psx_observer_add(PSX_OBSERVE_GAME_START, "drive", drive_game_started, nullptr);
}
