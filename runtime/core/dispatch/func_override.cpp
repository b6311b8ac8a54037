// Function overrides: a small table searched by physical address, guard words compared with
// the side-effect-free peek, cycle credit charged like any unscaled charge.
#include "func_override.h"

#include <cstring>

#include "cpu_state.h"
#include "psx_bios_dispatch.h"
#include "psx_dispatch.h"
#include "psx_loadstore.h"
#include "psx_translated_helpers.h"

namespace {
struct Entry {
    char name[64];
    uint32_t phys;
    FuncOverrideFn fn;
    FuncOverrideWrapper wrapper;
    void *wrapper_ctx;
    uint64_t calls;
    uint64_t guard_misses;
    uint32_t guards[4];
    uint32_t guard_type;
    uint32_t package;
    int32_t credit;
};

Entry s_entries[FUNC_OVERRIDE_MAX];
uint32_t s_phys[FUNC_OVERRIDE_MAX];   // s_entries[i].phys, packed for the hook's search
uint32_t s_count = 0;
uint32_t s_active_phys = 0;
uint32_t s_bypass_phys = 0;

enum { kAdded = 0, kFull = 1, kBadArgument = 2, kDuplicate = 3 };

int add(const char *name, uint32_t address, FuncOverrideFn fn, const uint32_t *guards, uint32_t guard_type,
        int32_t credit, uint32_t package, FuncOverrideWrapper wrapper, void *wrapper_ctx) {
    if (s_count >= FUNC_OVERRIDE_MAX) return kFull;
    uint32_t phys = address & 0x1FFFFFFFu;
    if (phys == 0) return kBadArgument;
    for (uint32_t i = 0; i < s_count; i++)
        if (s_phys[i] == phys) return kDuplicate;
    s_phys[s_count] = phys;
    Entry &e = s_entries[s_count++];
    e = Entry{};
    if (name) {
        std::strncpy(e.name, name, sizeof e.name - 1);
        e.name[sizeof e.name - 1] = 0;
    }
    e.phys = phys;
    e.fn = fn;
    e.wrapper = wrapper;
    e.wrapper_ctx = wrapper_ctx;
    e.guard_type = guard_type;
    for (uint32_t k = 0; k < guard_type; k++) e.guards[k] = guards[k];
    e.package = package;
    e.credit = credit;
    return kAdded;
}

bool package_args_ok(FuncOverrideFn fn, const uint32_t *guards, uint32_t guard_type, int32_t credit) {
    return fn && guard_type <= 4 && (guard_type == 0 || guards) && credit >= -1;
}

bool guards_match(Entry &e) {
    for (uint32_t k = 0; k < e.guard_type; k++)
        if (psx_peek_word_untraced((e.phys | 0x80000000u) + 4 * k) != e.guards[k]) return false;
    return true;
}

void copy_name(const Entry &e, char *name, size_t name_len) {
    if (!name || !name_len) return;
    std::strncpy(name, e.name, name_len - 1);
    name[name_len - 1] = 0;
}
}  // namespace

int func_override_add(const char *name, uint32_t address, FuncOverrideFn fn, int32_t credit) {
    if (!fn || credit < -1) return kBadArgument;
    return add(name, address, fn, nullptr, 0, credit, 0, nullptr, nullptr);
}

int func_override_add_guarded(const char *name, uint32_t address, FuncOverrideFn fn, const uint32_t *guards,
                              uint32_t guard_type, int32_t credit) {
    if (!fn || !guards || guard_type < 1 || guard_type > 4 || credit < -1) return kBadArgument;
    return add(name, address, fn, guards, guard_type, credit, 0, nullptr, nullptr);
}

int func_override_add_package(const char *name, uint32_t address, FuncOverrideFn fn, const uint32_t *guards,
                              uint32_t guard_type, int32_t credit) {
    if (!package_args_ok(fn, guards, guard_type, credit)) return kBadArgument;
    return add(name, address, fn, guards, guard_type, credit, 1, nullptr, nullptr);
}

