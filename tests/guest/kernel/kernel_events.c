/* Events, root counters, interrupts, threads and system calls as SDK programs use them: the
   control-block configuration, events in both modes, a timer and VBlank through their events,
   VSync counted by a custom exception exit hook, a handler of our own in the priority-0 chain,
   the default handler's events, two threads taking turns, the critical section and the other
   system calls, kernel memory, a vector of the program's own in front of the kernel's handler,
   the call tables (the vectors put back), a call the kernel lacks, and the
   unresolved-exception call replaced and then its own (which ends the program with 0xFD). */
#include "kcalls.h"
#include "kit.h"

#define I_STAT (*(volatile u32 *)0x1F801070)
#define I_MASK (*(volatile u32 *)0x1F801074)
#define WAIT 2000000

static unsigned gp_now(void) {
    unsigned g;
    __asm__ volatile("move %0, $gp" : "=r"(g));
    return g;
}

static void conf(void) {
    unsigned e, t, s;
    GetConf(&e, &t, &s);
    printf("conf %u %u %08x\n", e, t, s);
    SetConf(8, 3, 0x801FFF00);
    GetConf(&e, &t, &s);
    printf("setconf %u %u %08x %d\n", e, t, s, get_free_TCB_slot());
}

static volatile int s_callbacks;
static void on_event(void) { s_callbacks++; }

static void events(void) {
    unsigned ev = OpenEvent(0xF3000001, 1, 0x2000, 0), cb, all[8];
    int a, b, c, d, n, i;
    printf("open %08x %d\n", ev, TestEvent(ev));
    EnableEvent(ev);
    a = TestEvent(ev);
    DeliverEvent(0xF3000001, 2);
    b = TestEvent(ev);
    DeliverEvent(0xF3000001, 1);
    c = TestEvent(ev);
    d = TestEvent(ev);
    printf("deliver %d %d %d %d\n", a, b, c, d);
    DeliverEvent(0xF3000001, 1);
    UnDeliverEvent(0xF3000001, 1);
    a = TestEvent(ev);
    DeliverEvent(0xF3000001, 1);
    b = WaitEvent(ev);
    DisableEvent(ev);
    DeliverEvent(0xF3000001, 1);
    printf("undeliver %d wait %d disabled %d %d\n", a, b, TestEvent(ev), WaitEvent(ev));
    printf("close %d %d bad %d %d %d\n", CloseEvent(ev), TestEvent(ev), EnableEvent(0xF100FFFF),
           TestEvent(0xF100FFFF), WaitEvent(0xF100FFFF));
    cb = OpenEvent(0xF3000002, 7, 0x1000, on_event);
    EnableEvent(cb);
    DeliverEvent(0xF3000002, 7);
    DeliverEvent(0xF3000002, 7);
    printf("callback %d %d\n", s_callbacks, TestEvent(cb));
    CloseEvent(cb);
    for (n = 0; n < 8; n++) {
        all[n] = OpenEvent(0xF3000003, n, 0x2000, 0);
        if (all[n] == 0xFFFFFFFFu) break;
    }
    printf("full %d %d\n", n, get_free_EvCB_slot());
    for (i = 0; i < n; i++) CloseEvent(all[i]);
    printf("free %d\n", get_free_EvCB_slot());
}

/* Waits for a ready event, at most WAIT polls; the polls left. */
static int wait_ready(unsigned ev) {
    int n;
    for (n = WAIT; n > 0; n--)
        if (TestEvent(ev)) return n;
    return 0;
}

static void root_counters(void) {
    unsigned ev = OpenEvent(0xF2000002, 2, 0x2000, 0), vb;
    int got, left, i;
    EnableEvent(ev);
    printf("rcnt %d %d\n", SetRCnt(2, 0x1000, 0x1000), SetRCnt(4, 1, 0));
    printf("start %d %d\n", StartRCnt(2), StartRCnt(9));
    got = wait_ready(ev) > 0;
    printf("timer event %d below %d\n", got, GetRCnt(2) < 0x1000);
    printf("reset %d %d %d\n", ResetRCnt(2), ResetRCnt(3), GetRCnt(3));
    printf("stop %d %d\n", StopRCnt(2), (I_MASK & 0x40) == 0);
    CloseEvent(ev);

    vb = OpenEvent(0xF2000003, 2, 0x2000, 0);
    EnableEvent(vb);
    printf("clear %d %d\n", ChangeClearRCnt(3, 1), ChangeClearRCnt(3, 1));
    printf("vblank irq %d\n", StartRCnt(3));
    for (i = 0, left = 1; i < 3 && left; i++) left = wait_ready(vb);
    printf("vblank events %d\n", left > 0);
    StopRCnt(3);
    printf("clear back %d\n", ChangeClearRCnt(3, 0));
    CloseEvent(vb);
}

static struct JMPBUF s_hook;
static unsigned s_hook_stack[256];
static volatile int s_vsyncs;

static void vsync_hook(void) {
    if (I_STAT & I_MASK & 1) {
        s_vsyncs++;
        I_STAT = ~1u;
    }
    ReturnFromException();
}

static void custom_exit(void) {
    unsigned i, spins = 0;
    s_hook.ra = (unsigned)vsync_hook;
    s_hook.sp = (unsigned)&s_hook_stack[252];
    s_hook.gp = gp_now();
    SetCustomExitFromException(&s_hook);
    StartRCnt(3);
    for (i = 0; i < 30000000 && s_vsyncs < 5; i++) spins++;
    StopRCnt(3);
    printf("vsync %d spins %d\n", s_vsyncs, spins == i);
    printf("reset hook %d\n", ResetEntryInt() != 0);
}

