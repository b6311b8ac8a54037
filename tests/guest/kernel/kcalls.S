/* The kernel calls of the kernel's test programs, made the way SDK libraries make them: jump
   to the table's vector with the function number in t1. One line per call in kcalls.h. */
        .set noreorder
        .text

#define CALL(table, number, name) \
        .globl name; \
name:   li      $t2, table; \
        jr      $t2; \
        li      $t1, number

#define A0(number, name) CALL(0xA0, number, name)
#define B0(number, name) CALL(0xB0, number, name)
#define C0(number, name) CALL(0xC0, number, name)
#include "kcalls.h"

/* Syscalls: the service code in a0. */
        .globl EnterCriticalSection, ExitCriticalSection, SystemCall
EnterCriticalSection:
        li      $a0, 1
        syscall
        jr      $ra
        nop
ExitCriticalSection:
        li      $a0, 2
        syscall
        jr      $ra
        nop
SystemCall:
        syscall
        jr      $ra
        nop
