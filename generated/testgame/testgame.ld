/* The test game's text alone at 0x80010000, in source order. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(tg_main)
SECTIONS
{
  . = 0x80010000;
  .text : { KEEP(*(.text.testgame)) }
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) *(.data) *(.bss) *(.text) }
}
