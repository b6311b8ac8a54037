// The plug-ins' per-frame and sound callbacks: each emulated VBlank is counted and runs the
// plan's VBlank callbacks in plan order; the plan's PCM callbacks add their sound into each
// block the SPU mixes, through the SPU's overlay, set only while one exists. The GPU calls the
// VBlank hook only while the plan has plug-ins, and its own count stands in for the calls
// meanwhile, so a frame without plug-ins costs nothing here. Main thread.
#include <vector>

#include "gpu.h"
#include "gpu_mod_hooks.h"
#include "mod_plugin_registry.h"
#include "mod_runtime_internal.h"
#include "psx_mod_runtime.h"
#include "spu.h"

namespace PSXZorvekV4 {
namespace {

uint64_t g_mod_vblanks;          // the hook's calls, and the GPU's VBlanks while it was off
bool s_vblank_hooked;            // the GPU calls the hook
uint64_t s_gpu_vblanks_at_off;   // the GPU's count when the hook last went off

struct PcmHook {
    void (*fn)(int16_t *samples, uint32_t frames);
    const ModResolution::Plugin *plugin;
};
std::vector<PcmHook> s_pcm_hooks;
const std::vector<ModResolution::Plugin> *s_frame_plugins;   // as mod_runtime_frame_plugins last said

void mix_plugin_pcm(int16_t *samples, uint32_t frames) {
    for (const PcmHook &h : s_pcm_hooks) {
        ModPluginCall call(h.plugin, nullptr);
        h.fn(samples, frames);
    }
}

void set_vblank_hooked(bool on) {
    if (on != s_vblank_hooked) {
        if (on) g_mod_vblanks += gpu_vblank_count() - s_gpu_vblanks_at_off;
        else s_gpu_vblanks_at_off = gpu_vblank_count();
        s_vblank_hooked = on;
    }
    GpuModHooks hooks = gpu_mod_hooks();
    hooks.vblank = mod_runtime_vblank_hook();
    gpu_set_mod_hooks(&hooks);
}

}  // namespace

void mod_pcm_hooks_build() {
    s_pcm_hooks.clear();
    for (const ModResolution::Plugin &plugin : mod_runtime_plan().plugins)
        if (auto fn = mod_pcm_callback(plugin.id)) s_pcm_hooks.push_back({fn, &plugin});
    spu_set_pcm_overlay(s_pcm_hooks.empty() ? nullptr : mix_plugin_pcm);
}

void mod_frame_plugins_refresh() {
    s_frame_plugins = mod_runtime_frame_plugins();
    set_vblank_hooked(s_frame_plugins != nullptr);
}

void (*mod_runtime_vblank_hook())(void) { return s_vblank_hooked ? mod_runtime_on_vblank : nullptr; }

void mod_pcm_hooks_clear() {
    spu_set_pcm_overlay(nullptr);
    s_pcm_hooks.clear();
}

}  // namespace PSXZorvekV4

uint64_t psx_mod_vblank_count(void) {
    using namespace PSXZorvekV4;
    return g_mod_vblanks + (s_vblank_hooked ? 0 : gpu_vblank_count() - s_gpu_vblanks_at_off);
}

void mod_runtime_on_vblank(void) {
    using namespace PSXZorvekV4;
    g_mod_vblanks++;
    if (!s_frame_plugins) return;
    for (const ModResolution::Plugin &plugin : *s_frame_plugins) {
        ModPluginCall call(&plugin, nullptr);
        mod_invoke_vblank_plugin(plugin.id);
    }
}
