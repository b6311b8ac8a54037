/* What the kit's boot ROM, its programs and the host tools agree on. Plain #defines so that
   C, assembly and host C++ can all include it. */
#ifndef KIT_ABI_H
#define KIT_ABI_H

/* ROM image: boot code at offset 0, the embedded PS-X EXE (header and body) at this offset. */
#define KIT_ROM_SIZE        0x80000
#define KIT_ROM_EXE_OFFSET  0x10000
#define KIT_ROM_EXE_MAX     (KIT_ROM_SIZE - KIT_ROM_EXE_OFFSET)

/* A program body larger than this stays with the runner: the ROM holds only the header, and
   the boot code asks for the body by writing the header's ROM address (a word) to
   KIT_EXE_PORT. The runner stores the body at the header's load address and KIT_EXE_LOADED at
   KIT_EXE_ACK, a kernel RAM word that the boot code checks and clears again. */
#define KIT_ROM_BODY_MAX    (KIT_ROM_EXE_MAX - 0x800)
#define KIT_EXE_PORT        0x1F802084
#define KIT_EXE_ACK         0x80000FF0
#define KIT_EXE_LOADED      0x4C58454B /* "KEXL" */

/* The project's own kit programs say so in their PS-X EXE header: these 16 bytes (the text
   and its terminator) at this header offset, past the region text. Runners boot the kit's ROM
   for them and the built-in kernel for any other program. */
#define KIT_EXE_MARK_OFFSET 0x7F0
#define KIT_EXE_MARK        "ZVK KIT PROGRAM"

/* Stack top used when the EXE header names no stack. */
#define KIT_DEFAULT_STACK   0x801FFFF0

/* Expansion region 2 ports the kit writes to (the console drops these writes; developer tools
   watch them): one byte of TTY text, and the exit code (a word) that ends the program. */
#define KIT_TTY_PORT        0x1F802023
#define KIT_EXIT_PORT       0x1F802080

/* TTY input: a word read here takes the next byte a runner has from its standard input,
   KIT_TTY_IN_BYTE | byte; KIT_TTY_IN_END once that input has ended; 0 while no byte has come
   yet, and always where no runner answers. */
#define KIT_TTY_IN_PORT     0x1F802090
#define KIT_TTY_IN_BYTE     0x100
#define KIT_TTY_IN_END      0x200

/* The built-in kernel writes here (a word) the address of a record of a call it does not
   implement: table (0xA0, 0xB0, 0xC0), function number, a0-a3 and ra, seven words. The
   runners put it in the debug server's BIOS-call recorder. */
#define KIT_CALL_PORT       0x1F802088

/* A program asks whether a player watches it: it writes the address of a RAM word here (a
   word), and a runner whose game window shows the picture stores KIT_WINDOW_SHOWN in that word
   at once. Headless runs, hidden windows and the console leave the word as it was. */
#define KIT_WINDOW_PORT     0x1F80208C
#define KIT_WINDOW_SHOWN    0x4E49574B /* "KWIN" */

/* Exit codes the boot ROM itself reports: no program to run, an exception while it boots,
   and a BIOS call it has no answer for (after a line on the TTY that names the call). */
#define KIT_EXIT_NO_EXE        0xFE
#define KIT_EXIT_BOOT_EXCEPTION 0xFF
#define KIT_EXIT_UNKNOWN_CALL  0xFD

/* Descriptor block at this ROM offset, read by the runtime's interpreted BIOS back end: the
   8 bytes "ZVKBIOS1", then the shell entry and the DeliverEvent return anchor (words). */
#define KIT_ROM_DESC_OFFSET 0x200

/* The kernel's event control blocks (28 bytes each, all free at boot): the table's address
   is stored at 0x120 and its size in bytes at 0x124. */
#define KIT_ECB_TABLE       0x80000E00
#define KIT_ECB_COUNT       16
#define KIT_ECB_SIZE        28

/* Result block of test programs, at a fixed RAM address. */
#define KIT_RESULT_ADDR     0x80100000
#define KIT_RESULT_MAGIC    0x5345524B /* "KRES" */
#define KIT_RESULT_RUNNING  0
#define KIT_RESULT_PASS     1
#define KIT_RESULT_FAIL     2
#define KIT_RESULT_VALUES   60

#endif
