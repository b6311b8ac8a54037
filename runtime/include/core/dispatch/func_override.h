// Function overrides: host functions that replace guest functions at their entry address,
// consulted by the dispatcher through g_psx_func_override_hook. Main thread only; registration
// happens while the guest is not running.
//
// Registration results: 0 added, 1 table full (128), 2 bad argument, 3 duplicate address.
#pragma once
#include <cstddef>
#include <cstdint>

struct CPUState;

extern "C" {

typedef int (*FuncOverrideFn)(CPUState *cpu);
typedef int (*FuncOverrideWrapper)(CPUState *cpu, FuncOverrideFn fn, void *ctx);

enum : uint32_t { FUNC_OVERRIDE_MAX = 128 };
enum : int32_t { FUNC_OVERRIDE_CREDIT_SELF = -1 };

int func_override_add(const char *name, uint32_t address, FuncOverrideFn fn, int32_t credit);
int func_override_add_guarded(const char *name, uint32_t address, FuncOverrideFn fn, const uint32_t *guards,
                              uint32_t guard_type, int32_t credit);
int func_override_add_package(const char *name, uint32_t address, FuncOverrideFn fn, const uint32_t *guards,
                              uint32_t guard_type, int32_t credit);
int func_override_add_package_scoped(const char *name, uint32_t address, FuncOverrideFn fn, const uint32_t *guards,
                                     uint32_t guard_type, int32_t credit, FuncOverrideWrapper wrapper, void *wrapper_ctx);
// Points the dispatcher's hook at the table while it holds entries.
void func_override_install(void);
// Removes the package overrides; the number removed.
uint32_t func_override_reset_package_armed(void);
int func_override_active(void);
void func_override_guest_call(CPUState *cpu, uint32_t address, uint32_t return_address);
void func_override_call_original(CPUState *cpu);
uint32_t func_override_count(void);
int func_override_get(uint32_t i, char *name, size_t name_len, uint32_t *address, uint64_t *calls);
int func_override_get_ex(uint32_t i, char *name, size_t name_len, uint32_t *address, uint64_t *calls,
                         uint64_t *guard_misses, uint32_t *guard_type, int32_t *credit);
// Empty table, no hook (machine reset).
void func_override_reset(void);
}
