// Command line and boot image of the guest runner.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "psxrun_frame_gen.h"
#include "psxrun_netplay.h"

struct PsxRunRamRange {
    uint32_t address;
    uint32_t length;
};

struct PsxRunDiscSelect {
    uint64_t frame;   // VBlank count at which
    int disc;         // roster disc (1-based) is mounted
};

struct PsxRunPad {
    int port;          // 0 or 1 (PORT 1 or 2 on the command line)
    int kind;          // 0 digital, 1 analog, 2 JogCon, 3 NeGcon
    uint16_t buttons;  // active-low button word, 0xFFFF: nothing held
};

struct PsxRunPlayer {
    int port;        // 0 or 1 (N 1 or 2 on the command line)
    bool keyboard;   // keyboard and mouse binds, else an SDL gamepad
    bool digital;    // digital pad, else analog
};

struct PsxRunSaveRequest {
    int slot;
    uint64_t frame;
};

struct PsxRunScaleStep {
    uint64_t frame;   // VBlank count at which
    int level;        // the OpenGL renderer's scale becomes this (1..--scale)
};

struct PsxRunOptions {
    std::string bios_path;            // --bios ROM.bin
    std::string exe_path;             // --exe PROGRAM.exe
    bool kernel = false;              // --kernel: the built-in kernel (also without --bios, and for an --exe not marked a kit program)
    bool kit = false;                 // --kit: the kit's boot ROM for the --exe, marked or not
    uint64_t frames = 0;              // --frames N (0: no limit)
    uint64_t cycles = 0;              // --cycles N (0: no limit)
    std::vector<PsxRunRamRange> ram;  // --ram ADDR:LEN, in order
    bool regs = false;                // --regs
    bool audio = false;               // --audio: play through the audio device, paced to real time
    std::string png_display;          // --png-display FILE: the displayed area after the run
    std::string png_vram;             // --png-vram FILE: the whole 1024 x 512 VRAM after the run
    std::string vertex_log;           // --vertex-log FILE: the precise vertices drawn, after the run
    std::vector<std::string> discs;   // --disc IMAGE, up to 8: the roster; the first is mounted
    std::vector<PsxRunDiscSelect> disc_selects;   // --disc-select FRAME:N
    int disc_divisor = 1;             // --disc-speed 1x|2x|4x|instant (1, 2, 4, 0)
    std::string cd_audio;             // --cd-audio FILE.wav: the frames that reached the SPU's CD input
    std::string card[2];              // --card1 FILE, --card2 FILE: memory-card files (created when missing)
    std::vector<PsxRunPad> pads;      // --pad PORT:KIND[:WORD]
    std::string state_dir;            // --state-dir DIR: the save slots' root folder
    std::vector<PsxRunSaveRequest> saves;   // --save-slot N@F: a save request at VBlank F
    int load_slot = -1;               // --load-slot N: a load request at the first VBlank
    int debug_port = -1;              // --debug-port N: run the debug server on port N (0: 4370); -1 none
    std::string game_toml;            // --game-toml FILE: the title's game.toml, loaded before the run
    std::vector<std::string> mod_plugin_folders;   // --mod-plugins DIR: plug-in modules loaded at start
    std::string mods_root;            // --mods-root DIR: the mods committed and activated at start
    std::string xlate_dir;            // --xlate-dir DIR: text translation from the tables in DIR/translations
    std::string lang;                 // --lang LANG: the language they are read in (default "en")
    std::string overlay_cache;        // --overlay-cache DIR: the compiled overlay modules' cache, scanned at start
    std::string game_id;              // --game-id ID: the title's folder in that cache
    std::string overlay_captures;     // --overlay-captures FILE: the overlay capture store, history on
    uint32_t overlay_candidate = 0;   // --overlay-candidate ADDR: taken for an overlay candidate's entry (tests)
    bool print_config_hash = false;   // --print-config-hash: print its overlay config hash and stop
    std::string wav;                  // --wav FILE: the SPU's output, 44.1 kHz 16-bit stereo
    bool stats = false;               // --stats: guest cycles, interpreted instructions and idle skips on stderr
    std::string input_dir;            // --input DIR: host input with input.ini, keybinds.ini, config.ini from DIR
    std::vector<PsxRunPlayer> players;   // --player N:gamepad|keyboard[:digital]
    bool opengl = false;              // --renderer opengl (else software): no context ends the run
    bool vulkan = false;              // --renderer vulkan, without a window; likewise
    int render_thread = 0;            // --render-thread N: OpenGL replayed on a render thread, N frames ahead (1..8)
    int scale = 1;                    // --scale S: the internal scale asked of the renderer (1..32)
    std::string dump_vram;            // --dump-vram FILE: 1024 x 512 little-endian words, read through the back end
    std::string png_hires;            // --png-hires FILE: the displayed area at the internal scale
    std::vector<PsxRunScaleStep> scale_steps;   // --scale-step F:N, in order
    std::string hd_pack;              // --hd-pack DIR: an HD texture session for the pack (replacements on)
    bool hd_dump = false;             // --hd-dump: texture dumps on
    bool hd_no_replace = false;       // --hd-no-replace: replacements off
    bool hd_diag = false;             // --hd-diag: the session's diagnostics as JSON at exit
    std::string png_hd;               // --png-hd FILE: the reference view of replacements after the run
    int hd_scale = 1;                 // --hd-scale S (1..8): the view's scale
    std::string png_fmv_hd;           // --png-fmv-hd FILE: the last HD movie frame shown, else the display
    int ws_num = 0, ws_den = 0;       // --widescreen NUM:DEN (1..99, at least 4:3); 0: off
    int ws_mode = 2;                  // --ws-mode native|projection (2, 1)
    std::vector<std::pair<uint32_t, uint32_t>> ws_nclip_sites;        // --ws-nclip-site ADDR:WORD: NCLIP branch sites
    std::vector<std::pair<uint32_t, uint32_t>> ws_nclip_zero_sites;   // --ws-nclip-zero-site ADDR:WORD: NCLIP-zero sites
    int ws_local_view = -1;           // --ws-local-view SLOT: netplay's native-wide local view of player slot 0 or 1
    bool ws_adaptive_backdrop = false;   // --ws-adaptive-backdrop: the automatic backdrop hook's adaptive margin
    bool ws_state = false;            // --ws-state: the engine's debug record as JSON on stderr at exit
    std::string ws_census;            // --ws-census FILE: every census record kept, as CSV at exit
    std::string png_wide;             // --png-wide FILE: the native-wide picture of the last frame
    struct PassSpan {
        bool on = false;
        uint32_t start = 0, stop = 0, word = 0;
    } pass_span;                      // --pass-span START:STOP:WORD: render passes every guest frame
    std::string pass_dump;            // --pass-dump DIR: pass pictures into DIR inside the shots folder
    PsxRunFrameGen fg;                // --frame-gen, --refresh, --fg-force, --fg-lockstep, --present-burst, --window
    PassSpan stereo_span;             // --stereo-span START:STOP:WORD: a stereo pair every guest frame
    PsxRunNetplay net;                // --net-slot, --net-input-player, --net-bind, --net-peer, --net-delay,
                                      // --net-session-id, --net-session-fp, --net-ticks over PSX_NETPLAY and PSX_NET_*
};

