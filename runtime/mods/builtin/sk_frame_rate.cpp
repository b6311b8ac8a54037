// The game's frame-rate plug-in "sk.frame-rate": between the game's own frames, render passes
// re-run its drawing with the camera and three other vectors placed between the last two game
// frames. A probe mode measures what each of the game's draw tasks writes instead.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cpu_state.h"
#include "mod_plugin_registry.h"
#include "psx_mod_builtin_plugins.h"
#include "psx_mod_host_hooks.h"
#include "psx_mod_plugin_api.h"
#include "sk_game_drawing.h"

namespace {

constexpr uint32_t kVectors[4] = {0x80125738u, 0x80126140u, 0x801197F8u, 0x801198ACu};
constexpr int32_t kSnapDistance = 2000;
constexpr uint32_t kLayoutStore = 0x80028DB4u;
constexpr uint32_t kLayoutStoreWord = 0xA0228A7Eu;   // sb v0, -0x7582(at)
constexpr uint32_t kDefaultTasks[] = {6, 10, 11, 12, 13, 14};
constexpr uint32_t kRamBase = 0x80000000u, kRamWords = 0x200000u / 4, kPageWords = 1024;

struct Snapshot {
    bool valid;
    int32_t v[4][3];
};
Snapshot s_cur, s_prev;
int s_own_view_seat = -1;
bool s_shown_after_read;
int s_shown_after;
uint32_t s_hook_calls, s_probe_task;
std::vector<uint32_t> s_before;   // the RAM a probed task started from

int shown_after() {
    if (!s_shown_after_read) {
        const char *d = sk_env("SK_D");
        s_shown_after = d ? std::atoi(d) : 1;
        s_shown_after_read = true;
    }
    return s_shown_after;
}

void read_vectors(Snapshot *s) {
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < 3; k++) s->v[i][k] = (int32_t)psx_mod_read_word(kVectors[i] + 4 * k);
    s->valid = true;
}

void interpolate(uint32_t phase) {
    for (int i = 0; i < 4; i++) {
        int64_t delta[3];
        bool snap = false;
        for (int k = 0; k < 3; k++) {
            delta[k] = (int64_t)s_cur.v[i][k] - s_prev.v[i][k];
            snap |= delta[k] > kSnapDistance || delta[k] < -kSnapDistance;
        }
        if (snap) {
            psx_mod_counter_add("sk.fr.snap", 1);
            continue;
        }
        for (int k = 0; k < 3; k++)
            psx_mod_write_word(kVectors[i] + 4 * k, (uint32_t)(int32_t)(s_prev.v[i][k] + ((delta[k] * phase) >> 16)));
    }
}

// "SK_DRAW_TASKS": up to 18 comma-separated decimal task numbers; a piece that is no number or
// names no task is skipped.
uint32_t draw_tasks(uint32_t out[kSkTaskCount]) {
    const char *text = sk_env("SK_DRAW_TASKS");
    if (!text) {
        std::memcpy(out, kDefaultTasks, sizeof kDefaultTasks);
        return sizeof kDefaultTasks / sizeof kDefaultTasks[0];
    }
    uint32_t n = 0;
    for (const char *p = text; *p && n < kSkTaskCount;) {
        const char *end = std::strchr(p, ',');
        if (!end) end = p + std::strlen(p);
        char piece[16];
        const size_t length = (size_t)(end - p);
        if (length > 0 && length < sizeof piece) {
            std::memcpy(piece, p, length);
            piece[length] = 0;
            char *stop = nullptr;
            errno = 0;
            const unsigned long t = std::strtoul(piece, &stop, 10);
            if (piece[0] >= '0' && piece[0] <= '9' && *stop == 0 && errno == 0 && t < kSkTaskCount) out[n++] = (uint32_t)t;
        }
        p = *end ? end + 1 : end;
    }
    return n;
}

int replay_pass(CPUState *cpu, void *, uint32_t phase) {
    if (!sk_env("SK_NO_BLEND") && s_prev.valid && s_cur.valid) interpolate(phase);
    if (s_own_view_seat >= 0) {
        sk_call_guest(cpu, kSkLoadTim, kSkWidePicture, 0, 0);
        psx_mod_write_byte(kSkHudSeatWord + 2, 0);
        psx_mod_write_half(kSkViewOwnerWord, (uint16_t)(s_own_view_seat + ((s_own_view_seat ^ 1) * 256)));
    }
    sk_draw_begin(cpu);
    uint32_t tasks[kSkTaskCount];
    const uint32_t n = draw_tasks(tasks);
    for (uint32_t i = 0; i < n; i++) sk_run_task(cpu, tasks[i]);
    if (sk_env("SK_REPLAY_OBJECTS")) sk_call_guest(cpu, 0x80015BF0u, 0, 0, 0);
    return sk_draw_submit(cpu, "sk.fr.submit_span_failed");
}

