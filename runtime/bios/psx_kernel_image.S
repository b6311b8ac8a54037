/* The built-in kernel's code (the start of its ROM), as the mipsel build made it. */
        .section .rodata
        .balign 16
        .globl psx_kernel_code
psx_kernel_code:
        .incbin PSX_KERNEL_CODE_BIN
psx_kernel_code_end:
        .balign 4
        .globl psx_kernel_code_size
psx_kernel_code_size:
        .long psx_kernel_code_end - psx_kernel_code
        .section .note.GNU-stack, "", @progbits
