// The devices library's install step: the GTE behind the interpreter's COP2 instructions (and
// behind a restored CPU context), and the drive learns when the game's entry is reached.
#include "cdrom.h"
#include "gte.h"
#include "psx_core_hooks.h"
#include "psx_install.h"
#include "psx_observers.h"

namespace {
void drive_game_started(CPUState *, uint32_t) { cdrom_notify_game_started(); }

void gte_command(CPUState *cpu, uint32_t command, uint32_t pc) {
    gte_set_command_pc(pc);
    gte_execute(cpu, command);
}
}  // namespace

void psx_devices_install(void) {
    const PsxCop2Hooks cop2 = {gte_command,    gte_read_data,  gte_read_ctrl, gte_write_data,
                               gte_write_ctrl, gte_precision_store_word, gte_canonicalize_cpu_state};
    psx_set_cop2_hooks(&cop2);
    psx_observer_add(PSX_OBSERVE_GAME_START, "drive", drive_game_started, nullptr);
}
