/* Threads: the TCB table (its address and size at 0x110), the process control block at 0x108
   naming the current TCB, and OpenTh/CloseTh/ChangeTh. A switch is system call 3, so that the
   exception path saves and loads the registers. */
#include "kernel.h"

static struct tcb *table(void) { return (struct tcb *)KERNEL_TABLES[T_TCB]; }
static u32 count(void) { return KERNEL_TABLES[T_TCB + 1] / sizeof(struct tcb); }

struct tcb *current_tcb(void) {
    const u32 pcb = KERNEL_TABLES[T_PCB];
    return pcb ? *(struct tcb **)pcb : NULL;
}

/* The boot thread is TCB 0; every other block is free. */
void threads_init(struct tcb *t, u32 n) {
    u32 i;
    memset(t, 0, n * sizeof *t);
    for (i = 0; i < n; i++) t[i].status = TCB_FREE;
    t[0].status = TCB_USED;
    t[0].mode = 0x1000;
    *(struct tcb **)KERNEL_TABLES[T_PCB] = &t[0];
}

s32 get_free_tcb_slot(void) {
    struct tcb *t = table();
    u32 i, n = count();
    for (i = 0; i < n; i++)
        if (t[i].status == TCB_FREE) return (s32)i;
    return -1;
}

/* The new thread starts at pc with interrupts enabled once its first return from an
   exception pops the mode bits. */
u32 open_thread(u32 pc, u32 sp, u32 gp) {
    const s32 i = get_free_tcb_slot();
    struct tcb *t;
    if (i < 0) return 0xFFFFFFFFu;
    t = &table()[i];
    t->status = TCB_USED;
    t->mode = 0x1000;
    t->epc = pc;
    t->reg[29] = t->reg[30] = sp;
    t->reg[28] = gp;
    t->reg[31] = pc;
    t->sr = 0x40000404u;
    return TCB_HANDLE | (u32)i;
}

static struct tcb *by_handle(u32 handle) {
    const u32 i = handle & 0xFFFF;
    return (handle & 0xFFFF0000u) == TCB_HANDLE && i < count() ? &table()[i] : NULL;
}

s32 close_thread(u32 handle) {
    struct tcb *t = by_handle(handle);
    if (t) t->status = TCB_FREE;
    return 1;
}

/* 1 once this thread runs again; -1 without a switch for a handle that names no open
   thread. */
s32 change_thread(u32 handle) {
    struct tcb *t = by_handle(handle);
    if (!t || t->status != TCB_USED) return -1;
    return change_thread_syscall((u32)t);
}
