// Phase B, each session: its steps in order, and the first of them, the machine's start.
#include <cstdio>
#include <string>

#include "bios_choice.h"
#include "disc_content.h"
#include "disc_drive.h"
#include "disc_image.h"
#include "host_launch_timing.h"
#include "host_netplay_start.h"
#include "host_session_phases.h"
#include "host_title_config.h"
#include "host_vblank.h"
#include "host_video_settings.h"
#include "mod_runtime_disc.h"
#include "psx_bios_image.h"
#include "psx_install.h"
#include "psx_kernel.h"
#include "psx_machine.h"
#include "psx_memory.h"
#include "psx_netplay.h"

namespace fs = std::filesystem;

bool host_session_start_machine(const fs::path &bios, const fs::path &disc,
                                std::unique_ptr<PSXZorvekV4::DiscImage> image, bool *pal, std::string *serial) {
    const char *rematch = host_session_rematch_suffix();
    std::printf("psxzorvek runtime: loading BIOS from %s%s\n", bios.c_str(), rematch);
    present_session_reset();
    psx_netplay_cold_reset();
    psx_frame_count_reset();
    if (!validate_bios_for_launch(bios)) {
        std::fprintf(stderr, "psxzorvek: BIOS activate failed for %s%s\n", bios.c_str(), rematch);
        return false;
    }
    if (host_session_shared().emu_session >= 2) {
        std::printf("psxzorvek: rematch BIOS activated id=%s bundled=%d deliver_event_ret=0x%x shell_entry=0x%x\n",
                    psx_bios_image.image_id ? psx_bios_image.image_id : "?", psx_bios_image.bundled ? 1 : 0,
                    psx_bios_image.deliver_event_ret, psx_bios_image.shell_entry_phys);
        std::fflush(stdout);
    }
    PsxMachineConfig cfg{};
    const std::string bios_text = bios.string();
    if (bios_is_builtin(bios)) {
        cfg.bios_bytes = psx_kernel_rom();
        cfg.bios_size = PSX_BIOS_RETAIL_SIZE;
    } else {
        cfg.bios_path = bios_text.c_str();
    }
    // The region is read before the drive takes the image's reader.
    cfg.pal = host_session_disc_is_pal(image.get(), serial);
    *pal = cfg.pal != 0;
    const std::string disc_text = disc.string();
    cfg.disc_path = disc.empty() ? nullptr : disc_text.c_str();
    cfg.text_from_tables = 1;
    cfg.ram_bytes = psx_mod_main_ram_8mb_requested() ? (uint32_t)PSX_RAM_RESERVED : 0;  // a mod's request at activation
    char err[512];
    psx_runtime_install();
    // The drive mounts the image already open (when it is the disc's own), and a start that did
    // not take it closes it.
    if (image) iso_offer(image->release_reader(), image->path().mount_path.string().c_str());
    const int started = psx_machine_start(&cfg, &host_session_shared().cpu, err, sizeof err);
    iso_offer(nullptr, nullptr);
    if (!started) {
        std::fprintf(stderr, "psxzorvek: %s\n", err);
        return false;
    }
    host_title_cycle_scale_reapply();
    return true;
}

int host_session_run_one(const char *argv0, const HostStartupOptions &opt, HostStartupState *st, const fs::path &bios,
                         const fs::path &disc, const HostSessionBeginRecord &rec) {
    // The session's own video values; no mounted disc for the mods until the drive holds one.
    psx_video_session_reset();
    mod_runtime_set_mounted_disc_resolver(nullptr, nullptr);
    // A title that insists on its original disc checks it on the image the choice opened.
    std::unique_ptr<PSXZorvekV4::DiscImage> image;
    if (!disc.empty()) {
        std::string error;
        bool ok;
        {
            PSXZorvekV4::HostLaunchTimingScope scope(PSXZorvekV4::HostLaunchStage::disc_hash, "disc content check", nullptr);
            image = host_session_disc_image(disc);
            ok = PSXZorvekV4::required_original_disc_matches(*image, &error);
        }
        if (!ok) {
            std::fprintf(stderr, "psxzorvek: %s\n", error.c_str());
            return 2;
        }
        mod_runtime_enable_disc_patches();
    }
    ++host_session_shared().emu_session;
    bool pal = false;
    std::string serial;
    if (!host_session_start_machine(bios, disc, std::move(image), &pal, &serial)) return 2;
    // Renderer, pads and sound; the drive; cards, debug server and exit work; then the window.
    const bool netplay = opt.netplay.enabled != 0;
    if (!host_session_setup_devices(*st, rec, netplay)) return 2;
    host_session_setup_drive(st, disc, pal, serial);
    host_session_setup_services(opt, *st);
    if (!host_session_open_front_end(argv0, *st, rec, netplay)) return 2;
    if (netplay) {
        // The start completes its own copy of the command line's parameters.
        PsxNetplayConfig cfg = opt.netplay;
        const HostNetplayStartResult started = host_netplay_start(&cfg, {st->current_disc, st->game_id});
        if (started == HOST_NETPLAY_FATAL) return 2;
        if (started == HOST_NETPLAY_TO_LOBBY) return 0;
    }
    // The guest runs until it ends or leaves for the lobby.
    host_session_enter_guest(argv0, *st, netplay);
    return 0;
}
