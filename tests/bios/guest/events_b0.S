/* B0 event calls, made the console's way: jump to the B0 vector with the number in t1. */
        .text
        .set noreorder

        .globl b0_deliver_event
b0_deliver_event:
        li      $t2, 0xB0
        jr      $t2
        li      $t1, 0x07

        .globl b0_open_event
b0_open_event:
        li      $t2, 0xB0
        jr      $t2
        li      $t1, 0x08

        .globl b0_test_event
b0_test_event:
        li      $t2, 0xB0
        jr      $t2
        li      $t1, 0x0B

        .globl b0_enable_event
b0_enable_event:
        li      $t2, 0xB0
        jr      $t2
        li      $t1, 0x0C
