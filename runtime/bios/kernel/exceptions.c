/* Exceptions and interrupts: the vectors, the four priority chains of interrupt handlers
   (SysEnqIntRP/SysDeqIntRP), the system calls, the exit hook that SetCustomExitFromException
   installs, and the unresolved-exception path. The entry and the return are in
   exceptions.S; the interrupted registers live in the current TCB meanwhile. */
#include "kernel.h"

#define CHAIN_COUNT 4
#define CHAIN_LIMIT 64      /* elements walked per chain: a looped list cannot hang us */

extern const u32 exception_vector_code[4];
extern const u32 call_vector_code[12];
void run_exit_hook(struct jmpbuf *hook) __attribute__((noreturn));

static u32 s_exception_stack[0x400];
u32 g_exception_stack_top;
static struct jmpbuf s_default_hook;
static struct jmpbuf *s_hook;

void kernel_install_vectors(void) {
    volatile u32 *vec = (volatile u32 *)0x80000080;
    volatile u32 *low = (volatile u32 *)0x80000000;
    volatile u32 *calls = (volatile u32 *)0x800000A0;
    u32 i;
    for (i = 0; i < 4; i++) vec[i] = low[i] = exception_vector_code[i];
    for (i = 0; i < 12; i++) calls[i] = call_vector_code[i];
    flush_cache();
}

static struct excb *chains(void) { return (struct excb *)KERNEL_TABLES[T_EXCB]; }

/* An element pointer a program handed in: word aligned, in RAM. */
static s32 element_ok(const struct handler_info *h) { return h && !((u32)h & 3) && ram_range(h, sizeof *h); }

s32 sys_enq_int_rp(s32 prio, struct handler_info *h) {
    struct excb *c = chains();
    u32 sr;
    if (prio < 0 || prio >= CHAIN_COUNT || !c || !element_ok(h)) return 0;
    sr = irq_disable();
    sys_deq_int_rp(prio, h);   /* a second enqueue must not make a loop */
    h->next = c[prio].head;
    c[prio].head = (u32)h;
    irq_restore(sr);
    return 1;
}

s32 sys_deq_int_rp(s32 prio, struct handler_info *h) {
    struct excb *c = chains();
    u32 *link, sr, n;
    s32 found = 0;
    if (prio < 0 || prio >= CHAIN_COUNT || !c || !h) return 0;
    sr = irq_disable();
    link = &c[prio].head;
    for (n = 0; *link && n < CHAIN_LIMIT; n++) {
        struct handler_info *e = (struct handler_info *)*link;
        if (e == h) {
            *link = e->next;
            found = 1;
            break;
        }
        if (!element_ok(e)) break;
        link = &e->next;
    }
    irq_restore(sr);
    return found;
}

struct jmpbuf *reset_entry_int(void) {
    s_default_hook.ra = (u32)return_from_exception;
    s_default_hook.sp = g_exception_stack_top - 4;
    s_hook = &s_default_hook;
    return s_hook;
}

void hook_entry_int(struct jmpbuf *buf) {
    if (buf && !((u32)buf & 3) && ram_range(buf, sizeof *buf)) s_hook = buf;
}

void exception_init(void) {
    g_exception_stack_top = (u32)&s_exception_stack[0x400 - 4];
    reset_entry_int();
}

/* The handlers of every chain, priority 0 first; a handler that finishes the exception calls
   ReturnFromException and never comes back here. */
static void run_chains(void) {
    struct excb *c = chains();
    s32 prio;
    for (prio = 0; prio < CHAIN_COUNT; prio++) {
        u32 at = c[prio].head, n;
        for (n = 0; at && n < CHAIN_LIMIT; n++) {
            const struct handler_info *e = (const struct handler_info *)at;
            if (!element_ok(e)) break;
            at = e->next;
            if (e->func1) {
                u32 r = ((u32(*)(void))e->func1)();
                if (r && e->func2) ((void (*)(u32))e->func2)(r);
            }
        }
    }
}

static void system_call(struct tcb *t) {
    const u32 code = t->reg[4];
    t->epc += 4;
    switch (code) {
    case 0: break;
    case 1:   /* EnterCriticalSection: 1 when both enables were on */
        t->reg[2] = (t->sr & 0x404) == 0x404;
        t->sr &= ~0x404u;
        break;
    case 2: t->sr |= 0x404; break;
    case 3: {   /* ChangeThreadSubFunction: the return loads the new TCB */
        const u32 next = t->reg[5];
        const u32 base = KERNEL_TABLES[T_TCB], size = KERNEL_TABLES[T_TCB + 1];
        if (next - base < size && (next - base) % sizeof(struct tcb) == 0 && ((struct tcb *)next)->status == TCB_USED)
            *(u32 *)KERNEL_TABLES[T_PCB] = next;
        break;
    }
    default: deliver_event(EVC_EXCEPTION, EVS_SYSCALL); break;
    }
}

void exception_dispatch(void) {
    struct tcb *t = current_tcb();
    const u32 code = (t->cause >> 2) & 0x1F;
    if (code == 8) {
        system_call(t);
        return;
    }
    if (code != 0) {
        deliver_event(EVC_EXCEPTION, EVS_GENERAL);
        ((void (*)(void))A0_TABLE[0x40])();
        return;
    }
    run_chains();
    run_exit_hook(s_hook);
}

/* SystemErrorUnresolvedException: what reaches it is not recoverable. */
void unresolved_exception(void) {
    struct tcb *t = current_tcb();
    printf("kernel: unresolved exception, cause %08x at %08x\n", t ? t->cause : 0, t ? t->epc : 0);
    kernel_stop(KERNEL_EXIT_UNRESOLVED);
}