constexpr size_t kPsxRunMaxDiscs = 8;

// Parses argv; 0 with the reason in err on a bad command line.
int psxrun_parse_options(int argc, char **argv, PsxRunOptions *out, char *err, size_t err_size);

// Which boot code the ROM holds, and the body of an --exe program too large for the ROM, which
// that boot code asks the runner for.
struct PsxRunExeBody {
    bool kit_rom = false;              // the ROM starts with the kit's boot code (built here, or as a --bios)
    uint32_t header_rom_address = 0;   // where the ROM holds the header (the boot code names it)
    uint32_t ack_address = 0;          // the boot code's word for KIT_EXE_LOADED
    uint32_t address = 0;              // load address from the header
    std::vector<uint8_t> bytes;        // empty when the body is in the ROM
};

// True for an EXE whose header carries the kit's mark (the project's own kit programs).
bool psxrun_exe_is_kit(const std::vector<uint8_t> &exe);

// Whether the run boots the built-in kernel: with --kernel; not with --kit or --bios; else for
// any program but a kit program (exe the --exe file, empty when none is given).
bool psxrun_boots_kernel(const PsxRunOptions &opt, const std::vector<uint8_t> &exe);

// The 524288-byte ROM image to boot: the --bios file; the built-in kernel (kernel_rom) when
// psxrun_boots_kernel says so; else the kit's boot ROM (boot_code, read from the build). The
// --exe program is embedded in the kit's or the kernel's EXE slot; a program whose body does
// not fit leaves only its header there and its body in *body. Any program must load into RAM
// above the 64 KiB kernel area. 0 with the reason in err.
int psxrun_build_rom(const PsxRunOptions &opt, const std::string &boot_code_path, const uint8_t *kernel_rom,
                     std::vector<uint8_t> *rom, PsxRunExeBody *body, char *err, size_t err_size);

extern const char *const psxrun_usage;
