// psxrun: runs guest code on the real machine core, headless. Boots a ROM image (--bios), or
// an --exe PS-X EXE embedded in the built-in kernel's ROM (any program) or the kit's boot ROM
// (the project's kit programs, marked so in their header; --kernel and --kit choose), a body
// too large for the ROM stored in RAM when the boot code asks for it; with neither, the disc on
// the built-in kernel. It shows the guest's TTY text on standard output as it comes and gives
// it its standard input as TTY input, stops when the guest exits (the kit's exit port), after
// --frames VBlanks (or the guest cycles of one frame more when VBlanks stop coming) or --cycles
// guest cycles, whatever the guest does, then prints the --ram ranges and, with --regs, the
// registers.
// SIGINT and SIGTERM end it within a few thousand guest cycles, with the run report written.
// --disc mounts disc images in the CD-ROM drive (a roster of up to 8; --disc-select swaps at a
// VBlank), --disc-speed sets its speed and --cd-audio writes what reached the SPU's CD input.
// --debug-port N runs the debug server on 127.0.0.1:N, polled once per VBlank (its quit command
// ends the process with status 0).
// --stats prints the guest cycles, interpreted instructions, idle skips and skipped cycles, the
// presents with the last one's composition as the video telemetry has them and, with the OpenGL or
// Vulkan renderer, the work it asked of its driver per frame, to standard error.
// PSX_GUEST_CYCLE_SCALE and PSX_IDLE_SKIP are read as start-up reads them.
// --game-toml loads a title's game.toml first; --print-config-hash prints its overlay
// configuration hash and stops.
// --overlay-candidate ADDR makes the overlay hooks take ADDR for a candidate's entry (the
// debug server's dispatch freeze counts only those).
// --overlay-cache DIR --game-id ID scans the compiled overlay modules' cache of the title at start
// (with --game-toml, under its configuration hash); PSX_OVERLAY_CACHE_INVENTORY=1 lists it.
// --overlay-captures FILE captures the code the CD-ROM DMA loads into that store, with its
// history and addendum beside it; at the end the pending writes finish and a last snapshot is
// taken, as the runtime's shutdown does.
// --wav writes the SPU's output as a WAV file; --audio plays it through the audio device, paced by
// the device's consumption, and prints the output statistics at exit.
// --input DIR samples host gamepads and keyboard into the pads each VBlank (--player picks the
// devices of each port); PSX_HOLD_PADS=WORD[,WORD] holds fixed pad words.
// --hd-pack DIR opens an HD texture session for the pack once the machine has started (before
// a --load-slot load), with replacements on unless --hd-no-replace and dumps with --hd-dump;
// --hd-diag prints its diagnostics as JSON at exit. --png-hd FILE writes the reference view of
// replacements at --hd-scale times the displayed size. --png-fmv-hd FILE looks each VBlank's
// picture up among the HD movie frames (PSX_FMV_HD_DIR) and writes the last HD frame returned,
// or the display; --hd-diag then adds the movie frames' diagnostics.
// --renderer opengl draws through the OpenGL renderer on an EGL context without any window
// (no context: one line and status 1, never the software rasteriser instead), at --scale S;
// --renderer vulkan likewise through the Vulkan renderer on a device without a surface;
// --render-thread N (1..8) replays the OpenGL renderer's calls on a render thread up to N frames
// behind the guest. --dump-vram writes VRAM as read through the back end, --png-hires the
// displayed area at the internal scale. --scale-step F:N changes that scale to N at VBlank F (--scale is the ceiling).
// --mod-plugins DIR loads the plug-in modules of a folder; --mods-root DIR starts the mod runtime
// from that root (the game id of --game-toml, the --exe program's entry point), commits the
// player's plan for the first disc and activates its plug-ins before the machine starts.
// Exit status 0 for a clean stop; a fatal stop prints its message on standard error and ends
// with status 1, as does a program the kit's ROM stopped at a BIOS call it has no answer for.
#include <linux/limits.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cdrom.h"
#include "disc_drive.h"
#include "dma.h"
#include "game_config.h"
#include "fntrace.h"
#include "gl_renderer.h"
#include "host_span.h"
#include "psx_exit.h"
#include "psxrun_frame_gen.h"
#include "gpu.h"
#include "gpu_backend.h"
#include "gpu_renderer_contexts.h"
#include "gte_projection.h"
#include "host_settings.h"
#include "host_title_config.h"
#include "kit_abi.h"
#include "load_accel_config.h"
#include "memcard.h"
#include "pad_override.h"
#include "psx_clock.h"
#include "psx_cpu_context.h"
#include "psx_dirty_dispatch.h"
#include "bios_call_recorder.h"
#include "bios_hle.h"
#include "debug_server.h"
#include "crash_trace.h"
#include "debug_frame_history.h"
#include "debug_server_input.h"
#include "freeze_heartbeat.h"
#include "bios_hle_plan.h"
#include "psx_bios_backend.h"
#include "psx_bios_interp.h"
#include "psx_kernel.h"
#include "psx_dispatch.h"
#include "psx_exception.h"
#include "psx_generated.h"
#include "psx_cycle_freeze.h"
#include "psx_env.h"
#include "psx_idle_skip.h"
#include "psx_install.h"
#include "psx_ws_sites.h"
#include "ws_engine.h"
#include "psx_interp.h"
#include "psx_irq.h"
#include "psx_loadstore.h"
#include "psx_log.h"
#include "psx_machine.h"
#include "overlay_capture.h"
#include "overlay_debug_services.h"
#include "overlay_loader.h"
#include "overlay_loader_state.h"
#include "psx_memory.h"
#include "psx_mod_plugin_loader.h"
#include "psx_run_loop.h"
#include "psxrun_netplay.h"
#include "psx_video_timing.h"
#include "psxrun_audio.h"
#include "gpu_fmv_hd.h"
#include "psxrun_fmv_hd.h"
#include "psxrun_pass.h"
#include "psxrun_stereo.h"
#include "psxrun_hd.h"
#include "psxrun_mods.h"
#include "psxrun_input.h"
#include "player_devices.h"
#include "psx_atomic_file.h"
#include "psxrun_options.h"
#include "psx_rewind.h"
#include "spu.h"
#include "savestate.h"
#include "sio.h"
#include "text_xlate.h"
#include "psxrun_pgxp.h"
#include "psxrun_saves.h"
#include "timers.h"
#include "video_telemetry.h"

