// Phase B's last steps: the window and audio with the guest's ports, the kernel-call emulation,
// and the guest entered at the reset vector. A title's netplay profile may refuse the back end
// and decides how a netplay session boots.
#include <cstdio>
#include <system_error>

#include "bios_call_recorder.h"
#include "bios_hle.h"
#include "bios_hle_plan.h"
#include "debug_server.h"
#include "gpu.h"
#include "gpu_backend.h"
#include "host_game_window.h"
#include "host_keymap.h"
#include "host_paths.h"
#include "host_session_phases.h"
#include "host_session_traces.h"
#include "host_settings.h"
#include "host_vblank.h"
#include "kit_abi.h"
#include "netplay_barrier.h"
#include "psx_bios_backend.h"
#include "psx_cpu_context.h"
#include "psx_hle_threads.h"
#include "psx_loadstore.h"
#include "psx_memory.h"
#include "psx_mod_netplay_profile.h"
#include "psx_netplay.h"
#include "psx_run_loop.h"

namespace fs = std::filesystem;

namespace {

void on_exp2_write(uint32_t phys, uint32_t value, int width) {
    if (phys == KIT_TTY_PORT && width == 8) {
        std::fputc((int)(value & 0xFF), stdout);
        if ((value & 0xFF) == '\n') std::fflush(stdout);
        psx_guest_tty_keep(value & 0xFF);
    } else if (phys == KIT_CALL_PORT && width == 32) {
        bioscall_record_kernel_call(value);
    } else if (phys == KIT_EXIT_PORT && width == 32) {
        host_session_shared().guest_finished = true;  // the guest finished; leave the run loop at once
        psx_request_return_to_lobby();
    } else if (phys == KIT_WINDOW_PORT && width == 32) {
        // The answer goes only to an aligned word of main RAM.
        const uint32_t word = value & 0x1FFFFFFF;
        const HostSettings &set = host_settings();
        if (!set.headless && !set.hidden_window && word < PSX_RAM_2MB && (word & 3) == 0)
            psx_host_write_word(value, KIT_WINDOW_SHOWN);
    }
}

void configure_call_emulation(const HostStartupState &st, bool netplay) {
    PsxBiosHlePlanInput in{psx_bios_hle_env_switch("PSX_BIOS_HLE", st.has_config ? st.bios_hle : 1),
                           psx_bios_hle_env_switch("PSX_BIOS_HLE_KEEP_INTRO", st.bios_hle_keep_intro),
                           st.fast_boot,
                           psx_bios_image.deliver_event_ret != 0,
                           psx_bios_image.shell_entry_phys != 0,
                           1};
    // A title that boots every peer alike under netplay: the real kernel, the intro skipped.
    const VAVUveNetplayProfile *profile = psx_mod_netplay_profile();
    if (netplay && profile && profile->netplay_boot_skip) {
        in.call_hle_requested = 0;
        in.keep_intro = 0;
        in.fast_boot = 1;
    }
    PsxBiosHlePlan plan;
    psx_bios_hle_plan(&plan, &in);
    const char *id = psx_bios_image.image_id ? psx_bios_image.image_id : "?";
    if (plan.call_hle_unavailable)
        std::printf("psxzorvek: bios_hle kernel-call tier unavailable on %s (no DeliverEvent anchor); kernel calls "
                    "stay LLE\n", id);
    if (plan.boot_skip_unavailable)
        std::printf("psxzorvek: BIOS boot-skip unavailable on %s (no shell entry anchor); playing the real intro\n", id);
    psx_bios_hle_configure(plan.call_hle, plan.boot_skip);
    std::printf("psxzorvek: bios_backend=%s  bios_boot=%s  image=%s\n", psx_bios_hle_backend_name(),
                psx_bios_hle_boot_skip_enabled() ? "HLE (shell skipped)" : "LLE (real intro)", id);
}

// Hotkeys and menu keys from "config.ini" beside the executable (defaults without one).
void load_host_keymap(const char *argv0) {
    const fs::path p = exe_dir_from_argv(argv0) / "config.ini";
    std::error_code ec;
    host_keymap_load(fs::is_regular_file(p, ec) ? p.c_str() : nullptr);
}

}  // namespace

bool host_session_open_front_end(const char *argv0, const HostStartupState &st,
                                 const HostSessionBeginRecord &rec, bool netplay) {
    if (!host_frontend_open(argv0, st.window_title.c_str(), rec.audio_sync_target_ms)) return false;
    if (netplay && psx_mod_netplay_requires_texture_banks() && !psx_mod_texture_banks_supported()) {
        std::fprintf(stderr, "psxzorvek: this title's netplay profile requires OpenGL retained texture banks; the "
                             "backend is unavailable\n");
        return false;
    }
    memory_set_exp2_write_hook(on_exp2_write);
    gpu_set_vblank_callback(sdl_vblank_present);
    return true;
}

void host_session_enter_guest(const char *argv0, const HostStartupState &st, bool netplay) {
    configure_call_emulation(st, netplay);
    HostSessionShared &s = host_session_shared();
    psx_cpu_reset_entry(&s.cpu);
    load_host_keymap(argv0);
    host_session_setup_save_states(st);
    psx_netplay_bind_guest_saves();
    debug_server_set_cpu(&s.cpu);
    psx_netplay_bind_cpu(&s.cpu);
    std::printf("psxzorvek runtime: executing from PC=0x%08X\n", s.cpu.pc);
    std::printf("psxzorvek: thread scheduler = %s (PSX_HLE_SCHEDULER)\n",
                psx_hle_scheduler_enabled() ? "HLE (deterministic TCB)" : "LLE (host fibers)");
    std::fflush(stdout);
    host_session_arm_traces();
    s.guest_finished = false;
    psx_clear_return_to_lobby();
    if (s.seams.on_guest_entered) s.seams.on_guest_entered(s.emu_session);
    // Every player's START and the admission of tick 0 come before the guest's first frame.
    if (psx_netplay_active()) {
        std::printf("psxzorvek: netplay waiting for peer START + tick-0 admit…\n");
        std::fflush(stdout);
        netplay_barrier_admit(-1);
        if (psx_return_to_lobby_requested()) return;
        std::printf("psxzorvek: netplay lockstep armed (sim_tick=%u, vsync off)\n", psx_netplay_sim_tick());
        std::fflush(stdout);
    }
    psx_scheduler_run(&s.cpu);
}
