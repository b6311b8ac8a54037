// Live post-effect uniforms: values a host sets by name from any thread, applied to every chain's
// uniform of that name on the presenting thread. The table is the chain's only state shared
// across threads, guarded by a spinlock held for one copy.
#include <atomic>
#include <cmath>
#include <cstring>

#include "gl_pfx.h"

namespace {

constexpr int kLive = 16;

struct LiveUniform {
    char name[32];
    float v[4];
};
LiveUniform s_pfx_live[kLive];
int s_pfx_live_count = 0;
std::atomic_flag s_pfx_live_lock = ATOMIC_FLAG_INIT;

struct LiveLock {
    LiveLock() {
        while (s_pfx_live_lock.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~LiveLock() { s_pfx_live_lock.clear(std::memory_order_release); }
};

}  // namespace

void psx_host_set_post_uniform(const char *name, float x, float y, float z, float w) {
    if (!name || !name[0] || std::strlen(name) >= 32) return;
    const float v[4] = {x, y, z, w};
    for (float f : v)
        if (!std::isfinite(f)) return;
    LiveLock lock;
    for (int i = 0; i < s_pfx_live_count; i++)
        if (std::strcmp(s_pfx_live[i].name, name) == 0) {
            std::memcpy(s_pfx_live[i].v, v, sizeof v);
            return;
        }
    if (s_pfx_live_count >= kLive) return;
    LiveUniform &u = s_pfx_live[s_pfx_live_count++];
    std::strcpy(u.name, name);
    std::memcpy(u.v, v, sizeof v);
}

int pfx_live_value(const char *name, float out[4]) {
    LiveLock lock;
    for (int i = 0; i < s_pfx_live_count; i++)
        if (std::strcmp(s_pfx_live[i].name, name) == 0) {
            std::memcpy(out, s_pfx_live[i].v, sizeof s_pfx_live[i].v);
            return 1;
        }
    return 0;
}

int pfx_live_copy(char names[][32], float values[][4], int capacity) {
    LiveLock lock;
    const int n = s_pfx_live_count < capacity ? s_pfx_live_count : capacity;
    for (int i = 0; i < n; i++) {
        std::memcpy(names[i], s_pfx_live[i].name, 32);
        std::memcpy(values[i], s_pfx_live[i].v, sizeof s_pfx_live[i].v);
    }
    return n;
}

void pfx_live_clear(void) {
    LiveLock lock;
    s_pfx_live_count = 0;
}
