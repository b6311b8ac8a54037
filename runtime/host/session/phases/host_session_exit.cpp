// The normal exit with its exit trace: the session's last lines, the runtime's shutdown, the
// renderer and window closed.
#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>

#include "gpu_backend.h"
#include "gpu_renderer_contexts.h"
#include "host_exit_trace.h"
#include "host_frame_gen.h"
#include "host_game_window.h"
#include "host_renderer_choice.h"
#include "host_session_end.h"
#include "host_session_phases.h"
#include "netplay_barrier.h"
#include "psx_netplay.h"
#include "psx_dirty_dispatch.h"
#include "psx_fatal.h"
#include "psx_interp.h"
#include "psx_traps.h"

int host_session_normal_exit(void) {
    const CPUState &cpu = host_session_shared().cpu;
    host_exit_trace_write(cpu, psx_state_dir());
    const char *halt = std::getenv("PSX_EXIT_HALT");
    if (halt && halt[0] && halt[0] != '0')
        psx_fatal_halt("top-level dispatch returned PC=0 (abnormal boot exit — inspect live)");
    std::printf("psxzorvek runtime: execution completed, PC=0x%08X\n", cpu.pc);
    std::printf("psxzorvek runtime: [slice diag] slice_fired=%llu slice_irq_taken=%llu dirty_insns=%llu "
                "exit_pc=0x%08X reason=%u iter=%u dispatchable=%u dirty=%u in_text=%u want=%u\n",
                (unsigned long long)g_slice.fired, (unsigned long long)g_slice.irq_taken,
                (unsigned long long)g_dirty_ram_insns_run, g_slice.exit_pc, g_slice.exit_reason, g_slice.exit_iter,
                g_slice.exit_dispatchable, g_slice.exit_dirty, g_slice.exit_in_text, g_slice.exit_want);
    std::fflush(stdout);
    if (psx_netplay_active()) {
        // The peer may still need this side for its last ticks.
        const NetplayBarrierOps ops = {nullptr, nullptr, nullptr};
        if (const char *reason = netplay_barrier_leave(&ops)) std::fprintf(stderr, "psxzorvek: netplay ended (%s)\n", reason);
        psx_netplay_print_done();
    }
    shutdown_runtime();
    host_render_thread_end();
    if (g_video_session.gl_active) gl_renderer_shutdown();
    if (g_video_session.vk_active) vk_renderer_shutdown();
    g_video_session.gl_active = g_video_session.vk_active = 0;
    gr_set_backend(0);   // the shut-down renderer's table answers no one after its session
    host_frontend_destroy_window();
    SDL_Quit();
    return 0;
}
