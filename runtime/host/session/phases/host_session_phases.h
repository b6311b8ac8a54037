// The session's phases, one file each, and the state they share (host_session.cpp drives them).
#pragma once
#include <filesystem>
#include <memory>
#include <string>

#include "cpu_state.h"
#include "host_options.h"
#include "host_session_seams.h"
#include "host_session_begin.h"
#include "host_startup_state.h"

namespace PSXZorvekV4 {
class DiscImage;
}

// What one process's sessions share (host_session_shared.cpp): the guest CPU, the session count,
// whether the guest ended through the kit's exit port, the test seams and the disc image the
// choice opened and accepted (until the session start reads and mounts it).
struct HostSessionShared {
    CPUState cpu;
    int emu_session = 0;
    int once_registrations = 0;
    bool guest_finished = false;
    HostSessionSeams seams = {};
    std::unique_ptr<PSXZorvekV4::DiscImage> chosen_disc;
};
HostSessionShared &host_session_shared(void);
// " (rematch)" from the second session on, for the log lines.
const char *host_session_rematch_suffix(void);

// Phase A (host_session_choice.cpp): the disc of the launch, or false after the fatal line; the
// mods' commit (for netplay when asked) measuring the chosen disc from the image already open,
// or false with error set.
bool host_session_choose_disc(const char *argv0, const HostStartupOptions &opt, HostStartupState *st);
bool host_session_commit_mods(const HostStartupState &st, bool netplay, std::string *error);
// The session's disc image: the one the choice accepted when it names this disc, else opened now.
std::unique_ptr<PSXZorvekV4::DiscImage> host_session_disc_image(const std::filesystem::path &disc);
// True for a PAL disc; serial receives its boot serial.
bool host_session_disc_is_pal(PSXZorvekV4::DiscImage *image, std::string *serial);

// Phase B, each session: 0 the guest ran (finished or left for the lobby), else the exit status + 1.
int host_session_run_one(const char *argv0, const HostStartupOptions &opt, HostStartupState *st,
                         const std::filesystem::path &bios, const std::filesystem::path &disc,
                         const HostSessionBeginRecord &rec);
// Its steps, in this order (host_session_run_one, host_session_machine.cpp):
//   the machine started on the BIOS with the disc's open image mounted; false after its line
//   (host_session_machine.cpp); pal and serial tell the disc's region;
bool host_session_start_machine(const std::filesystem::path &bios, const std::filesystem::path &disc,
                                std::unique_ptr<PSXZorvekV4::DiscImage> image, bool *pal, std::string *serial);
//   the renderer, the pads and the sound (host_session_devices.cpp); false after its line when
//   the title's netplay profile refuses the renderer;
bool host_session_setup_devices(const HostStartupState &st, const HostSessionBeginRecord &rec, bool netplay);
//   the drive for the title: its discs, tray, speed and routes, the text guard (host_session_drive.cpp);
void host_session_setup_drive(HostStartupState *st, const std::filesystem::path &disc, bool pal,
                              const std::string &serial);
//   the memory cards, the debug server, the at-exit work once a process (host_session_devices.cpp);
void host_session_setup_services(const HostStartupOptions &opt, const HostStartupState &st);
//   the window, audio and the guest's ports; false after its line, also when the title's netplay
//   profile needs texture banks the back end lacks (host_session_guest.cpp);
bool host_session_open_front_end(const char *argv0, const HostStartupState &st, const HostSessionBeginRecord &rec,
                                 bool netplay);
//   under netplay the session's start (host_netplay_start.h);
//   save states and rewind for the title, a slot staged by PSX_LOAD_SLOT (host_session_states.cpp);
void host_session_setup_save_states(const HostStartupState &st);
//   the kernel-call emulation (a title netplay profile's boot flag under netplay), the CPU at the
//   reset vector and the guest run until it ends or leaves for the lobby (host_session_guest.cpp).
void host_session_enter_guest(const char *argv0, const HostStartupState &st, bool netplay);

// The end (host_session_exit.cpp): the normal exit with its exit trace; 0.
int host_session_normal_exit(void);
// After a return to the lobby (host_session_rematch.cpp): the launcher again, the session's netplay
// parameters those of the match it agreed (none without one). 0 play on, else the exit status + 1.
int host_session_rematch_from_lobby(const char *argv0, HostStartupOptions *session_opt, HostStartupState *st,
                                    std::filesystem::path *bios, std::filesystem::path *disc,
                                    HostSessionBeginRecord *rec);
// The overlay machinery's end, also an exit hook (host_session_teardown.cpp).
void host_session_shutdown_overlays(void);
