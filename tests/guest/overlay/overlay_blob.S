# The guest overlay's bytes as the program carries them in its data, copied to 0x800A0000 at
# run time (OV_BLOB: the path of the overlay's binary).
    .section .rodata
    .balign 4
    .globl ov_blob
ov_blob:
    .incbin OV_BLOB
    .globl ov_blob_end
ov_blob_end:

# ov_mid(words, count, sum): enters the checksum at its loop head, inside the function, with
# v0 already holding the sum of the words before.
    .text
    .set noreorder
    .globl ov_mid
ov_mid:
    addiu   $sp, $sp, -8
    sw      $ra, 4($sp)
    move    $v0, $a2
    lui     $t9, 0x800A
    ori     $t9, $t9, 0x000C
    jalr    $t9
    nop
    lw      $ra, 4($sp)
    jr      $ra
    addiu   $sp, $sp, 8
