/* Boot: the hardware brought to rest, the kernel's RAM laid out (vectors, tables, control
   blocks), then the program: the PS-X EXE embedded in the ROM (a text too large for the ROM
   asked of the runner), else the disc's SYSTEM.CNF (BOOT, TCB, EVENT, STACK) or, without
   one, its PSX.EXE. SetConf/GetConf re-lay the control blocks. */
#include "kernel.h"

#define EMBEDDED_EXE ((const u8 *)(0xBFC00000u + KERNEL_ROM_EXE_OFFSET))
#define EVENTS_MAX 64
#define THREADS_MAX 16

static u32 s_conf_events, s_conf_threads, s_conf_stack;
static u32 s_boot_header[15];
static char s_cnf[2048 + 1];
static char s_boot_name[64];

void kernel_stop(u32 code) {
    EXIT_PORT = code;
    for (;;) {
    }
}

/* The intro a boot skip answers: one line. */
__attribute__((noinline)) void kernel_shell(void) { puts("kernel: PSXZorvek built-in kernel\n"); }

static void *take(u32 size) {
    void *p = alloc_kernel_memory(size);
    if (p) memset(p, 0, size);
    return p;
}

/* Fresh control blocks in kernel memory for events and threads (each clamped to 1..max),
   the boot thread current, the default interrupt handlers enqueued and the pads stopped. */
s32 kernel_set_conf(u32 events, u32 threads, u32 stack) {
    struct excb *excb;
    void *pcb, *tcb, *evcb;
    u32 sr = irq_disable();
    if (events < 1) events = 1;
    if (events > EVENTS_MAX) events = EVENTS_MAX;
    if (threads < 1) threads = 1;
    if (threads > THREADS_MAX) threads = THREADS_MAX;
    heap_init(&g_kernel_heap, (void *)KERNEL_MEMORY, KERNEL_MEMORY_SIZE);
    excb = take(4 * sizeof(struct excb));
    pcb = take(4);
    tcb = take(threads * sizeof(struct tcb));
    evcb = take(events * sizeof(struct evcb));
    KERNEL_TABLES[T_EXCB] = (u32)excb;
    KERNEL_TABLES[T_EXCB + 1] = 4 * sizeof(struct excb);
    KERNEL_TABLES[T_PCB] = (u32)pcb;
    KERNEL_TABLES[T_PCB + 1] = 4;
    KERNEL_TABLES[T_TCB] = (u32)tcb;
    KERNEL_TABLES[T_TCB + 1] = threads * sizeof(struct tcb);
    KERNEL_TABLES[T_EVCB] = (u32)evcb;
    KERNEL_TABLES[T_EVCB + 1] = events * sizeof(struct evcb);
    threads_init(tcb, threads);
    events_init(evcb, events);
    pads_init();
    enqueue_timer_and_vblank_irqs(1);
    init_def_int(3);
    s_conf_events = events;
    s_conf_threads = threads;
    s_conf_stack = stack;
    irq_restore(sr);
    return 1;
}

void kernel_get_conf(u32 *events, u32 *threads, u32 *stack) {
    if (user_area(events, 4)) *events = s_conf_events;
    if (user_area(threads, 4)) *threads = s_conf_threads;
    if (user_area(stack, 4)) *stack = s_conf_stack;
}

static void hardware_init(void) {
    u32 t;
    I_MASK = 0;
    I_STAT = 0;
    DMA_DPCR = 0x07654321u;
    DMA_DICR = 0;
    for (t = 0; t < 3; t++) IO16(0x1F801104 + 16 * t) = 0;
    GPU_GP1 = 0;
    IO32(0x80000060) = 2;   /* RAM size in megabytes */
    IO32(0x80000064) = 0;
    IO32(0x80000068) = 0xFF;
}

/* The value after "KEY =" at the start of a line of SYSTEM.CNF, or null. */
static const char *cnf_value(const char *key) {
    const u32 klen = strlen(key);
    const char *p = s_cnf;
    while (*p) {
        if (strncmp(p, key, klen) == 0) {
            const char *v = p + klen;
            while (*v == ' ' || *v == '\t') v++;
            if (*v == '=') {
                v++;
                while (*v == ' ' || *v == '\t') v++;
                return v;
            }
        }
        while (*p && *p != '\n') p++;
        if (*p) p++;
    }
    return NULL;
}

