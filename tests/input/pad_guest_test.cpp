// End to end in one process: the kit's pad_watch program polls port 1 every VBlank on the real
// core while a virtual gamepad changes; each VBlank runs the host's event pump and pad sampling.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include "bios_hle.h"
#include "bios_hle_plan.h"
#include "cpu_state.h"
#include "gpu.h"
#include "guest_paths.h"
#include "host_input_config.h"
#include "kit_abi.h"
#include "pad_ext.h"
#include "player_devices.h"
#include "psx_bios_backend.h"
#include "psx_bios_interp.h"
#include "psx_kernel.h"
#include "psx_clock.h"
#include "psx_install.h"
#include "psx_machine.h"
#include "psx_memory.h"
#include "psx_run_loop.h"
#include "psx_test_tempdir.h"
#include "psxrun_options.h"

namespace {

SDL_Joystick *s_pad;
int s_vblanks;
bool s_exited;

void on_exp2_write(uint32_t phys, uint32_t, int width) {
    if (phys == KIT_EXIT_PORT && width == 32) {
        s_exited = true;
        psx_request_return_to_lobby();
    }
}

// The host's per-VBlank input work, with the gamepad changed at fixed VBlanks.
void on_vblank(void) {
    s_vblanks++;
    if (s_vblanks == 10) SDL_SetJoystickVirtualButton(s_pad, SDL_GAMEPAD_BUTTON_SOUTH, true);
    if (s_vblanks == 30) {
        SDL_SetJoystickVirtualButton(s_pad, SDL_GAMEPAD_BUTTON_SOUTH, false);
        SDL_SetJoystickVirtualButton(s_pad, SDL_GAMEPAD_BUTTON_START, true);
    }
    if (s_vblanks == 50) SDL_SetJoystickVirtualButton(s_pad, SDL_GAMEPAD_BUTTON_START, false);
    if (s_vblanks == 60) SDL_SetJoystickVirtualAxis(s_pad, SDL_GAMEPAD_AXIS_LEFTY, -30000);   // digital: D-pad up
    SDL_UpdateJoysticks();
    drain_host_events();
    sample_pad_into_sio(-1);
    env_pad_hold_apply();
}

void on_cycle_sample(uint64_t, uint32_t, uint64_t) {
    if (s_vblanks > 400) psx_request_return_to_lobby();
}

TEST(PadGuest, GuestSeesWhatTheVirtualGamepadHolds) {
    setenv("SDL_VIDEO_DRIVER", "dummy", 1);
    ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD | SDL_INIT_EVENTS)) << SDL_GetError();
    SDL_VirtualJoystickDesc d;
    SDL_INIT_INTERFACE(&d);
    d.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    d.naxes = SDL_GAMEPAD_AXIS_COUNT;
    d.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
    d.name = "PSXZorvek Guest Pad";
    SDL_JoystickID id = SDL_AttachVirtualJoystick(&d);
    ASSERT_NE(id, 0u);
    s_pad = SDL_OpenJoystick(id);

    PsxRunOptions opt;
    opt.exe_path = std::string(PSX_GUEST_DIR) + "/pad_watch.exe";
    std::vector<uint8_t> rom;
    char err[512];
    PsxRunExeBody body;
    ASSERT_TRUE(psxrun_build_rom(opt, PSX_GUEST_BOOTCODE_BIN, psx_kernel_rom(), &rom, &body, err, sizeof err)) << err;
    ASSERT_TRUE(body.bytes.empty()) << "the program fits in the ROM";
    static CPUState cpu;
    PsxMachineConfig cfg{};
    cfg.bios_bytes = rom.data();
    cfg.bios_size = rom.size();
    cfg.text_from_tables = 1;
    psx_runtime_install();
    ASSERT_TRUE(psx_machine_start(&cfg, &cpu, err, sizeof err)) << err;
    const PsxBiosBackend *bios = psx_bios_interp_from_image(rom.data(), rom.size(), "the ROM image", err, sizeof err);
    ASSERT_NE(bios, nullptr) << err;
    psx_bios_activate(bios);
    PsxBiosHlePlanInput in{psx_bios_hle_env_switch("PSX_BIOS_HLE", 1), psx_bios_hle_env_switch("PSX_BIOS_HLE_KEEP_INTRO", 0),
                           0, psx_bios_image.deliver_event_ret != 0, psx_bios_image.shell_entry_phys != 0, 1};
    PsxBiosHlePlan plan;
    psx_bios_hle_plan(&plan, &in);
    psx_bios_hle_configure(plan.call_hle, plan.boot_skip);
    memory_set_exp2_write_hook(on_exp2_write);
    gpu_set_vblank_callback(on_vblank);
    psx_cycle_sample_period = 1024;
    psx_cycle_sample_hook = on_cycle_sample;
    psx_devices_recompute_deadline();

    PsxTempDir dir;
    testing::internal::CaptureStdout();
    load_input_config_dir(dir.path());
    g_players[0].source_kind = PLAYER_SOURCE_GAMEPAD;
    g_players[0].pad_mode = 2;
    refresh_player_devices();
    testing::internal::GetCapturedStdout();
    sample_pad_into_sio(-1);

    psx_clear_return_to_lobby();
    psx_scheduler_run(&cpu);
    psx_cycle_sample_hook = nullptr;
    gpu_set_vblank_callback(nullptr);
    memory_set_exp2_write_hook(nullptr);

    EXPECT_TRUE(s_exited);
    const uint32_t *r = (const uint32_t *)(memory_get_ram_ptr() + (KIT_RESULT_ADDR & 0x1FFFFF));
    EXPECT_EQ(r[0], (uint32_t)KIT_RESULT_MAGIC);
    EXPECT_EQ(r[1], (uint32_t)KIT_RESULT_PASS);
    std::vector<uint32_t> words(r + 3, r + 3 + std::min<uint32_t>(r[2], 8u));
    EXPECT_EQ(words, (std::vector<uint32_t>{0xFFFF, 0xBFFF, 0xFFF7, 0xFFFF, 0xFFEF}));

    player_devices_test_reset();
    SDL_CloseJoystick(s_pad);
    SDL_DetachVirtualJoystick(id);
    SDL_Quit();
}

}  // namespace
