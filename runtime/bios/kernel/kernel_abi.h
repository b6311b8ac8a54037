/* What the built-in kernel's ROM, its sources, the host and the tests agree on. Plain #defines
   so that C, assembly and host C++ can all include it. The ports are the kit's (kit_abi.h). */
#ifndef KERNEL_ABI_H
#define KERNEL_ABI_H
#include "kit_abi.h"

/* ROM image: the kernel from offset 0, an embedded PS-X EXE (header and body) at this offset.
   Without one the kernel boots the disc's SYSTEM.CNF. */
#define KERNEL_ROM_EXE_OFFSET 0x40000
#define KERNEL_ROM_EXE_MAX    (KIT_ROM_SIZE - KERNEL_ROM_EXE_OFFSET)

/* A text larger than the slot holds stays with the runner, as with the kit's ROM: the ROM holds
   the header, the kernel writes the header's ROM address to KIT_EXE_PORT, and the runner stores
   the text at its load address and KIT_EXE_LOADED at this word (the last of the boot
   argument's area, unused when the kernel boots its ROM's program), which the kernel checks
   and clears. */
#define KERNEL_ROM_BODY_MAX   (KERNEL_ROM_EXE_MAX - 0x800)
#define KERNEL_EXE_ACK        0x800001FC

/* The descriptor block at KIT_ROM_DESC_OFFSET: these 8 bytes, then the shell entry and a zero
   DeliverEvent anchor (the kernel answers its event calls itself). */
#define KERNEL_DESC_MAGIC "ZVKKERN1"

/* Exit codes the kernel reports on the exit port: the boot found nothing to run, and an
   exception nothing resolved reached SystemErrorUnresolvedException. */
#define KERNEL_EXIT_NO_BOOT     0xFE
#define KERNEL_EXIT_UNRESOLVED  0xFD
#define KERNEL_EXIT_LOAD_FAILED 0xFC

#endif