static u32 cnf_hex(const char *key, u32 fallback) {
    const char *v = cnf_value(key);
    char *end;
    u32 n;
    if (!v) return fallback;
    n = (u32)strtol(v, &end, 16);
    return end == v ? fallback : n;
}

/* BOOT's file name (with "cdrom:" put in front when it names no device) and the rest of its
   line as the argument at 0x180. 0 when SYSTEM.CNF names no BOOT file. */
static s32 cnf_boot(void) {
    const char *v = cnf_value("BOOT");
    u32 n = 0, arg;
    if (!v) return 0;
    if (path_after_device(v) == v) {
        strcpy(s_boot_name, "cdrom:");
        n = 6;
    }
    while (*v && *v != ' ' && *v != '\t' && *v != '\r' && *v != '\n' && n + 1 < sizeof s_boot_name)
        s_boot_name[n++] = *v++;
    s_boot_name[n] = 0;
    while (*v == ' ' || *v == '\t') v++;
    for (arg = 0; v[arg] && v[arg] != '\r' && v[arg] != '\n' && arg + 1 < BOOT_ARGUMENT_SIZE; arg++)
        BOOT_ARGUMENT[arg] = v[arg];
    BOOT_ARGUMENT[arg] = 0;
    return *path_after_device(s_boot_name) != 0;
}

/* The embedded program's text: from the ROM, or, too large for the ROM, from the runner. */
static void load_embedded_text(const u32 *w) {
    volatile u32 *ack = (volatile u32 *)KERNEL_EXE_ACK;
    u32 loaded;
    if (w[7] <= KERNEL_ROM_BODY_MAX) {
        memcpy((void *)w[6], EMBEDDED_EXE + 0x800, w[7]);
        return;
    }
    *ack = 0;
    IO32(KIT_EXE_PORT) = (u32)EMBEDDED_EXE;
    loaded = *ack;
    *ack = 0;
    if (loaded != KIT_EXE_LOADED) {
        printf("kernel: the program's text of %u bytes is not in the ROM, and no runner stored it\n", w[7]);
        kernel_stop(KERNEL_EXIT_LOAD_FAILED);
    }
}

static void boot_embedded(void) {
    const u32 *w = (const u32 *)EMBEDDED_EXE;
    memcpy(s_boot_header, EMBEDDED_EXE + 0x10, 0x3C);
    load_embedded_text(w);
    flush_cache();
    if (!s_boot_header[8]) s_boot_header[8] = DEFAULT_STACK;
    cd_init();
    exe_boot(s_boot_header);
}

static void boot_disc(void) {
    u32 stack;
    s32 fd;
    const s32 disc = cd_init();
    if (disc != 1) {
        puts(disc == 0 ? "kernel: no disc in the drive\n" : "kernel: no ISO 9660 volume on the disc\n");
        kernel_stop(KERNEL_EXIT_NO_BOOT);
    }
    fd = file_open("cdrom:\\SYSTEM.CNF;1", 1);
    if (fd >= 0) {
        const s32 n = kernel_read(fd, s_cnf, 2048);
        file_close(fd);
        s_cnf[n > 0 ? n : 0] = 0;
        if (!cnf_boot()) {
            puts("kernel: SYSTEM.CNF names no BOOT file\n");
            kernel_stop(KERNEL_EXIT_NO_BOOT);
        }
    } else {
        s_cnf[0] = 0;
        strcpy(s_boot_name, "cdrom:\\PSX.EXE;1");
    }
    stack = cnf_hex("STACK", DEFAULT_STACK);
    kernel_set_conf(cnf_hex("EVENT", 16), cnf_hex("TCB", 4), stack);
    load_exec(s_boot_name, stack, 0);
}

void kernel_boot(void) {
    hardware_init();
    tables_init();
    exception_init();
    kernel_install_vectors();
    kernel_set_conf(16, 4, DEFAULT_STACK);
    init_heap(NULL, 0);
    cards_init();
    card_fs_init();
    cdrom_init();
    files_init();
    kernel_shell();
    if (exe_header_valid(EMBEDDED_EXE)) boot_embedded();
    boot_disc();
}
