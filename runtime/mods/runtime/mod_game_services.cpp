// The plug-ins' services about their feature's resources and the running game: resource paths
// and verified bytes of the current plug-in's feature, whether the game's code started, the
// display size, and the widescreen engine's tagging, forwarded unchanged. Main thread.
#include <cstring>
#include <string>

#include "fntrace.h"
#include "gpu.h"
#include "mod_runtime_internal.h"
#include "psx_mod_plugin_api.h"
#include "psx_ws_sites.h"
#include "ws_engine.h"

namespace {

// The plan's resource of the current plug-in's feature with this id, or null.
const PSXZorvekV4::ModResolution::Resource *current_resource(const char *resource) {
    using namespace PSXZorvekV4;
    // The context names a plug-in only while one is being called, so a lookup made outside a
    // plug-in call finds null here and ends without a resource.
    const ModResolution::Plugin *plugin = mod_runtime_call_context().plugin;
    if (!resource || !*resource || !mod_runtime_plan_active() || !plugin) return nullptr;
    // Package, feature and id must all match: two features may use the same resource id, and each
    // gets its own.
    for (const ModResolution::Resource &r : mod_runtime_plan().resources)
        if (r.package == plugin->package && r.feature == plugin->feature && r.id == resource) return &r;
    return nullptr;
}

}  // namespace

extern "C" {

// On failure the caller's buffer holds an empty string, because it is cleared before the lookup; 1
// means the whole path and its terminator were written.
int psx_mod_current_resource_path(const char *resource, char *out, int out_size) {
    if (out && out_size != 0) out[0] = 0;
    if (!resource || !*resource || !out || out_size <= 0) return 0;
    const PSXZorvekV4::ModResolution::Resource *r = current_resource(resource);
    if (!r) return 0;
    const std::string path = r->path.string();
    // The terminator needs a place too: a path of 10 characters needs out_size 11, and with 10 the
    // call fails instead of cutting the path short.
    if (path.empty() || (size_t)out_size < path.size() + 1) return 0;
    std::memcpy(out, path.c_str(), path.size() + 1);
    return 1;
}

// Hands out the address of the resource's own storage as an integer, not a copy, so the caller
// must neither free it nor use it after the plan's resource is gone.
int psx_mod_current_resource_bytes(const char *resource, uint64_t *data, uint64_t *size) {
    if (data) *data = 0;
    if (size) *size = 0;
    const PSXZorvekV4::ModResolution::Resource *r = current_resource(resource);
    // A resource can stand in the plan without loaded bytes; this call then fails, though its path
    // may still be had.
    if (!r || !r->bytes || !data || !size) return 0;
    *data = (uint64_t)(uintptr_t)r->bytes->data();
    *size = r->bytes->size();
    return 1;
}

int psx_mod_game_started(void) { return fntrace_is_game_started(); }

int psx_mod_display_width(void) {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    return (int)info.width;
}
int psx_mod_display_height(void) {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    return (int)info.visible_height;
}

int psx_mod_widescreen_x_margin(void) { return psx_ws_x_margin(); }
int psx_mod_widescreen_view_x_margin(void) { return gpu_ws_configured_x_reveal(); }
void psx_mod_set_widescreen_view_anchor(int enable, int anchor) { gpu_ws_set_manual_view_anchor(enable, anchor); }
void psx_mod_tag_hud_primitive(uint32_t packet, int flag) { gpu_ws_tag_hud_primitive(packet, flag); }
// The engine has two similarly named taggers: gpu_ws_tag_hud_primitive takes a flag,
// gpu_ws_tag_hud_prim an anchor. Both take the same argument types, so swapping them would still
// compile.
void psx_mod_anchor_hud_primitive(uint32_t packet, int anchor) { gpu_ws_tag_hud_prim(packet, anchor); }
void psx_mod_anchor_hud_primitive_projected(uint32_t packet, int anchor) { gpu_ws_tag_hud_prim_projected(packet, anchor); }
int psx_mod_set_gte_sxy_tracking(int enable) { return gpu_ws_set_gte_sxy_tracking(enable); }
int psx_mod_gte_sxy_recent(int x, int y) { return gpu_ws_gte_sxy_recent(x, y); }
void psx_mod_tag_screen_mask_quad(uint32_t packet) { gpu_ws_tag_screen_mask_quad(packet); }
void psx_mod_tag_radial_screen_mask_quad(uint32_t packet, float radius) { gpu_ws_tag_radial_screen_mask_quad(packet, radius); }
void psx_mod_tag_world_primitive(uint32_t packet, int flag) { gpu_ws_tag_world_primitive(packet, flag); }
void psx_mod_tag_feedback_rect(uint32_t packet) { gpu_ws_tag_feedback_rect(packet); }

}  // extern "C"
