// The BIOS back ends' install step: the dispatcher takes the linked variant's tables, and the
// call-emulation rings and the guest's TTY line start empty at every machine reset.
#include "bios_hle.h"
#include "guest_tty.h"
#include "psx_dispatch.h"
#include "psx_generated.h"
#include "psx_install.h"
#include "psx_observers.h"

namespace {
void reset_hle_rings(CPUState *, uint32_t) { psx_hle_ring_reset(); }
void reset_guest_tty(CPUState *, uint32_t) { psx_guest_tty_reset(); }
}  // namespace

void psx_bios_install(void) {
    psx_dispatch_set_linked_tables(&psx_generated_tables);
    psx_observer_add(PSX_OBSERVE_RESET, "BIOS call rings", reset_hle_rings, nullptr);
    psx_observer_add(PSX_OBSERVE_RESET, "guest TTY", reset_guest_tty, nullptr);
}
