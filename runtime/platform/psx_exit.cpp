// The hooks run before the process exits (psx_exit.h).
#include "psx_exit.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace {

constexpr int kMaxHooks = 8;

std::mutex s_lock;
PsxExitHook s_hooks[kMaxHooks];
int s_count = 0;
std::atomic<int> s_exiting{0};

}  // namespace

int psx_exit_hook_add(PsxExitHook hook) {
    if (!hook) return PSX_EXIT_HOOK_BAD_ARGUMENT;
    std::lock_guard<std::mutex> g(s_lock);
    for (int i = 0; i < s_count; i++)
        if (s_hooks[i] == hook) return PSX_EXIT_HOOK_DUPLICATE;
    if (s_count == kMaxHooks) return PSX_EXIT_HOOK_FULL;
    s_hooks[s_count++] = hook;
    return PSX_EXIT_HOOK_OK;
}

void psx_exit(int status) {
    if (!s_exiting.exchange(1)) {
        PsxExitHook hooks[kMaxHooks];
        int n;
        {
            std::lock_guard<std::mutex> g(s_lock);
            n = s_count;
            for (int i = 0; i < n; i++) hooks[i] = s_hooks[i];
        }
        for (int i = n - 1; i >= 0; i--) hooks[i]();
    }
    std::exit(status);
}
