// The game's netplay own-view hooks: in the game state they know, the player in seat 1 gets a
// local view drawn for seat 1 every game frame, the wide picture is loaded in place of the
// normal one, the camera is centred and the HUD is drawn for the local seat. They run only
// while a netplay session is active (or under the mod runtime's offline probe).
#include "cpu_state.h"
#include "psx_bios_dispatch.h"
#include "psx_mod_builtin_plugins.h"
#include "psx_mod_plugin_api.h"
#include "psx_netplay_facts.h"
#include "sk_game_drawing.h"

namespace {

constexpr uint32_t kDrawTasks[] = {3, 6, 10, 11, 12, 13, 14};

int s_seat = -1;
int s_in_hud_wrap;

bool view_condition() {
    return psx_mod_read_byte(0x80108A7Eu) == 0 && psx_mod_read_byte(0x801093CCu) == 9 &&
           psx_mod_read_byte(0x80108A80u) == 1 && psx_mod_read_byte(0x80108A81u) == 1;
}

int draw_own_view(CPUState *cpu, void *user, uint32_t) {
    const int seat = *(const int *)user;
    psx_mod_write_byte(kSkViewOwnerWord, (uint8_t)seat);
    psx_mod_write_byte(kSkViewOwnerWord + 1, (uint8_t)(seat ^ 1));
    sk_draw_begin(cpu);
    for (uint32_t task : kDrawTasks) sk_run_task(cpu, task);
    return sk_draw_submit(cpu, "sk.np.span_failed");
}

void on_vsync(CPUState *cpu, uint32_t) {
    if (sk_render_pass_active()) return;
    s_in_hud_wrap = 0;
    if (cpu->gpr[R_RA] != kSkMainLoopReturn || !view_condition()) return;
    if (!sk_in_play()) {
        psx_mod_counter_add("sk.np.result_screen", 1);
        return;
    }
    s_seat = psx_netplay_ask_local_slot();
    if (s_seat != 1) return;
    if (sk_render_pass_calls().local_view_status() != 0) {
        psx_mod_counter_add("sk.np.view_unavailable", 1);
        return;
    }
    const RenderPassRequest request = sk_pass_request(0);
    const int ok = sk_render_pass_calls().local_view(cpu, &request, draw_own_view, &s_seat);
    psx_mod_counter_add(ok ? "sk.np.own_views" : "sk.np.own_view_failed", 1);
}

void on_load_tim(CPUState *cpu, uint32_t) {
    if (!psx_netplay_active() || sk_render_pass_active()) return;
    const uint32_t ra = cpu->gpr[R_RA];
    if ((ra != 0x80028EB8u && ra != 0x800282C4u) || cpu->gpr[R_A0] != 0x800F945Cu) return;
    psx_mod_write_byte(kSkHudSeatWord + 2, 0);
    cpu->gpr[R_A0] = kSkWidePicture;
    psx_mod_counter_add("sk.np.wide_setup", 1);
}

void on_set_cam_state(CPUState *cpu, uint32_t) {
    if (sk_render_pass_active()) return;
    const uint32_t a1 = cpu->gpr[R_A1];
    if ((a1 != 3 && a1 != 4) || psx_mod_read_byte(0x80108A7Eu) != 0 || psx_mod_read_byte(0x80108A80u) != 1 ||
        psx_mod_read_byte(0x80108A81u) != 1)
        return;
    cpu->gpr[R_A1] = 2;
    psx_mod_counter_add("sk.np.cam_centred", 1);
}

// The HUD routine re-run with the HUD's seat byte naming the view's owner; a call it makes of a
// HUD routine runs normally.
int wrap_hud(CPUState *cpu, uint32_t address) {
    if (s_in_hud_wrap || !view_condition()) return 0;
    const uint8_t kept = psx_mod_read_byte(kSkHudSeatWord);
    psx_mod_write_byte(kSkHudSeatWord, (uint8_t)(1u << (psx_mod_read_byte(kSkViewOwnerWord) & 1)));
    s_in_hud_wrap = 1;
    psx_dispatch_call(cpu, address, cpu->gpr[R_RA]);
    s_in_hud_wrap = 0;
    psx_mod_write_byte(kSkHudSeatWord, kept);
    psx_mod_counter_add("sk.np.hud_wrapped", 1);
    return 1;
}

const bool s_registered = (sk_register_netplay_view(), true);

}  // namespace

void sk_register_netplay_view(void) {
    psx_game_register_netplay_function_entry(kSkLoadTim, on_load_tim);
    psx_game_register_netplay_function_entry(kSkFrameFunction, on_vsync);
    psx_game_register_netplay_function_entry(0x80031014u, on_set_cam_state);
    psx_game_register_netplay_function_filter(0x8005CA7Cu, wrap_hud);
    psx_game_register_netplay_function_filter(0x8005D0D4u, wrap_hud);
}
