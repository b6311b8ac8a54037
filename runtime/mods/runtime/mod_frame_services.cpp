// The plug-ins' per-frame and sound callbacks: each emulated VBlank is counted and runs the
// plan's VBlank callbacks in plan order; the plan's PCM callbacks add their sound into each
// block the SPU mixes, through the SPU's overlay, set only while one exists. Main thread.
#include <vector>

#include "mod_plugin_registry.h"
#include "mod_runtime_internal.h"
#include "psx_mod_runtime.h"
#include "spu.h"

namespace PSXZorvekV4 {
namespace {

uint64_t g_mod_vblanks;   // since the process started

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

}  // namespace

void mod_pcm_hooks_build() {
    s_pcm_hooks.clear();
    for (const ModResolution::Plugin &plugin : mod_runtime_plan().plugins)
        if (auto fn = mod_pcm_callback(plugin.id)) s_pcm_hooks.push_back({fn, &plugin});
    spu_set_pcm_overlay(s_pcm_hooks.empty() ? nullptr : mix_plugin_pcm);
}

void mod_frame_plugins_refresh() { s_frame_plugins = mod_runtime_frame_plugins(); }

void mod_pcm_hooks_clear() {
    spu_set_pcm_overlay(nullptr);
    s_pcm_hooks.clear();
}

}  // namespace PSXZorvekV4

uint64_t psx_mod_vblank_count(void) { return PSXZorvekV4::g_mod_vblanks; }

void mod_runtime_on_vblank(void) {
    using namespace PSXZorvekV4;
    g_mod_vblanks++;
    if (!s_frame_plugins) return;
    for (const ModResolution::Plugin &plugin : *s_frame_plugins) {
        ModPluginCall call(&plugin, nullptr);
        mod_invoke_vblank_plugin(plugin.id);
    }
}
