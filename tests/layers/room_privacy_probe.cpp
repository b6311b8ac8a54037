// Compiled as a file of the SPU's room (its include directories): the header its target names is
// the room's own internal header, which it finds, or the MDEC room's, which it must not.
#include PSX_PROBE_HEADER