int func_override_add_package_scoped(const char *name, uint32_t address, FuncOverrideFn fn, const uint32_t *guards,
                                     uint32_t guard_type, int32_t credit, FuncOverrideWrapper wrapper, void *wrapper_ctx) {
    if (!package_args_ok(fn, guards, guard_type, credit) || !wrapper || !wrapper_ctx) return kBadArgument;
    return add(name, address, fn, guards, guard_type, credit, 1, wrapper, wrapper_ctx);
}

static int func_override_hook(CPUState *cpu, uint32_t phys);

void func_override_install(void) { psx_dispatch_set_override_hook(s_count > 0 ? func_override_hook : nullptr); }

uint32_t func_override_reset_package_armed(void) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < s_count; i++)
        if (!s_entries[i].package) {
            s_phys[kept] = s_entries[i].phys;
            s_entries[kept++] = s_entries[i];
        }
    uint32_t removed = s_count - kept;
    s_count = kept;
    if (removed) {
        s_active_phys = 0;
        s_bypass_phys = 0;
        if (s_count > 0) func_override_install();
        else psx_dispatch_set_override_hook(nullptr);
    }
    return removed;
}

int func_override_active(void) { return s_active_phys != 0; }

// Kept for the function overrides mods register, which call guest functions.
void func_override_guest_call(CPUState *cpu, uint32_t address, uint32_t return_address) {
    uint32_t ra = cpu->gpr[R_RA];
    cpu->gpr[R_RA] = return_address;
    psx_dispatch_call(cpu, address, return_address);
    cpu->gpr[R_RA] = ra;
}

void func_override_call_original(CPUState *cpu) {
    if (!s_active_phys) return;
    uint32_t prev_bypass = s_bypass_phys;
    uint32_t ra = cpu->gpr[R_RA];
    s_bypass_phys = s_active_phys;
    psx_dispatch_call(cpu, s_active_phys | 0x80000000u, ra);
    cpu->gpr[R_RA] = ra;
    s_bypass_phys = prev_bypass;
}

uint32_t func_override_count(void) { return s_count; }

int func_override_get(uint32_t i, char *name, size_t name_len, uint32_t *address, uint64_t *calls) {
    return func_override_get_ex(i, name, name_len, address, calls, nullptr, nullptr, nullptr);
}

int func_override_get_ex(uint32_t i, char *name, size_t name_len, uint32_t *address, uint64_t *calls,
                         uint64_t *guard_misses, uint32_t *guard_type, int32_t *credit) {
    if (i >= s_count) return 0;
    const Entry &e = s_entries[i];
    copy_name(e, name, name_len);
    if (address) *address = e.phys;
    if (calls) *calls = e.calls;
    if (guard_misses) *guard_misses = e.guard_misses;
    if (guard_type) *guard_type = e.guard_type;
    if (credit) *credit = e.credit;
    return 1;
}

// The dispatcher's hook: 1 when an override handled the call at phys (pc := ra follows).
static int func_override_hook(CPUState *cpu, uint32_t phys) {
    uint32_t i = 0;
    while (i < s_count && s_phys[i] != phys) i++;
    if (i == s_count) return 0;
    Entry *e = &s_entries[i];
    if (phys == s_bypass_phys) {
        s_bypass_phys = 0;
        return 0;
    }
    if (!guards_match(*e)) {
        e->guard_misses++;
        return 0;
    }
    uint32_t saved = s_active_phys;
    s_active_phys = phys;
    e->calls++;
    int handled = e->wrapper ? e->wrapper(cpu, e->fn, e->wrapper_ctx) : e->fn(cpu);
    s_active_phys = saved;
    if (!handled) return 0;
    if (e->credit > 0) psx_advance_cycles((uint32_t)e->credit);
    return 1;
}

void func_override_reset(void) {
    s_count = 0;
    s_active_phys = 0;
    s_bypass_phys = 0;
    psx_dispatch_set_override_hook(nullptr);
}