namespace {

constexpr uint32_t kSamplePeriod = 1024;

PsxRunOptions s_opt;
PsxVsyncQueryConfig s_vsync_query;   // the --game-toml table, applied after the machine starts
const PSXZorvekV4::GameConfig *s_game;   // the --game-toml title, when given
PsxRunExeBody s_body;
bool s_exited;
uint32_t s_exit_code;
std::vector<int16_t> s_cd_audio;
size_t s_next_disc_select;
PsxCycleSampleHook s_chained_sample_hook;   // the guest cycle profile's, when it is installed

void fail(const char *msg) {
    psx_log_line(stderr, "psxrun", "ERROR: %s", msg);
    psx_exit(1);
}

// The kit's boot code as built next to this program: <build>/bin/psxrun -> <build>/guest/bootcode.bin.
std::string boot_code_path() {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "bootcode.bin";
    self[n] = 0;
    std::string dir(self);
    dir = dir.substr(0, dir.rfind('/'));
    return dir + "/../guest/bootcode.bin";
}

// The boot code asks for the body held here: it goes to its load address through the host
// store path (code guards see it), then the acknowledgement word.
void store_exe_body(uint32_t header_address) {
    if (header_address != s_body.header_rom_address || s_body.bytes.empty()) return;
    const std::vector<uint8_t> &b = s_body.bytes;
    for (size_t i = 0; i + 3 < b.size(); i += 4)
        psx_host_write_word(s_body.address + (uint32_t)i,
                            (uint32_t)b[i] | (uint32_t)b[i + 1] << 8 | (uint32_t)b[i + 2] << 16 | (uint32_t)b[i + 3] << 24);
    psx_host_write_word(s_body.ack_address, KIT_EXE_LOADED);
}

void on_exp2_write(uint32_t phys, uint32_t value, int width) {
    if (phys == KIT_EXE_PORT && width == 32) {
        store_exe_body(value);
    } else if (phys == KIT_TTY_PORT && width == 8) {
        fputc((int)(value & 0xFF), stdout);
        if ((value & 0xFF) == '\n') fflush(stdout);
        psx_guest_tty_keep(value & 0xFF);
    } else if (phys == KIT_CALL_PORT && width == 32) {
        bioscall_record_kernel_call(value);
    } else if (phys == KIT_EXIT_PORT && width == 32) {
        s_exited = true;
        s_exit_code = value;
        psx_request_return_to_lobby();
    }
}

// TTY input from standard input, polled when the guest asks, never waited for.
int on_exp2_read(uint32_t phys, int width, uint32_t *value) {
    static bool ended = false;
    if (phys != KIT_TTY_IN_PORT || width != 32) return 0;
    *value = 0;
    if (ended) {
        *value = KIT_TTY_IN_END;
        return 1;
    }
    pollfd p{0, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return 1;
    unsigned char byte;
    const ssize_t n = read(0, &byte, 1);
    if (n == 1) *value = KIT_TTY_IN_BYTE | byte;
    else if (n == 0 || (errno != EAGAIN && errno != EINTR)) ended = true, *value = KIT_TTY_IN_END;
    return 1;
}

void on_vblank(void);

// --frames N: N VBlanks, or the guest cycles of one frame more when fewer came (a guest that
// never leaves an exception counts none). The cycles are those run here, sample by sample: a
// state load moves the clock, and a step longer than kRunStepCap counts as kRunStepCap.
constexpr uint64_t kRunStepCap = 1u << 16;
uint64_t s_run_cycles, s_last_sample;

bool frames_done(uint64_t now) {
    if (now > s_last_sample) s_run_cycles += now - s_last_sample < kRunStepCap ? now - s_last_sample : kRunStepCap;
    s_last_sample = now;
    return g_irq_counts.vblank_raised >= s_opt.frames || s_run_cycles >= (s_opt.frames + 1) * (uint64_t)g_psx_video.vblank_cycles;
}

void on_cycle_sample(uint64_t now, uint32_t due, uint64_t due_cycle) {
    if (s_chained_sample_hook) s_chained_sample_hook(now, due, due_cycle);
    while (s_next_disc_select < s_opt.disc_selects.size() &&
           g_irq_counts.vblank_raised >= s_opt.disc_selects[s_next_disc_select].frame) {
        const PsxRunDiscSelect &d = s_opt.disc_selects[s_next_disc_select++];
        if (!cdrom_disc_select(d.disc)) psx_log_line(stderr, "psxrun", "WARNING: disc %d did not mount", d.disc);
    }
    if ((s_opt.frames && frames_done(now)) || (s_opt.cycles && now >= s_opt.cycles)) psx_request_return_to_lobby();
}

void on_cd_audio(const int16_t *frames, int count) { s_cd_audio.insert(s_cd_audio.end(), frames, frames + 2 * count); }

// Every roster image must open before the run starts; the first is mounted.
void check_discs() {
    for (const std::string &path : s_opt.discs) {
        IsoHandle *h = iso_open(path.c_str());
        if (!h) {
            psx_log_line(stderr, "psxrun", "ERROR: cannot open disc image '%s'", path.c_str());
            exit(1);
        }
        iso_close(h);
    }
}

// The roster and speed of the command line; machine start has put the first disc in the tray.
void start_drive() {
    std::vector<const char *> paths(kPsxRunMaxDiscs, nullptr);
    for (size_t i = 0; i < s_opt.discs.size(); i++) paths[i] = s_opt.discs[i].c_str();
    cdrom_disc_roster_set(paths.data(), (int32_t)s_opt.discs.size(), s_opt.discs.empty() ? 0 : 1);
    cdrom_set_game_speed(s_opt.disc_divisor);
    cdrom_set_speed(s_opt.disc_divisor);
    if (!s_opt.cd_audio.empty()) {
        s_cd_audio.reserve(44100 * 2 * 60);
        spu_set_cd_audio_observer(on_cd_audio);
    }
}

void put_le(std::string &out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++) out.push_back((char)(v >> (8 * i)));
}

// 44100 Hz, 16-bit stereo PCM.
void write_cd_audio(void) {
    const uint32_t data = (uint32_t)(s_cd_audio.size() * 2);
    std::string wav = "RIFF";
    put_le(wav, 36 + data, 4);
    wav += "WAVEfmt ";
    put_le(wav, 16, 4);
    put_le(wav, 1, 2);
    put_le(wav, 2, 2);
    put_le(wav, 44100, 4);
    put_le(wav, 44100 * 4, 4);
    put_le(wav, 4, 2);
    put_le(wav, 16, 2);
    wav += "data";
    put_le(wav, data, 4);
    for (int16_t v : s_cd_audio) put_le(wav, (uint16_t)v, 2);
    char err[512];
    if (!psx_atomic_write_file(s_opt.cd_audio, wav, err, sizeof err)) fail(err);
}

// The ROM runs through the interpreted retail back end; call emulation and the boot skip
// follow PSX_BIOS_HLE (default on) and PSX_BIOS_HLE_KEEP_INTRO (default off).
void activate_bios(const std::vector<uint8_t> &rom) {
    char err[256];
    const PsxBiosBackend *bios = psx_bios_interp_from_image(rom.data(), rom.size(), "the ROM image", err, sizeof err);
    if (!bios) fail(err);
    psx_bios_activate(bios);
    PsxBiosHlePlanInput in{psx_bios_hle_env_switch("PSX_BIOS_HLE", 1), psx_bios_hle_env_switch("PSX_BIOS_HLE_KEEP_INTRO", 0),
                           0, psx_bios_image.deliver_event_ret != 0, psx_bios_image.shell_entry_phys != 0, 1};
    PsxBiosHlePlan plan;
    psx_bios_hle_plan(&plan, &in);
    psx_bios_hle_configure(plan.call_hle, plan.boot_skip);
}

// Session start as far as this core has it: memory, devices, interrupts, clock, CPU context,
// the BIOS back end; with no compiled game text, all RAM code above 64 KiB is interpreted.
void start_session(CPUState *cpu, const std::vector<uint8_t> &rom) {
    PsxMachineConfig cfg{};
    cfg.bios_bytes = rom.data();
    cfg.bios_size = rom.size();
    cfg.text_from_tables = 1;
    cfg.disc_path = s_opt.discs.empty() ? nullptr : s_opt.discs[0].c_str();
    cfg.ram_bytes = psx_mod_main_ram_8mb_requested() ? (uint32_t)PSX_RAM_RESERVED : 0;  // a mod's request at activation
    char err[256];
    psx_runtime_install();
    if (!psx_machine_start(&cfg, cpu, err, sizeof err)) fail(err);
    psx_vsync_query_hle_apply_config(s_vsync_query);
    // As start-up does: the cycle scale from PSX_GUEST_CYCLE_SCALE when it is a positive number
    // (idle skip reads PSX_IDLE_SKIP at machine reset).
    int64_t scale = psx_env_int("PSX_GUEST_CYCLE_SCALE", 1, 1, 0xFFFFFFFFll);
    psx_guest_cycle_scale_set((uint32_t)scale);
    if (psx_guest_cycle_scale_config() != 1)
        psx_log_line(stderr, "psxrun", "guest cycle scale %d", psx_guest_cycle_scale_config());
    psxrun_audio_start(!s_opt.wav.empty(), s_opt.audio);
    start_drive();
    activate_bios(rom);
    psxrun_pgxp_arm();
    memory_set_exp2_write_hook(on_exp2_write);
    memory_set_exp2_read_hook(on_exp2_read);
    gpu_set_vblank_callback(on_vblank);
    debug_server_request(s_opt.debug_port >= 0);
    debug_server_apply_request(s_opt.debug_port > 0 ? s_opt.debug_port : 0);
    if (s_opt.frames || s_opt.cycles || !s_opt.disc_selects.empty()) {
        // One hook slot: chain the one already there (the guest cycle profile).
        if (psx_cycle_sample_hook != on_cycle_sample) s_chained_sample_hook = psx_cycle_sample_hook;
        if (!psx_cycle_sample_period || psx_cycle_sample_period > kSamplePeriod) psx_cycle_sample_period = kSamplePeriod;
        psx_cycle_sample_hook = on_cycle_sample;
        psx_devices_recompute_deadline();
    }
    psx_clear_return_to_lobby();
}

// The OpenGL renderer with every enhancement off (the software rasteriser's pixels are its
// reference): no filter, no dithering, accurate blending, GL holding VRAM.
void start_opengl(void) {
    GL_BACKEND.set_scale(s_opt.scale);
    gl_renderer_set_dynamic_resolution(!s_opt.scale_steps.empty());
    gl_renderer_set_dithering(0);
    gl_renderer_set_accurate_blending(1);
    if (!gl_renderer_init_surfaceless()) fail("--renderer opengl: no OpenGL context here");
    gr_set_backend(1);
    if (gr_backend() != 1) fail("--renderer opengl: the OpenGL renderer did not take over");
    gl_renderer_window_ensure_display();
    if (s_opt.render_thread && !gl_renderer_render_thread_start(s_opt.render_thread))
        fail("--render-thread: the render thread did not start");
}

// The Vulkan renderer without a window, enhancements off, at --scale S (1..4).
void start_vulkan(void) {
    if (s_opt.scale > 4) fail("--renderer vulkan: --scale wants 1..4");
    if (!vk_renderer_init_headless(s_opt.scale)) fail("--renderer vulkan: no Vulkan device here");
    gr_set_backend(2);
    if (gr_backend() != 2) fail("--renderer vulkan: the Vulkan renderer did not take over");
}

// Pads and memory cards of the command line.
void start_controllers(void) {
    for (const PsxRunPad &p : s_opt.pads) {
        sio_connect_pad(p.port);
        sio_set_pad_type(p.port, p.kind, 0x80, 0x80, 0x80, 0x80);
        sio_set_pad_state_slot(p.port, p.buttons);
        pad_override_set_live(p.port + 1, p.buttons);
    }
    const MemcardSlotConfig slots[2] = {{s_opt.card[0].c_str(), !s_opt.card[0].empty()},
                                        {s_opt.card[1].c_str(), !s_opt.card[1].empty()}};
    memcard_init_slots(nullptr, slots);
}

// The game entry PC save states are tied to: the EXE's initial pc, 0 for a bare ROM.
uint32_t exe_entry_pc(void) {
    if (s_opt.exe_path.empty()) return 0;
    FILE *f = fopen(s_opt.exe_path.c_str(), "rb");
    uint8_t head[0x14] = {};
    size_t got = f ? fread(head, 1, sizeof head, f) : 0;
    if (f) fclose(f);
    return got == sizeof head ? (uint32_t)head[0x10] | (uint32_t)head[0x11] << 8 | (uint32_t)head[0x12] << 16 |
                                    (uint32_t)head[0x13] << 24
                              : 0;
}

// The host's per-VBlank step: the debug server, the frame record (the core has already
// advanced the frame counter) and the host's frame stamp, the server's pad overrides, then the
// save and load requests of the command line.
void on_vblank(void) {
    debug_server_poll();
    debug_server_record_frame();
    host_frame_stamp((int)psx_frame_count(), (int)g_dirty_ram_insns_run, 0);
    if (s_opt.net.on || s_opt.net.reference) {
        psxrun_netplay_vblank();   // the admitted inputs are the pads
    } else {
        const int override1 = debug_server_get_input_override();
        psxrun_input_vblank(override1);
        pad_override_apply(1, override1);
        pad_override_apply(2, debug_server_get_input_override_port2());
        env_pad_hold_apply();
        psx_selfcheck_finish_frame(0);
    }
    psx_rewind_note_frame();
    uint64_t frame = g_irq_counts.vblank_raised;
    psxrun_audio_vblank(frame);
    for (const PsxRunScaleStep &st : s_opt.scale_steps)
        if (st.frame == frame) gl_renderer_dyn_apply(st.level);
    if (s_opt.opengl) gl_renderer_window_ensure_display();
    psxrun_pass_present();
    psxrun_fg_present();
    gl_renderer_render_thread_frame_boundary();
    psxrun_fg_vblank();
    // A netplay host loads through the session's barrier, which every peer joins; a reference run
    // loads as a session's machine does.
    if (s_opt.load_slot >= 0 && frame == 1) {
        if (psx_netplay_seat_count() > 0) psx_netplay_request_load(s_opt.load_slot);
        else if (s_opt.net.reference) savestate_request_load_protocol(s_opt.load_slot);
        else savestate_request_load(s_opt.load_slot);
    }
    psxrun_saves_vblank(s_opt.saves, frame);
    psxrun_fmv_hd_vblank(s_opt);
    psxrun_pass_vblank();
    psxrun_stereo_vblank();
    psx_selfcheck_flush_load();   // headless: the frame counts as presented here
}

// The presents the renderer reported and the composition of the last one.
void print_video_telemetry(void) {
    PsxVideoTelemetryStatus t;
    psx_video_telemetry_snapshot(&t);
    psx_log_line(stderr, "psxrun",
                 "stats: presents %llu, failed %llu, composition %u: backend %d, scale %d, source %dx%d, output %dx%d, "
                 "extra %d %d",
                 (unsigned long long)t.presents, (unsigned long long)t.errors, t.composition_valid, t.backend, t.scale,
                 t.source_width, t.source_height, t.output_width, t.output_height, t.extra_a, t.extra_b);
}

// Without --state-dir no folder, but the integrity words a netplay keyframe is checked by.
void setup_save_states(void) {
    savestate_configure(s_opt.state_dir.c_str(), memory_get_bios_checksum(), exe_entry_pc(), "scph1001", 0);
}

// Rewind and the self-check follow PSX_REWIND and PSX_RB_SELFCHECK and their tunables.
void setup_rewind(CPUState *cpu) {
    if (uint32_t entry = exe_entry_pc()) fntrace_set_game_range(entry, 0);   // game start: its first dispatch
    psx_rewind_configure(memory_get_bios_checksum(), exe_entry_pc());
    psx_selfcheck_init(cpu, memory_get_bios_checksum(), exe_entry_pc());
}

// NCLIP sites of the command line through the engine's setter: 0 and one line when refused.
int nclip_sites(const std::vector<std::pair<uint32_t, uint32_t>> &sites,
                int (*set)(const uint32_t *, const uint32_t *, int), const char *option) {
    if (sites.empty()) return 1;
    std::vector<uint32_t> pcs, words;
    for (const auto &[pc, word] : sites) {
        pcs.push_back(pc);
        words.push_back(word);
    }
    if (set(pcs.data(), words.data(), (int)pcs.size())) return 1;
    psx_log_line(stderr, "psxrun", "ERROR: %s: refused (want aligned addresses and the branch words the site kind takes)",
                 option);
    return 0;
}

// The widescreen part of game.toml, then the aspect, mode and mod settings of the command
// line: 0 when a setting is refused.
int start_widescreen(void) {
    if (s_game) host_apply_title_widescreen(*s_game);
    if (!s_opt.ws_num) return 1;
    const HostSettings &set = host_settings();
    gpu_ws_configure(s_opt.ws_num, s_opt.ws_den, set.ws_anchor_addr, set.ws_hud_sprt, s_opt.ws_mode);
    // Projection mode squeezes the world where the GTE projects it.
    if (s_opt.ws_mode == 1) gte_set_display_aspect(s_opt.ws_num, s_opt.ws_den);
    // A title asks for these through its mod; a run without mods asks here.
    if (s_opt.ws_adaptive_backdrop) gpu_ws_set_adaptive_backdrop_preload(1);
    if (s_opt.ws_local_view >= 0) {
        gpu_ws_set_local_viewport_native_wide(1);
        gpu_ws_set_netplay_local_viewport(1, s_opt.ws_local_view);
    }
    return nclip_sites(s_opt.ws_nclip_sites, psx_mod_set_native_wide_nclip_sites, "--ws-nclip-site") &&
           nclip_sites(s_opt.ws_nclip_zero_sites, psx_mod_set_native_wide_nclip_zero_sites, "--ws-nclip-zero-site");
}

// The wide picture, or the display picture when the last frame was presented at 4:3.
void write_png_wide(void) {
    char err[512];
    if (gpu_write_png_wide(s_opt.png_wide.c_str(), err, sizeof err)) return;
    if (ws_nw_extra() > 0) fail(err);
    if (!gpu_write_png_display(s_opt.png_wide.c_str(), err, sizeof err)) fail(err);
    psx_log_line(stderr, "psxrun", "--png-wide: the last frame was presented at 4:3; %s holds the display picture",
                 s_opt.png_wide.c_str());
}

void print_ram(const PsxRunRamRange &r) {
    const uint8_t *ram = memory_get_ram_ptr();
    for (uint32_t off = 0; off < r.length; off += 16) {
        printf("%08x:", r.address + off);
        for (uint32_t k = 0; k < 16 && off + k < r.length; k++)
            printf(" %02x", ram[((r.address + off + k) & 0x1FFFFFFFu) & g_psx_ram_mask]);
        printf("\n");
    }
}

// The renderer's work per guest frame (VBlank), with --stats and the OpenGL or Vulkan renderer.
void print_renderer_work(void) {
    GpuRendererWork w{};
    if (s_opt.opengl) gl_renderer_work(&w);
    else vk_renderer_work(&w);
    // Without a VBlank the figures are the run's totals.
    const double frames = g_irq_counts.vblank_raised ? (double)g_irq_counts.vblank_raised : 1.0;
    psx_log_line(stderr, "psxrun",
                 "stats: %s per frame (%llu frames): %.1f draw calls, %.1f full-surface passes, %.0f bytes uploaded, "
                 "%.0f bytes read back, %.1f framebuffer switches",
                 s_opt.opengl ? "opengl" : "vulkan", (unsigned long long)g_irq_counts.vblank_raised, w.draws / frames,
                 w.passes / frames, w.upload_bytes / frames, w.readback_bytes / frames, w.fb_switches / frames);
}

void print_regs(const CPUState *cpu) {
    static const char *const names[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                          "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                          "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};
    for (int i = 0; i < 32; i++) printf("%s %08x\n", names[i], cpu->gpr[i]);
    printf("hi %08x\nlo %08x\npc %08x\n", cpu->hi, cpu->lo, cpu->pc);
    printf("sr %08x\ncause %08x\nepc %08x\nbadvaddr %08x\n", cpu->cop0[PSX_COP0_SR], cpu->cop0[PSX_COP0_CAUSE],
           cpu->cop0[PSX_COP0_EPC], cpu->cop0[PSX_COP0_BADVADDR]);
    printf("cycles %llu\n", (unsigned long long)psx_get_cycle_count());
}

// The compiled overlay modules' cache, scanned as the start-up worker does before the game runs.
// What the overlay loader did: native and interpreted dispatches, stale ones, validity lost and
// regained, the last self-modifying write, and its last message.
void print_overlay_counters() {
    int modules = 0;
    uint32_t invalidations = 0, revalidations = 0, self_mod = 0;
    uint64_t native = 0, interpreted = 0, stale = 0;
    overlay_loader_get_counters(&modules, &invalidations, nullptr, &native, &interpreted, &stale, nullptr, &self_mod,
                                nullptr, nullptr, &revalidations);
    psx_log_line(stderr, "psxrun",
                 "overlay: modules %d, native %llu, interpreted %llu, stale %llu, invalidations %u, revalidations %u, "
                 "self-modified 0x%08X; last: %s",
                 modules, (unsigned long long)native, (unsigned long long)interpreted, (unsigned long long)stale,
                 invalidations, revalidations, self_mod, overlay_loader_last_msg());
}

void start_overlays() {
    const uint32_t hash = s_game ? PSXZorvekV4::overlay_codegen_config_hash(*s_game) : 0;
    overlay_loader_init(s_opt.overlay_cache.c_str(), s_opt.game_id.c_str(), hash);
    if (!overlay_loader_is_active()) fail(overlay_loader_last_msg());
}

}  // namespace

