/* Events and root counters: the EvCB table (address and size at 0x120), Open/Close/Wait/Test/
   Enable/Disable/Deliver/UnDeliverEvent, the timer calls, and the kernel's own interrupt
   handlers that turn timer and VBlank interrupts (priority 1) and the rest (priority 3) into
   events. */
#include "kernel.h"

#define TIMER_COUNT 4       /* root counters 0-2, and 3 for VBlank */

static struct handler_info s_rcnt_handlers[TIMER_COUNT];
static struct handler_info s_def_int;
static s32 s_clear_rcnt[TIMER_COUNT];
static u32 s_auto_ack;

static struct evcb *table(void) { return (struct evcb *)KERNEL_TABLES[T_EVCB]; }
static u32 count(void) { return KERNEL_TABLES[T_EVCB + 1] / sizeof(struct evcb); }

void events_init(struct evcb *t, u32 n) {
    memset(t, 0, n * sizeof *t);
    s_clear_rcnt[0] = s_clear_rcnt[1] = s_clear_rcnt[2] = 1;
    s_clear_rcnt[3] = 0;
    s_auto_ack = 0;
}

static struct evcb *by_handle(u32 handle) {
    const u32 i = handle & 0xFFFF;
    return i < count() ? &table()[i] : NULL;
}

s32 get_free_evcb_slot(void) {
    struct evcb *t = table();
    u32 i, n = count();
    for (i = 0; i < n; i++)
        if (t[i].status == EV_FREE) return (s32)i;
    return -1;
}

u32 open_event(u32 class_, u32 spec, u32 mode, u32 func) {
    u32 sr = irq_disable();
    const s32 i = get_free_evcb_slot();
    u32 handle = 0xFFFFFFFFu;
    if (i >= 0) {
        struct evcb *e = &table()[i];
        e->class_ = class_;
        e->spec = spec;
        e->mode = mode;
        e->func = func;
        e->status = EV_DISABLED;
        handle = EV_HANDLE | (u32)i;
    }
    irq_restore(sr);
    return handle;
}

s32 close_event(u32 handle) {
    struct evcb *e = by_handle(handle);
    if (e) e->status = EV_FREE;
    return 1;
}

s32 enable_event(u32 handle) {
    struct evcb *e = by_handle(handle);
    if (e && e->status != EV_FREE) e->status = EV_ENABLED;
    return 1;
}

s32 disable_event(u32 handle) {
    struct evcb *e = by_handle(handle);
    if (e && e->status != EV_FREE) e->status = EV_DISABLED;
    return 1;
}

s32 test_event(u32 handle) {
    struct evcb *e = by_handle(handle);
    u32 sr;
    s32 ready = 0;
    if (!e) return 0;
    sr = irq_disable();
    if (e->status == EV_READY) {
        e->status = EV_ENABLED;
        ready = 1;
    }
    irq_restore(sr);
    return ready;
}

/* 0 for a disabled or free event; otherwise waits (interrupts must be on to deliver it). */
s32 wait_event(u32 handle) {
    struct evcb *e = by_handle(handle);
    if (!e) return 0;
    for (;;) {
        const u32 st = e->status;
        if (st == EV_FREE || st == EV_DISABLED) return 0;
        if (test_event(handle)) return 1;
    }
}

void deliver_event(u32 class_, u32 spec) {
    struct evcb *t = table();
    u32 i, n = count();
    for (i = 0; i < n; i++) {
        struct evcb *e = &t[i];
        if (e->status != EV_ENABLED || e->class_ != class_ || e->spec != spec) continue;
        if (e->mode == EV_MODE_READY) e->status = EV_READY;
        else if (e->mode == EV_MODE_CALL && e->func) ((void (*)(void))e->func)();
    }
}

void undeliver_event(u32 class_, u32 spec) {
    struct evcb *t = table();
    u32 i, n = count();
    for (i = 0; i < n; i++) {
        struct evcb *e = &t[i];
        if (e->status == EV_READY && e->mode == EV_MODE_READY && e->class_ == class_ && e->spec == spec)
            e->status = EV_ENABLED;
    }
}

/* Root counters 0-2 at 0x1F801100 + 16 t: value, mode, target. */
#define RC_VALUE(t)  IO16(0x1F801100 + 16 * (t))
#define RC_MODE(t)   IO16(0x1F801104 + 16 * (t))
#define RC_TARGET(t) IO16(0x1F801108 + 16 * (t))

