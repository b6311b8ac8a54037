// Stands in for the mod runtime's and the text translator's dispatch observers until they
// exist: no mod or translation watches guest control flow.
#include "fntrace_observers.h"

void mod_runtime_on_dispatch(uint32_t) {}
void text_xlate_on_dispatch(CPUState *, uint32_t) {}
