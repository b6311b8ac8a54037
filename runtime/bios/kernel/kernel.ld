/* The built-in kernel: code and constants in ROM at 0xBFC00000 (reset code first, the boot
   exception vector at 0x180, the descriptor block at 0x200), variables in kernel RAM from
   0x500 (the A0 table ends there) to 0xDF80 (the area games patch, then the control blocks). */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_reset)
MEMORY
{
  rom  (rx) : ORIGIN = 0xBFC00000, LENGTH = 0x40000
  kram (rw) : ORIGIN = 0x80000500, LENGTH = 0xDA80
}
SECTIONS
{
  .text : {
    KEEP(*(.text.reset))
    . = 0x180;
    KEEP(*(.text.bev))
    . = 0x200;
    KEEP(*(.rodata.descriptor))
    *(.text .text.*)
    *(.rodata .rodata.*)
    . = ALIGN(4);
  } > rom
  .data : {
    __data_start = .;
    *(.data .data.*) *(.sdata .sdata.*)
    . = ALIGN(4);
    __data_end = .;
  } > kram AT > rom
  __data_load = LOADADDR(.data);
  __rom_end = LOADADDR(.data) + SIZEOF(.data);
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.sbss .sbss.*) *(.bss .bss.*) *(COMMON)
    . = ALIGN(4);
    __bss_end = .;
  } > kram
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) *(.mdebug*) }
}
