/* BIOS calls of the kit's programs, made the console's way: jump to the A0 vector with the
   function number in t1. */
        .text
        .set noreorder

        .globl kit_putchar
kit_putchar:
        li      $t2, 0xA0
        jr      $t2
        li      $t1, 0x3C

        .globl kit_puts
kit_puts:
        li      $t2, 0xA0
        jr      $t2
        li      $t1, 0x3E

        .globl kit_exit
kit_exit:
        li      $t2, 0xA0
        jr      $t2
        li      $t1, 0x06
