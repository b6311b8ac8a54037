// Function replacements: host code that plug-ins put in place of guest functions, found by
// physical address when the guest enters a function (psx_mod_function_entry asks after the
// entry hooks). 64 entries in no order; the core's watch word says whether any stands.
#include "cpu_state.h"
#include "psx_mod_plugin_api.h"
#include "psx_mod_points.h"

namespace {

constexpr int kMaxReplacements = 64;

struct Replacement {
    uint32_t address;   // physical
    int (*fn)(CPUState *);
};

Replacement s_replacements[kMaxReplacements];
int s_count;
int s_depth;   // replacements running

// The nesting put back when a replacement ends, also when it throws.
struct DepthBack {
    int depth;
    ~DepthBack() { s_depth = depth; }
};

void set_count(int count) {
    s_count = count;
    psx_mod_points_set_replacements(count > 0);
}

}  // namespace

// An entry's new function replaces its old one, or an empty one removes it (the last entry
// takes its place); removing what does not stand succeeds.
int psx_mod_set_function_replacement(uint32_t address, int (*fn)(CPUState *)) {
    if (address == 0 || (address & 3)) return 0;
    const uint32_t p = address & 0x1FFFFFFFu;
    for (int i = 0; i < s_count; i++) {
        if (s_replacements[i].address != p) continue;
        if (fn) {
            s_replacements[i].fn = fn;
        } else {
            s_replacements[i] = s_replacements[s_count - 1];
            set_count(s_count - 1);
        }
        return 1;
    }
    if (!fn) return 1;
    if (s_count == kMaxReplacements) return 0;
    s_replacements[s_count] = {p, fn};
    set_count(s_count + 1);
    return 1;
}

void psx_mod_clear_function_replacements(void) { set_count(0); }

int psx_mod_try_function_replacement(CPUState *cpu, uint32_t address) {
    if (!cpu || s_count == 0) return 0;
    const uint32_t p = address & 0x1FFFFFFFu;
    for (int i = 0; i < s_count; i++) {
        if (s_replacements[i].address != p) continue;
        const uint32_t ra = cpu->gpr[R_RA];
        int handled;
        {
            DepthBack back{s_depth};
            s_depth++;
            handled = s_replacements[i].fn(cpu);
        }
        if (!handled) return 0;
        cpu->pc = ra;
        return 1;
    }
    return 0;
}

int psx_mod_function_replacement_depth(void) { return s_depth; }
void psx_mod_function_replacement_restore_depth(int depth) { s_depth = depth; }