static volatile int s_chain, s_second;
static int chain_first(void) {
    if (!(I_STAT & I_MASK & 0x10)) return 0;
    I_STAT = ~0x10u;
    s_chain++;
    return 5;
}
static void chain_second(int r) { s_second += r; }
static struct INTRQ s_elem;

static void chain(void) {
    int i;
    s_elem.func1 = (unsigned)chain_first;
    s_elem.func2 = (unsigned)chain_second;
    printf("enq %d %d\n", SysEnqIntRP(0, &s_elem), SysEnqIntRP(4, &s_elem));
    SetRCnt(0, 0x2000, 0x1000);
    StartRCnt(0);
    for (i = 0; i < WAIT && s_chain < 3; i++) {
    }
    StopRCnt(0);
    printf("chain %d %d\n", s_chain >= 3, s_second == 5 * s_chain);
    printf("deq %d %d\n", SysDeqIntRP(0, &s_elem), SysDeqIntRP(0, &s_elem));
}

static void default_handler(void) {
    unsigned ev = OpenEvent(0xF0000005, 0x1000, 0x2000, 0);
    int got;
    EnableEvent(ev);
    printf("defint %d %d\n", InitDefInt(3), EnqueueTimerAndVblankIrqs(1));
    ChangeClearRCnt(0, 0);
    SetIrqAutoAck(4, 1);
    SetRCnt(0, 0x2000, 0x1000);
    StartRCnt(0);
    got = wait_ready(ev) > 0;
    StopRCnt(0);
    SetIrqAutoAck(4, 0);
    ChangeClearRCnt(0, 1);
    printf("irq event %d acked %d\n", got, (I_STAT & 0x10) == 0);
    CloseEvent(ev);
}

static unsigned s_thread, s_thread_stack[256];
static volatile int s_turns;

static void thread_main(void) {
    s_turns++;
    printf("thread turn %d\n", s_turns);
    ChangeTh(0xFF000000);
    s_turns++;
    printf("thread turn %d\n", s_turns);
    ChangeTh(0xFF000000);
    for (;;) {
    }
}

static void threads(void) {
    int r1, r2, i;
    unsigned more[4];
    s_thread = OpenTh(thread_main, (unsigned)&s_thread_stack[252], gp_now());
    printf("thread %08x %d\n", s_thread, get_free_TCB_slot());
    r1 = ChangeTh(s_thread);
    printf("main turn %d\n", s_turns);
    r2 = ChangeTh(s_thread);
    printf("main turn %d results %d %d\n", s_turns, r1, r2);
    for (i = 0; i < 4; i++) more[i] = OpenTh(thread_main, 0, 0);
    printf("threads full %08x %08x bad %d\n", more[0], more[1], ChangeTh(0xFF00FFFF));
    printf("close %d %d %d\n", CloseTh(s_thread), CloseTh(more[0]), get_free_TCB_slot());
}

static void syscalls(void) {
    unsigned ev = OpenEvent(0xF0000010, 0x4000, 0x2000, 0);
    int a, b;
    EnableEvent(ev);
    a = EnterCriticalSection();
    b = EnterCriticalSection();
    ExitCriticalSection();
    printf("critical %d %d %d\n", a, b, EnterCriticalSection());
    ExitCriticalSection();
    SystemCall(0, 0);
    a = TestEvent(ev);
    SystemCall(9, 0);
    printf("syscall %d %d\n", a, TestEvent(ev));
    CloseEvent(ev);
}

static void kernel_memory(void) {
    void *a = alloc_kernel_memory(64), *b;
    free_kernel_memory(a);
    b = alloc_kernel_memory(64);
    printf("kmem %d %d %d\n", (unsigned)a >= 0x8000E000 && (unsigned)a < 0x80010000, a == b,
           alloc_kernel_memory(0x4000) == 0);
}

extern const unsigned vector_code[4];
extern volatile unsigned vector_count, vector_default;

static void own_vector(void) {
    volatile unsigned *vec = (volatile unsigned *)0x80000080;
    unsigned ev;
    int i, got;
    vector_default = GetC0Table()[0x06];
    EnterCriticalSection();
    for (i = 0; i < 4; i++) vec[i] = vector_code[i];
    FlushCache();
    ExitCriticalSection();
    ev = OpenEvent(0xF2000002, 2, 0x2000, 0);
    EnableEvent(ev);
    SetRCnt(2, 0x1000, 0x1000);
    StartRCnt(2);
    got = wait_ready(ev) > 0;
    StopRCnt(2);
    CloseEvent(ev);
    printf("own vector %d %d\n", vector_count > 0, got);
    InstallExceptionHandlers();
}

static void tables(void) {
    unsigned *b0 = GetB0Table(), *c0 = GetC0Table();
    const volatile unsigned *vec = (const unsigned *)0x80000080;
    unsigned saved = vec[0];
    ((int (*)(int))b0[0x3D])('t');
    ((int (*)(int))b0[0x3D])('\n');
    *(volatile unsigned *)0x80000080 = 0;
    InstallExceptionHandlers();
    printf("tables %d %d\n", c0[0x06] != 0, vec[0] == saved);
    printf("lacks %d %d\n", unlisted_b0_5a(1), unlisted_b0_5a(2));
}

static void replaced_unresolved(void) { printf("unresolved replaced\n"); }

static void unresolved(void) {
    unsigned *a0 = (unsigned *)0x80000200, saved = a0[0x40];
    a0[0x40] = (unsigned)replaced_unresolved;
    SystemErrorUnresolvedException();
    a0[0x40] = saved;
    printf("unresolved own\n");
    SystemErrorUnresolvedException();
}

int main(void) {
    conf();
    events();
    root_counters();
    custom_exit();
    chain();
    default_handler();
    threads();
    syscalls();
    kernel_memory();
    own_vector();
    tables();
    unresolved();
    printf("not reached\n");
    return 0;
}
