/* What the built-in kernel's ROM, its sources, the host and the tests agree on. Plain #defines
   so that C, assembly and host C++ can all include it. The ports are the kit's (kit_abi.h). */
#ifndef KERNEL_ABI_H
#define KERNEL_ABI_H
#include "kit_abi.h"

/* ROM image: the kernel from offset 0, an embedded PS-X EXE (header and body) at this offset.
   Without one the kernel boots the disc's SYSTEM.CNF. */
#define KERNEL_ROM_EXE_OFFSET 0x40000
#define KERNEL_ROM_EXE_MAX    (KIT_ROM_SIZE - KERNEL_ROM_EXE_OFFSET)

/* The descriptor block at KIT_ROM_DESC_OFFSET: these 8 bytes, then the shell entry and a zero
   DeliverEvent anchor (the kernel answers its event calls itself). */
#define KERNEL_DESC_MAGIC "ZVKKERN1"

/* Exit codes the kernel reports on the exit port: the boot found nothing to run, and an
   exception nothing resolved reached SystemErrorUnresolvedException. */
#define KERNEL_EXIT_NO_BOOT     0xFE
#define KERNEL_EXIT_UNRESOLVED  0xFD
#define KERNEL_EXIT_LOAD_FAILED 0xFC

#endif
