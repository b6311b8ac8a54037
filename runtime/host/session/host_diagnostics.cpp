#include "host_diagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "disc_tray.h"
#include "frame_diag.h"
#include "gpu_services.h"
#include "host_fast_forward.h"
#include "host_settings.h"
#include "host_overlay.h"
#include "host_pause.h"
#include "host_present_cadence.h"
#include "host_video_settings.h"
#include "psx_log.h"
#include "psx_menu_host.h"
#include "psx_netplay.h"
#include "psx_video_timing.h"
#include "spu_shadow.h"

namespace {

// snprintf into what is left of buf; pos keeps the formatted length even past the end.
struct Writer {
    char *buf;
    size_t size;
    size_t pos;
    void put(const char *fmt, ...) PSX_PRINTF(2, 3) {
        va_list ap;
        va_start(ap, fmt);
        const int n = vsnprintf(pos < size ? buf + pos : nullptr, pos < size ? size - pos : 0, fmt, ap);
        va_end(ap);
        if (n > 0) pos += (size_t)n;
    }
};

// A name as JSON text: quote and backslash escaped, control characters dropped, at most cap - 1
// bytes.
void escape_name(char *out, size_t cap, const char *src) {
    size_t o = 0;
    for (const char *p = src ? src : ""; *p && o + 1 < cap; p++) {
        const unsigned char c = (unsigned char)*p;
        if (c < 0x20) continue;
        if (c == '"' || c == '\\') {
            if (o + 2 >= cap) break;
            out[o++] = '\\';
        }
        out[o++] = (char)c;
    }
    out[o] = 0;
}

}  // namespace

int psx_display_timing_json(char *buf, int size) {
    const HostSettings &set = host_settings();
    if (!buf || size <= 0) return 0;
    Writer w{buf, (size_t)size, 0};
    buf[0] = 0;
    const int pal = psx_video_timing_is_pal();
    SpuShadowInfo hq{};
    spu_shadow_get_info(&hq);
    char swaps[2048];
    gl_renderer_swap_timing_json(swaps, (int)sizeof swaps);
    w.put("\"pal\":%d,\"guest_hz\":%.6f,\"pacer_hz\":%.6f,\"host_hz\":%.3f,\"vsync_requested\":%d,\"swap_requested\":%d,"
          "\"vsync_owns_clock\":%d,\"fast_forward\":%d,\"spu_hq_enabled\":%d,\"spu_hq_proven\":%d,\"spu_hq_reverts\":%llu,"
          "\"spu_hq_correlation\":%.6f,\"spu_hq_level_ratio\":%.6f,\"spu_hq_gain\":%.6f,\"fast_forward_target\":%.1f,"
          "\"fast_forward_toggle_mode\":%d,\"swaps\":{%s}",
          pal, pal ? 50.0 : 59.94, g_cadence.frame_period_ms > 0 ? 1000.0 / g_cadence.frame_period_ms : 0.0,
          g_cadence.host_refresh_hz,
          set.video_vsync, present_effective_swap_interval(), psx_present_vsync_owns_cadence(),
          psx_presentation_fast_forward(), spu_shadow_enabled(), hq.active, (unsigned long long)hq.degradations,
          (double)hq.last_correlation, (double)hq.last_ratio, (double)hq.gain, manual_fast_forward_multiplier(),
          set.fast_forward_toggle_mode, swaps);
    return (int)w.pos;
}

// The menu's snapshot is read under the overlay mutex; the provider is the attached one, else
// the registered one.
int psx_debug_menu_host_json(char *buf, size_t size) {
    if (!buf || size == 0) return 0;
    Writer w{buf, size, 0};
    buf[0] = 0;
    const PsxMenuProvider *attached;
    PsxHostVideoSettings video;
    int netplay;
    {
        std::lock_guard<std::mutex> lock(g_menu_attach.mu);
        attached = g_menu_attach.on ? g_menu_attach.provider : nullptr;
        video = g_menu_attach.video_current;
        netplay = g_menu_attach.netplay;
    }
    // Asked outside the lock: a provider may call back into the host, which takes it.
    const int open = attached && attached->is_open ? (attached->is_open(attached->user) != 0) : 0;
    const PsxMenuProvider *p = attached ? attached : psx_menu_provider();
    char name[128];
    escape_name(name, sizeof name, p ? p->name : nullptr);
    w.put("\"provider\":\"%s\",\"attached\":%d,\"default_selection\":%d,\"open\":%d,\"paused\":%d,\"pause_depth\":%d,"
          "\"ui_capture\":%d,\"netplay\":%d,\"internal_resolution\":%d,\"fullscreen\":%d,\"render_thread\":%d,"
          "\"frame_generation\":%d,\"disc_count\":%d,\"disc_mounted\":%d",
          name, attached != nullptr, (int)g_menu_host.default_selection, open, host_pause_menu_held(),
          psx_host_pause_depth(), psx_host_ui_capture_active(), netplay, video.internal_res, video.fullscreen,
          video.render_thread, video.frame_generation, psx_disc_tray_disc_count(), psx_disc_tray_mounted_disc());
    return (int)w.pos;
}

int psx_debug_toggle_key(int, char *state, int size, const char *) {
    if (state && size > 0) snprintf(state, (size_t)size, "unavailable (debug tools not built)");
    return 0;
}

int stack_profile_json(char *buf, int size) {
    if (!buf || size <= 0) return 0;
    const uint64_t taken = g_stack.prof_seq;
    const uint32_t count = taken < 512 ? (uint32_t)taken : 512;
    const size_t cap = (size_t)size;
    Writer w{buf, cap, 0};
    buf[0] = 0;
    w.put("{\"now\":{\"f\":%llu,\"kb\":%u},\"max_kb\":%u,\"stride\":128,\"count\":%u,\"samples\":[",
          (unsigned long long)g_stack.frame_now, g_stack.used_now_kb, g_stack.used_max_kb, count);
    for (uint32_t i = 0; i < count && w.pos + 48 <= cap; i++) {
        const StackSample &s = g_stack.prof[(taken - count + i) % 512];
        w.put("%s{\"f\":%llu,\"kb\":%u}", i ? "," : "", (unsigned long long)s.frame, s.kb);
    }
    if (w.pos + 3 > cap) {
        // A buffer too small for the header: nothing that would not parse.
        buf[0] = 0;
        return 0;
    }
    w.put("]}");
    return (int)w.pos;
}
