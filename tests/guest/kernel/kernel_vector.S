/* A program's own exception vector that counts exceptions and passes each to the kernel's
   handler, whose address it read from the C0 table (entry 06h), as debuggers and profilers
   do. */
        .set noreorder
        .set noat
        .data
        .globl vector_count, vector_default
vector_count:
        .word   0
vector_default:
        .word   0

        .text
        .globl vector_code
/* Copied to 0x80000080. */
vector_code:
        lui     $k0, %hi(vector_stub)
        addiu   $k0, $k0, %lo(vector_stub)
        jr      $k0
        nop

vector_stub:
        lui     $k1, %hi(vector_count)
        addiu   $k1, $k1, %lo(vector_count)
        lw      $k0, 0($k1)
        nop
        addiu   $k0, $k0, 1
        sw      $k0, 0($k1)
        lw      $k0, 4($k1)
        nop
        jr      $k0
        nop
