// Host fibers over ucontext, with the address sanitizer told about every stack switch. Only
// context switches cross between fibers; no setjmp buffer is ever taken across them.
#include "psx_hle_threads.h"

#include <ucontext.h>

#include <cstdlib>
#include <new>

#include "psx_traps.h"

#if defined(__SANITIZE_ADDRESS__)
#define PSX_FIBER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PSX_FIBER_ASAN 1
#endif
#endif
#ifdef PSX_FIBER_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

namespace {
struct Fiber {
    ucontext_t uc;
    void *stack;               // null for the converted thread
    size_t stack_size;
    const void *asan_bottom;   // the stack as the sanitizer knows it
    size_t asan_size;
    void (*start)(void *);
    void *param;
};

Fiber s_thread_fiber;
Fiber *s_current = nullptr;

// Before a switch away from `from` to `to`, and after arriving on the fiber that is now current.
void note_switch_begin([[maybe_unused]] Fiber *from, [[maybe_unused]] Fiber *to, [[maybe_unused]] void **fake) {
#ifdef PSX_FIBER_ASAN
    __sanitizer_start_switch_fiber(fake, to->asan_bottom, to->asan_size);
#endif
}

void note_switch_end([[maybe_unused]] Fiber *from, [[maybe_unused]] void *fake) {
#ifdef PSX_FIBER_ASAN
    const void *bottom = nullptr;
    size_t size = 0;
    __sanitizer_finish_switch_fiber(fake, &bottom, &size);
    if (from && !from->stack) {   // the thread's own stack is learned on its first switch away
        from->asan_bottom = bottom;
        from->asan_size = size;
    }
#endif
}

Fiber *s_switched_from = nullptr;

void trampoline() {
    note_switch_end(s_switched_from, nullptr);
    Fiber *self = s_current;
    self->start(self->param);
    trap_crash("host fiber start routine returned");
}
}  // namespace

void *psx_fiber_convert_thread(void) {
    if (!s_current) s_current = &s_thread_fiber;
    return s_current;
}

void *psx_fiber_current(void) { return s_current; }

void *psx_fiber_create(size_t stack_bytes, void (*start)(void *), void *param) {
    if (!start || stack_bytes == 0) return nullptr;
    Fiber *f = new (std::nothrow) Fiber{};
    if (!f) return nullptr;
    f->stack = std::malloc(stack_bytes);
    if (!f->stack || getcontext(&f->uc) != 0) {
        std::free(f->stack);
        delete f;
        return nullptr;
    }
    f->stack_size = stack_bytes;
    f->asan_bottom = f->stack;
    f->asan_size = stack_bytes;
    f->start = start;
    f->param = param;
    f->uc.uc_stack.ss_sp = f->stack;
    f->uc.uc_stack.ss_size = stack_bytes;
    f->uc.uc_link = nullptr;
    makecontext(&f->uc, trampoline, 0);
    return f;
}

void psx_fiber_switch(void *fiber) {
    Fiber *to = static_cast<Fiber *>(fiber);
    Fiber *from = s_current;
    if (!to || !from || to == from) return;
    void *fake = nullptr;
    note_switch_begin(from, to, &fake);
    s_switched_from = from;
    s_current = to;
    swapcontext(&from->uc, &to->uc);
    note_switch_end(s_switched_from, fake);
}

void psx_fiber_destroy(void *fiber) {
    Fiber *f = static_cast<Fiber *>(fiber);
    if (!f || f == &s_thread_fiber || f == s_current) return;
    std::free(f->stack);
    delete f;
}

size_t psx_fiber_stack_bytes(void *fiber) {
    const Fiber *f = static_cast<const Fiber *>(fiber);
    return f && f->stack ? f->stack_size : 0;
}

void *psx_fiber_stack_top(void *fiber) {
    Fiber *f = static_cast<Fiber *>(fiber);
    return f && f->stack ? static_cast<char *>(f->stack) + f->stack_size : nullptr;
}
