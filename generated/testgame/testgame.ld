/* The test game's text alone at 0x80010000, in source order: the program, its loops, then the
   loading wait. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(tg_main)
SECTIONS
{
  . = 0x80010000;
  .text : { KEEP(*(.text.testgame)) KEEP(*(.text.testgame.loops)) KEEP(*(.text.testgame.load)) }
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) *(.data) *(.bss) *(.text) }
}