int probe_pass(CPUState *cpu, void *, uint32_t) {
    const uint32_t entry = 0x80119AD8u + 12 * s_probe_task;
    const uint32_t function = sk_active_task(s_probe_task);
    if (!function) return 0;
    s_before.resize(kRamWords);
    for (uint32_t i = 0; i < kRamWords; i++) s_before[i] = psx_mod_read_word(kRamBase + 4 * i);
    psx_mod_write_word(0x801093B0u, entry);
    sk_call_guest(cpu, function, 0, 0, 0);
    const char *detail = sk_env("SK_PROBE_DETAIL");
    const bool detailed = detail && std::atoi(detail) == (int)s_probe_task;
    char name[64];
    for (uint32_t page = 0; page < kRamWords / kPageWords; page++) {
        int64_t changed = 0;
        for (uint32_t i = page * kPageWords; i < (page + 1) * kPageWords; i++) {
            const uint32_t now = psx_mod_read_word(kRamBase + 4 * i);
            if (now == s_before[i]) continue;
            changed++;
            if (detailed) {
                std::snprintf(name, sizeof name, "sk.d.%08X.%08X.%08X", kRamBase + 4 * i, s_before[i], now);
                psx_mod_counter_add(name, 1);
            }
        }
        if (!changed) continue;
        std::snprintf(name, sizeof name, "sk.probe.t%02u.%08X", s_probe_task, kRamBase + 4 * page * kPageWords);
        psx_mod_counter_add(name, changed);
    }
    std::snprintf(name, sizeof name, "sk.probe.t%02u.runs", s_probe_task);
    psx_mod_counter_add(name, 1);
    return 0;
}

void probe_frame(CPUState *cpu) {
    if (++s_hook_calls % 15) return;
    uint32_t phases[8];
    if (!sk_render_pass_calls().plan(2, 0, phases, 8)) {
        psx_mod_counter_add("sk.probe.plan_empty", 1);
        return;
    }
    const RenderPassRequest request = sk_pass_request(phases[0]);
    sk_render_pass_calls().pass(cpu, &request, probe_pass, nullptr);
    s_probe_task = (s_probe_task + 1) % kSkTaskCount;
}

void on_vsync(CPUState *cpu, uint32_t) {
    if (sk_render_pass_active() || cpu->gpr[R_RA] != kSkMainLoopReturn) return;
    if (sk_env("SK_PROBE")) {
        probe_frame(cpu);
        return;
    }
    if (!sk_in_play()) {
        psx_mod_counter_add("sk.fr.result_screen", 1);
        return;
    }
    s_prev = s_cur;
    read_vectors(&s_cur);
    uint32_t phases[8];
    uint32_t n = sk_render_pass_calls().plan(2, (uint32_t)shown_after(), phases, 8);
    if (!n) {
        psx_mod_counter_add("sk.fr.plan_empty", 1);
        return;
    }
    const char *seat = sk_env("SK_OWN_VIEW");
    s_own_view_seat = seat ? std::atoi(seat) : -1;
    if (sk_env("SK_TEST3")) {
        phases[0] = 0x4000;
        phases[1] = 0x8000;
        phases[2] = 0xC000;
        n = 3;
    }
    for (uint32_t i = 0; i < n; i++) {
        const RenderPassRequest request = sk_pass_request(phases[i]);
        const int ok = sk_render_pass_calls().pass(cpu, &request, replay_pass, nullptr);
        psx_mod_counter_add(ok ? "sk.fr.passes" : "sk.fr.pass_failed", 1);
    }
}

void on_layout_store(CPUState *cpu, uint32_t) {
    if (sk_env("SK_FORCE_WIDE")) cpu->gpr[R_V0] = 0;
}

// Guest frame flips drive the interpolation, render passes supply the frames between them.
void activate() {
    s_cur.valid = s_prev.valid = false;
    const PsxModHostHooks &host = psx_mod_host_hooks();
    if (host.set_frame_interpolation_source) host.set_frame_interpolation_source(1);
    if (host.set_frame_interpolation_blend) host.set_frame_interpolation_blend(2);
    if (host.set_frame_interpolation) host.set_frame_interpolation(60);
    sk_render_pass_calls().set_flip(0);
}

const bool s_registered = (sk_register_frame_rate_plugin(), true);

}  // namespace

void sk_register_frame_rate_plugin(void) {
    psx_mod_register_activation_plugin("sk.frame-rate", activate);
    psx_mod_register_function_entry_plugin("sk.frame-rate", kSkFrameFunction, on_vsync);
    psx_mod_register_instruction_plugin("sk.frame-rate", kLayoutStore, kLayoutStoreWord, on_layout_store);
}
