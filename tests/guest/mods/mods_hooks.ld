/* The mods_hooks program: the test game's text first, at 0x80010000 where its translations name
   it, then the functions the plug-in module hooks at fixed places right after it, then the
   program as the kit links one. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_start)
SECTIONS
{
  . = 0x80010000;
  .text : {
    KEEP(*(.text.testgame)) KEEP(*(.text.testgame.loops)) KEEP(*(.text.testgame.load))
    . = 0x600;
    KEEP(*(.text.mods.fixed))
    KEEP(*(.text.start)) *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) *(.sdata .sdata.*) }
  . = ALIGN(4);
  _gp = . + 0x8000;
  __bss_start = .;
  .bss (NOLOAD) : { *(.sbss .sbss.*) *(.bss .bss.*) *(COMMON) }
  . = ALIGN(4);
  __bss_end = .;
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) }
}
