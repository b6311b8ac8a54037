/* Programs: LoadTest/Load read a PS-X EXE through the file layer into the RAM its header
   names, Exec runs one (its bss cleared, its stack and gp set), LoadExec does both for good.
   The 0x3C-byte header buffer is the EXE header's bytes 10h-4Bh: pc0, gp0, text address and
   size, data, bss, stack base and offset, then sp, fp, gp, ra and s0 kept while it runs. */
#include "kernel.h"

#define EXE_HEADER_SIZE 0x800u
#define HDR_WORDS 15

enum { H_PC, H_GP, H_TEXT, H_TEXT_SIZE, H_DATA, H_DATA_SIZE, H_BSS, H_BSS_SIZE, H_STACK, H_STACK_SIZE };

static u8 s_header[EXE_HEADER_SIZE] __attribute__((aligned(4)));
static u32 s_exec_header[HDR_WORDS];

/* A word-aligned range of user RAM (above the kernel's 64 KiB). */
static s32 user_ram(u32 address, u32 size) {
    const u32 p = address & 0x1FFFFFFFu;
    if ((address & 3) || address >= 0xC0000000u) return 0;
    return p >= USER_RAM_FIRST && p <= USER_RAM_END && size <= USER_RAM_END - p;
}

/* 1 for a PS-X EXE header whose text and bss fit user RAM. */
s32 exe_header_valid(const u8 *h) {
    const u32 *w = (const u32 *)h;
    if (memcmp(h, "PS-X EXE", 8) != 0) return 0;
    return user_ram(w[6], w[7]) && (w[11] == 0 || user_ram(w[10], w[11]));
}

/* ... whose text also fits the file. */
s32 exe_header_check(const u8 *h, u32 file_size) {
    const u32 *w = (const u32 *)h;
    if (file_size < EXE_HEADER_SIZE || w[7] > file_size - EXE_HEADER_SIZE) return 0;
    return exe_header_valid(h);
}

static s32 open_header(const char *name, u32 *header, s32 *fd_out) {
    const s32 fd = file_open(name, 1);
    struct fcb *f;
    if (fd < 0) return 0;
    f = &((struct fcb *)KERNEL_TABLES[T_FCB])[fd];
    if (kernel_read(fd, s_header, EXE_HEADER_SIZE) != (s32)EXE_HEADER_SIZE || !exe_header_check(s_header, f->size)) {
        file_close(fd);
        return 0;
    }
    memcpy(header, s_header + 0x10, 0x3C);
    *fd_out = fd;
    return 1;
}

s32 load_test(const char *name, u32 *header) {
    s32 fd;
    if (!user_area(header, 0x3C) || !open_header(name, header, &fd)) return 0;
    file_close(fd);
    return 1;
}

/* The header into a buffer of the caller's or the kernel's own, the text to its RAM. */
static s32 load_into(const char *name, u32 *header) {
    s32 fd, ok;
    if (!open_header(name, header, &fd)) return 0;
    ok = kernel_read(fd, (void *)header[H_TEXT], (s32)header[H_TEXT_SIZE]) == (s32)header[H_TEXT_SIZE];
    file_close(fd);
    flush_cache();
    return ok;
}

s32 load_exe(const char *name, u32 *header) { return user_area(header, 0x3C) && load_into(name, header); }

/* Runs the loaded program with its bss cleared; 1 when it returns. */
s32 exec_exe(u32 *header, u32 a0, u32 a1) {
    if (!user_area(header, 0x3C) || !user_ram(header[H_TEXT], header[H_TEXT_SIZE])) return 0;
    if (header[H_BSS_SIZE]) {
        if (!user_ram(header[H_BSS], header[H_BSS_SIZE])) return 0;
        memset((void *)header[H_BSS], 0, header[H_BSS_SIZE]);
    }
    exec_call(header, a0, a1);
    return 1;
}

/* The boot program, or one LoadExec started: interrupts on, then the kernel stops with the
   program's result if it ever returns. */
void exe_boot(u32 *header) {
    u32 result;
    if (header[H_BSS_SIZE]) memset((void *)header[H_BSS], 0, header[H_BSS_SIZE]);
    sr_write(0x401);
    result = (u32)exec_call(header, 1, 0);
    kernel_stop(result);
}

void load_exec(const char *name, u32 stack_base, u32 stack_offset) {
    if (!load_into(name, s_exec_header)) {
        printf("kernel: cannot load %s\n", name ? name : "(null)");
        kernel_stop(KERNEL_EXIT_LOAD_FAILED);
    }
    if (stack_base) {
        s_exec_header[H_STACK] = stack_base;
        s_exec_header[H_STACK_SIZE] = stack_offset;
    }
    exe_boot(s_exec_header);
}