/* A root counter as the calls take it: its number 0-3, or the SDK's descriptor, the counter's
   event class with the number in its low half (F2000000h + t). Anything else stays out of
   range and is refused. */
static u32 rcnt(u32 t) { return (t & 0xFFFF0000u) == EVC_RCNT ? t & 0xFFFFu : t; }

s32 init_timer(u32 t, u32 reload, u32 flags) {
    u32 mode;
    t = rcnt(t);
    if (t > 2) return 0;
    RC_MODE(t) = 0;
    RC_TARGET(t) = (u16)reload;
    mode = (flags & 0x10) ? 0x49 : 0x48;
    if (!(flags & 1)) mode |= 0x100;
    if (flags & 0x1000) mode |= 0x10;
    RC_MODE(t) = (u16)mode;
    return 1;
}

s32 get_timer(u32 t) {
    t = rcnt(t);
    return t > 2 ? 0 : RC_VALUE(t);
}

static u32 timer_irq_bit(u32 t) { return t == 3 ? IRQ_VBLANK : 0x10u << t; }

s32 enable_timer_irq(u32 t) {
    t = rcnt(t);
    if (t > 3) return 0;
    I_MASK |= timer_irq_bit(t);
    return t < 3;
}

s32 disable_timer_irq(u32 t) {
    t = rcnt(t);
    if (t <= 3) I_MASK &= ~timer_irq_bit(t);
    return 1;
}

s32 restart_timer(u32 t) {
    t = rcnt(t);
    if (t > 2) return 0;
    RC_VALUE(t) = 0;
    return 1;
}

s32 change_clear_rcnt(u32 t, s32 flag) {
    s32 old;
    t = rcnt(t);
    if (t >= TIMER_COUNT) return 0;
    old = s_clear_rcnt[t];
    s_clear_rcnt[t] = flag != 0;
    return old;
}

/* A root counter's or VBlank's interrupt: its event, then, when its clear flag is set, the
   acknowledgement and the end of the exception. */
static u32 rcnt_irq(u32 t) {
    const u32 bit = timer_irq_bit(t);
    if (!(I_STAT & I_MASK & bit)) return 0;
    deliver_event(EVC_RCNT | t, EVS_INTERRUPT);
    if (s_clear_rcnt[t]) {
        I_STAT = ~bit;
        return_from_exception();
    }
    return 0;
}
static u32 rcnt0_irq(void) { return rcnt_irq(0); }
static u32 rcnt1_irq(void) { return rcnt_irq(1); }
static u32 rcnt2_irq(void) { return rcnt_irq(2); }
static u32 vblank_irq(void) { return rcnt_irq(3); }

/* The chain runs VBlank, then timers 2, 1 and 0. */
s32 enqueue_timer_and_vblank_irqs(s32 prio) {
    static u32 (*const funcs[TIMER_COUNT])(void) = {rcnt0_irq, rcnt1_irq, rcnt2_irq, vblank_irq};
    u32 t;
    for (t = 0; t < TIMER_COUNT; t++) {
        s_rcnt_handlers[t].func1 = (u32)funcs[t];
        sys_enq_int_rp(prio, &s_rcnt_handlers[t]);
    }
    return 1;
}

/* The default handler: an event of class F0000001h + source with spec 1000h for every pending
   interrupt, acknowledged only where SetIrqAutoAck asked for it. */
static u32 def_int(void) {
    static const u8 classes[11] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x06, 0x08, 0x0B, 0x09, 0x0A};
    const u32 pending = I_STAT & I_MASK;
    u32 irq;
    for (irq = 0; irq < 11; irq++) {
        if (!(pending & (1u << irq))) continue;
        deliver_event(0xF0000000u | classes[irq], EVS_GENERAL);
        if (s_auto_ack & (1u << irq)) I_STAT = ~(1u << irq);
    }
    return 0;
}

s32 init_def_int(s32 prio) {
    s_def_int.func1 = (u32)def_int;
    return sys_enq_int_rp(prio, &s_def_int);
}

void set_irq_auto_ack(u32 irq, s32 flag) {
    if (irq > 10) return;
    if (flag) s_auto_ack |= 1u << irq;
    else s_auto_ack &= ~(1u << irq);
}
