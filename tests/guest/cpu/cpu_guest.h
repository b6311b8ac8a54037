/* The exception handler shared by the CPU programs (exc_handler.S) and its record. */
#ifndef CPU_GUEST_H
#define CPU_GUEST_H
#include "kit.h"

extern volatile u32 exc_record[4];   /* CAUSE, EPC, BadVaddr, count of the last exception */
extern volatile u32 exc_resume;      /* where the handler returns to, once, when not 0 */
extern const u32 exc_vector_code[4];

/* The four words of the vector at 0x80000080: a jump to the handler. */
static inline void exc_install(void) {
    volatile u32 *vector = (volatile u32 *)0x80000080;
    int i;
    for (i = 0; i < 4; i++) vector[i] = exc_vector_code[i];
}

#define EXC_CODE(cause) (((cause) >> 2) & 31)
#define EXC_COP(cause) (((cause) >> 28) & 3)
#endif
