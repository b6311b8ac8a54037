// Stands in for the boot snapshot until save states exist: nothing is captured.
#include "fntrace_observers.h"

void boot_state_trigger_capture(CPUState *) {}