int main(int argc, char **argv) {
    char err[512];
    if (!psxrun_parse_options(argc, argv, &s_opt, err, sizeof err)) {
        psx_log_line(stderr, "psxrun", "ERROR: %s", err);
        fputs(psxrun_usage, stderr);
        return 1;
    }
    for (const std::string &folder : s_opt.mod_plugin_folders) psx_mod_plugin_modules_load_folder(folder, true);
    if (!s_opt.game_toml.empty()) {
        static PSXZorvekV4::GameConfig game;
        char load_err[2048];
        if (!config_load_game(s_opt.game_toml, &game, load_err, sizeof load_err)) {
            psx_log_line(stderr, "psxrun", "%s", load_err);
            return 1;
        }
        if (s_opt.print_config_hash) {
            printf("overlay config hash: 0x%08x\n", PSXZorvekV4::overlay_codegen_config_hash(game));
            return 0;
        }
        s_vsync_query = psx_vsync_query_config(game);
        s_game = &game;
    }
    for (const PsxRunRamRange &r : s_opt.ram) {
        uint32_t p = r.address & 0x1FFFFFFFu;
        if ((p & 0x1F800000u) != 0 || r.length > PSX_RAM_RESERVED) {
            snprintf(err, sizeof err, "--ram 0x%08x: not in main RAM", r.address);
            fail(err);
        }
    }
    check_discs();
    std::vector<uint8_t> rom;
    if (!psxrun_build_rom(s_opt, boot_code_path(), psx_kernel_rom(), &rom, &s_body, err, sizeof err)) fail(err);

    psx_crash_trace_install_handlers();
    if (!psxrun_mods_start(s_opt, s_game, exe_entry_pc(), err, sizeof err)) fail(err);
    if (!s_opt.net.lobby.url.empty() && !psxrun_lobby_agree(&s_opt.net, err, sizeof err)) {
        psxrun_lobby_close();
        fail(err);
    }
    static CPUState cpu;
    start_session(&cpu, rom);
    if (s_opt.net.on && s_opt.net.ticks == 0) {
        const int status = psxrun_netplay_run(s_opt.net, &cpu);
        psxrun_audio_finish();
        return status;
    }
    psxrun_mods_enable_disc(s_opt);
    if (!s_opt.xlate_dir.empty()) {
        text_xlate_init(s_opt.xlate_dir.c_str(), "en");
        text_xlate_set_language(s_opt.lang.empty() ? "en" : s_opt.lang.c_str());
    }
    if (!s_opt.overlay_cache.empty()) start_overlays();
    if (!s_opt.overlay_captures.empty()) {
        if (!overlay_capture_set_path(s_opt.overlay_captures.c_str())) fail("--overlay-captures: path too long");
        overlay_capture_set_enabled(1);
        overlay_capture_configure_history(1, nullptr, s_opt.game_id.empty() ? "PSXRUN" : s_opt.game_id.c_str());
    }
    if (s_opt.overlay_candidate) overlay_loader_test_name_candidate(s_opt.overlay_candidate);
    if (!start_widescreen()) exit(1);
    if (s_opt.opengl) start_opengl();
    else if (s_opt.vulkan) start_vulkan();
    else if (s_opt.scale > 1) gr_set_scale(s_opt.scale);
    if (s_opt.debug_port >= 0) freeze_heartbeat_start("psx-runtime");
    start_controllers();
    if (!psxrun_input_start(s_opt, err, sizeof err)) fail(err);
    setup_save_states();
    setup_rewind(&cpu);
    if (!psxrun_hd_start(s_opt, err, sizeof err)) fail(err);
    if (!psxrun_pass_arm(s_opt, &cpu) || (s_opt.opengl && !psxrun_fg_start(s_opt))) {
        if (s_opt.opengl) gl_renderer_shutdown();   // the render thread stops before the exit
        exit(1);
    }
    psxrun_stereo_arm(s_opt, &cpu);
    if (s_opt.net.on || s_opt.net.reference)
        if (const int status = psxrun_netplay_begin(s_opt.net, &cpu); status >= 0) return status;
    psx_scheduler_run(&cpu);
    if (s_opt.net.on || s_opt.net.reference) psxrun_netplay_finish();
    if (!s_opt.overlay_captures.empty()) {
        overlay_capture_wait_pending();
        overlay_capture_write_json();
    }
    memcard_flush_all();
    psxrun_input_stop();
    debug_server_shutdown();
    fflush(stdout);
    if (s_exited) psx_log_line(stderr, "psxrun", "guest exited with code %u", s_exit_code);
    // The kit's ROM met a BIOS call it cannot answer (its line names the call): no clean stop.
    int status = s_exited && s_body.kit_rom && s_exit_code == KIT_EXIT_UNKNOWN_CALL ? 1 : 0;
    // A save the command line asked for and did not get is no clean stop either.
    if (psxrun_saves_report(s_opt.saves, g_irq_counts.vblank_raised)) status = 1;
    for (const PsxRunPad &p : s_opt.pads) {
        uint8_t small = 0, large = 0;
        sio_get_pad_rumble(p.port, &small, &large);
        psx_log_line(stderr, "psxrun", "pad %d: rumble small 0x%02x large 0x%02x", p.port + 1, small, large);
    }

    for (const PsxRunRamRange &r : s_opt.ram) print_ram(r);
    if (s_opt.regs) print_regs(&cpu);
    if (!s_opt.overlay_cache.empty()) print_overlay_counters();
    psxrun_pass_report();
    psxrun_stereo_report();
    if (s_opt.stats) {
        psx_log_line(stderr, "psxrun", "stats: guest cycles %llu, interpreted instructions %llu, idle skips %llu, skipped cycles %llu",
                     (unsigned long long)psx_get_cycle_count(), (unsigned long long)g_dirty_ram_insns_run,
                     (unsigned long long)g_idle_skip.count, (unsigned long long)g_idle_skip.cycles);
        print_video_telemetry();
        if (s_opt.opengl || s_opt.vulkan) print_renderer_work();
    }
    fflush(stdout);
    if (!s_opt.cd_audio.empty()) write_cd_audio();
    if (!s_opt.png_display.empty() && !gpu_write_png_display(s_opt.png_display.c_str(), err, sizeof err)) fail(err);
    if (!s_opt.png_wide.empty()) write_png_wide();
    if (s_opt.ws_num)
        psx_log_line(stderr, "psxrun", "widescreen mode=%d native43=%d margin=%d present_width=%d", ws_mode,
                     gpu_ws_present_native_43(), psx_ws_x_margin(), ws_nw_present_width());
    if (!s_opt.ws_census.empty()) {
        const int rows = gpu_ws_census_dump(0, 0xFFFFFFFFu, s_opt.ws_census.c_str());
        if (rows < 0) fail(("--ws-census: cannot write " + s_opt.ws_census).c_str());
        if (rows == 0)
            psx_log_line(stderr, "psxrun", "--ws-census: no drawing command was recorded; %s not written",
                         s_opt.ws_census.c_str());
        else
            psx_log_line(stderr, "psxrun", "--ws-census: %d drawing commands in %s", rows, s_opt.ws_census.c_str());
    }
    if (s_opt.ws_state) {
        static char state[4096];
        if (!psx_ws_debug_json(state, sizeof state)) fail("--ws-state: the widescreen record does not fit its buffer");
        std::fprintf(stderr, "%s\n", state);
    }
    if (!s_opt.png_vram.empty() && !gpu_write_png_vram(s_opt.png_vram.c_str(), err, sizeof err)) fail(err);
    if (!psxrun_fmv_hd_finish(s_opt, err, sizeof err)) fail(err);
    if (!psxrun_hd_finish(s_opt, err, sizeof err)) fail(err);
    gpu_fmv_hd_shutdown();
    if (!s_opt.png_hires.empty() && !gpu_write_png_hires(s_opt.png_hires.c_str(), err, sizeof err)) fail(err);
    if (!s_opt.dump_vram.empty() && !gpu_write_vram_dump(s_opt.dump_vram.c_str(), err, sizeof err)) fail(err);
    psxrun_fg_report();
    if (s_opt.opengl) gl_renderer_shutdown();
    if (s_opt.vulkan) vk_renderer_shutdown();
    psxrun_audio_finish();
    if (!s_opt.wav.empty() && !psxrun_audio_write_wav(s_opt.wav, err, sizeof err)) fail(err);
    if (!s_opt.vertex_log.empty() && !psxrun_write_vertex_log(s_opt.vertex_log, err, sizeof err)) fail(err);
    return status;
}
