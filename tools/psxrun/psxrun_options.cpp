/*
 * Reads psxrun's command line into a PsxRunOptions and builds from it the ROM image the machine
 * boots. Parsing has two stages: a loop that takes each argument and checks its value alone, then
 * checks that relate options to each other once all are known. The ROM builder expects options
 * that passed them; it takes the kernel's ROM, a given BIOS or the kit's boot code as the base and
 * places the EXE in its slot. Both work on local copies and fill the caller's objects only on
 * success; a failure returns 0 with the reason in err.
 */
#include "psxrun_options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "kernel_abi.h"
#include "psx_log.h"

// Kept by hand beside the parser: a new option needs its text here, its name in the list in
// psxrun_parse_options and a branch there.
const char *const psxrun_usage =
    "usage: psxrun [--bios ROM.bin | --kernel | --kit] [--exe PROGRAM.exe] [--frames N] [--cycles N]\n"
    "              [--ram ADDR:LEN]... [--regs] [--png-display FILE] [--png-vram FILE]\n"
    "              [--disc IMAGE]... [--disc-select FRAME:N]... [--disc-speed 1x|2x|4x|instant]\n"
    "              [--cd-audio FILE.wav] [--card1 FILE] [--card2 FILE]\n"
    "              [--pad PORT:digital|analog|jogcon|negcon[:WORD]]...\n"
    "              [--state-dir DIR] [--save-slot N@F]... [--load-slot N] [--debug-port N]\n"
    "              [--game-toml FILE [--print-config-hash]] [--wav FILE] [--vertex-log FILE] [--stats]\n"
    "              [--overlay-cache DIR --game-id ID] [--overlay-captures FILE] [--overlay-candidate ADDR]\n"
    "              [--input DIR [--player N:gamepad|keyboard[:digital]]...] [--audio]\n"
    "              [--renderer software|opengl|vulkan [--render-thread N]] [--scale S] [--scale-step F:N]... [--dump-vram FILE] [--png-hires FILE]\n"
    "              [--hd-pack DIR [--hd-dump] [--hd-no-replace] [--hd-diag]] [--png-hd FILE [--hd-scale S]]\n"
    "              [--png-fmv-hd FILE]\n"
    "              [--widescreen NUM:DEN [--ws-mode native|projection] [--ws-adaptive-backdrop]\n"
    "              [--ws-nclip-site ADDR:WORD]... [--ws-nclip-zero-site ADDR:WORD]... [--ws-local-view SLOT] [--ws-state]]\n"
    "              [--ws-census FILE]\n"
    "              [--png-wide FILE]\n"
    "              [--pass-span START:STOP:WORD] [--pass-dump DIR] [--stereo-span START:STOP:WORD]\n"
    "              [--frame-gen replay|reprojection [--refresh HZ] [--fg-force] [--fg-lockstep]]\n"
    "              [--window WxH] [--present-burst PREFIX:N] [--mod-plugins DIR]... [--mods-root DIR]\n"
    "              [--xlate-dir DIR [--lang LANG]]\n"
    "              [--net-slot N] [--net-input-player N] [--net-bind ADDR] [--net-peer ADDR] [--net-delay N]\n"
    "              [--net-session-id N] [--net-session-fp HEX] [--net-ticks N] [--net-tick-ms N]\n"
    "              [--net-pad-seed S] [--net-digest-log FILE] [--net-reference S0,S1|neutral] [--net-inject-ram TICK:ADDR:BYTE]\n"
    "              [--net-lobby URL [--net-lobby-name NAME] (--net-lobby-create ROOM [--net-lobby-seats N]\n"
    "               [--net-lobby-start-ice N] | --net-lobby-join ROOM)]\n";

namespace {

constexpr size_t kRomSize = KIT_ROM_SIZE;
// The PS-X EXE header fills the first 2048 bytes of the file; the program's text follows directly.
constexpr size_t kExeHeader = 2048;
// 16 MiB, or 16777216 bytes; a larger file is refused before memory is taken for it.
constexpr size_t kMaxFileBytes = 16u << 20;
constexpr uint32_t kUserRamLo = 0x10000;    // above the kernel area
constexpr uint32_t kUserRamHi = 0x200000;   // the end of the machine's 2 MiB

// Base 0 takes decimal, 0x hexadecimal and, after a leading 0, octal, so "010" is 8. The whole
// text has to be a number. A leading minus is refused up front because strtoull would wrap it:
// "-1" would become the largest value. *out is written only on success.
bool parse_u64(const char *text, uint64_t *out) {
    if (!text || !*text || *text == '-') return false;
    errno = 0;
    char *end = nullptr;
    unsigned long long v = strtoull(text, &end, 0);
    if (errno || !end || *end) return false;
    *out = v;
    return true;
}

// Reads at most kMaxFileBytes; false when the file cannot be read or is larger.
bool read_file(const std::string &path, std::vector<uint8_t> *out) {
    // Opened at its end, so the position is the file's size; tellg gives -1 on failure, which the
    // test below catches.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    std::streamoff size = in.tellg();
    if (size < 0 || (uint64_t)size > kMaxFileBytes) return false;
    in.seekg(0);
    out->resize((size_t)size);
    // An empty file counts as read, so callers have to check the size themselves.
    return (bool)in.read((char *)out->data(), size) || size == 0;
}

// Little-endian word at an offset; the bytes 00 00 01 80 give 0x80010000. There is no bounds
// check: the caller must hold at + 4 bytes.
uint32_t le32(const std::vector<uint8_t> &b, size_t at) {
    return (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

// A word-aligned range of `size` bytes at a cached or uncached RAM address that lies in user RAM.
bool in_user_ram(uint32_t address, uint32_t size) {
    // Addresses from 0xC0000000 up are refused because the mask below would fold them onto RAM.
    if ((address & 3u) || (size & 3u) || address >= 0xC0000000u) return false;
    uint32_t p = address & 0x1FFFFFFFu;
    // The size is compared with the room left, since p + size could wrap. 0x801FF000 masks to
    // 0x1FF000, leaving 0x1000 bytes: a size of 0x1000 fits and 0x1004 does not.
    return p >= kUserRamLo && p <= kUserRamHi && size <= kUserRamHi - p;
}

// PORT:KIND[:WORD], PORT 1 or 2, WORD the active-low button word.
bool parse_pad(const char *text, PsxRunPad *out) {
    // The index in this table becomes out->kind, so the order is part of the meaning.
    static const char *const kinds[4] = {"digital", "analog", "jogcon", "negcon"};
    std::string s = text;
    const size_t c1 = s.find(':');
    if (c1 != 1 || (s[0] != '1' && s[0] != '2')) return false;
    const size_t c2 = s.find(':', c1 + 1);
    const std::string kind = s.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1);
    out->port = s[0] - '1';
    out->kind = -1;
    for (int k = 0; k < 4; k++)
        if (kind == kinds[k]) out->kind = k;
    if (out->kind < 0) return false;
    out->buttons = 0xFFFF;
    if (c2 == std::string::npos) return true;
    uint64_t word;
    // "1:digital:0xFFFE" has its colons at 1 and 9 and holds the button of bit 0; an empty word
    // after the colon is refused by parse_u64.
    if (!parse_u64(s.c_str() + c2 + 1, &word) || word > 0xFFFF) return false;
    out->buttons = (uint16_t)word;
    return true;
}

// N:gamepad|keyboard[:digital], N 1 or 2.
bool parse_player(const char *text, PsxRunPlayer *out) {
    std::string s = text;
    if (s.size() < 3 || (s[0] != '1' && s[0] != '2') || s[1] != ':') return false;
    out->port = s[0] - '1';
    std::string rest = s.substr(2);
    out->digital = false;
    const size_t c = rest.find(':');
    // In "2:keyboard:digital" the rest is "keyboard:digital"; the suffix is cut off at index 8 so
    // that the device name can be compared whole.
    if (c != std::string::npos) {
        if (rest.substr(c + 1) != "digital") return false;
        out->digital = true;
        rest.erase(c);
    }
    if (rest != "gamepad" && rest != "keyboard") return false;
    out->keyboard = rest == "keyboard";
    return true;
}

}  // namespace

bool psxrun_exe_is_kit(const std::vector<uint8_t> &exe) {
    static const char mark[] = KIT_EXE_MARK;
    // A file shorter than a header is no kit program, and the size is tested before the mark is
    // read.
    return exe.size() >= kExeHeader && std::memcmp(&exe[KIT_EXE_MARK_OFFSET], mark, sizeof mark) == 0;
}

// Decides which ROM boots. --kernel settles it; --kit or a BIOS rules the kernel out; otherwise
// the EXE decides, and one without the kit's mark, or no EXE at all as in a disc run, gets the
// kernel. exe must hold the file's bytes, so an EXE not yet read looks like none.
bool psxrun_boots_kernel(const PsxRunOptions &opt, const std::vector<uint8_t> &exe) {
    if (opt.kernel) return true;
    if (opt.kit || !opt.bios_path.empty()) return false;
    return exe.empty() || !psxrun_exe_is_kit(exe);
}

// Goes through argv from left to right: flags without a value first, then the two parsers that
// keep their own options, then the options that take one value. A repeated --exe keeps its last
// value, while a repeated --disc adds to a list.
int psxrun_parse_options(int argc, char **argv, PsxRunOptions *out, char *err, size_t err_size) {
    PsxRunOptions o;
    // Has to come before the loop, as it writes the defaults and the environment over the netplay
    // settings.
    psxrun_netplay_init(&o.net);
    // The checks at the end ask whether these options were given, which their values alone need
    // not tell.
    bool hd_scale_given = false, ws_mode_given = false;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--audio") {
            o.audio = true;
            continue;
        }
        if (a == "--regs" || a == "--print-config-hash") {
            (a == "--regs" ? o.regs : o.print_config_hash) = true;
            continue;
        }
        if (a == "--stats") {
            o.stats = true;
            continue;
        }
        if (a == "--kernel" || a == "--kit") {
            (a == "--kernel" ? o.kernel : o.kit) = true;
            continue;
        }
        if (a == "--ws-adaptive-backdrop") {
            o.ws_adaptive_backdrop = true;
            continue;
        }
        if (a == "--ws-state") {
            o.ws_state = true;
            continue;
        }
        if (a == "--hd-dump" || a == "--hd-no-replace" || a == "--hd-diag") {
            (a == "--hd-dump" ? o.hd_dump : a == "--hd-diag" ? o.hd_diag : o.hd_no_replace) = true;
            continue;
        }
        int used = 0;
        const int fg = psxrun_fg_parse_option(a, v, &o.fg, &used, err, err_size);
        if (fg >= 0) {
            if (!fg) return 0;
            // The loop's own step passes the name, so only the values the parser consumed are
            // added.
            i += used;
            continue;
        }
        const int net = psxrun_netplay_parse_option(a, v, &o.net, &used, err, err_size);
        if (net >= 0) {
            if (!net) return 0;
            i += used;
            continue;
        }
        // A name has to stand in this list and have a branch below; one that is listed without a
        // branch would end in the last else and be read as --ram.
        if (a != "--bios" && a != "--exe" && a != "--frames" && a != "--cycles" && a != "--ram" &&
            a != "--png-display" && a != "--png-vram" && a != "--disc" && a != "--disc-select" &&
            a != "--disc-speed" && a != "--cd-audio" && a != "--card1" && a != "--card2" && a != "--pad" &&
            a != "--state-dir" && a != "--save-slot" && a != "--load-slot" && a != "--debug-port" &&
            a != "--game-toml" && a != "--overlay-cache" && a != "--overlay-captures" && a != "--game-id" && a != "--overlay-candidate" && a != "--wav" && a != "--vertex-log" && a != "--input" && a != "--player" &&
            a != "--renderer" && a != "--scale" && a != "--dump-vram" && a != "--png-hires" &&
            a != "--hd-pack" && a != "--png-hd" && a != "--png-fmv-hd" && a != "--hd-scale" && a != "--widescreen" && a != "--ws-mode" &&
            a != "--png-wide" && a != "--scale-step" && a != "--ws-nclip-site" &&
            a != "--ws-nclip-zero-site" && a != "--ws-local-view" &&
            a != "--ws-census" && a != "--pass-span" && a != "--pass-dump" && a != "--render-thread" &&
            a != "--stereo-span" && a != "--mod-plugins" && a != "--mods-root" && a != "--xlate-dir" && a != "--lang")
            return psx_fail(err, err_size, "unknown option %s", a.c_str());
        if (!v) return psx_fail(err, err_size, "%s needs a value", a.c_str());
        // The next argument is the value whatever it looks like: "--exe --stats" takes --stats as
        // the path.
        i++;
        if (a == "--bios") {
            o.bios_path = v;
        } else if (a == "--exe") {
            o.exe_path = v;
        } else if (a == "--vertex-log") {
            o.vertex_log = v;
        } else if (a == "--disc") {
            if (o.discs.size() >= kPsxRunMaxDiscs) return psx_fail(err, err_size, "--disc: at most %zu images", kPsxRunMaxDiscs);
            if (strlen(v) >= 1024) return psx_fail(err, err_size, "--disc: path of %zu characters is too long", strlen(v));
            o.discs.push_back(v);
        } else if (a == "--disc-select") {
            const char *colon = strchr(v, ':');
            uint64_t frame, disc;
            std::string head = colon ? std::string(v, colon) : std::string();
            if (!colon || !parse_u64(head.c_str(), &frame) || !parse_u64(colon + 1, &disc) || disc < 1 ||
                disc > kPsxRunMaxDiscs)
                return psx_fail(err, err_size, "--disc-select: want FRAME:N (N 1..8): %s", v);
            // Whether disc N was given is checked after the loop, because a --disc may still
            // follow.
            o.disc_selects.push_back({frame, (int)disc});
        } else if (a == "--disc-speed") {
            std::string sp = v;
            if (sp == "1x") o.disc_divisor = 1;
            else if (sp == "2x") o.disc_divisor = 2;
            else if (sp == "4x") o.disc_divisor = 4;
            else if (sp == "instant") o.disc_divisor = 0;
            else return psx_fail(err, err_size, "--disc-speed: want 1x, 2x, 4x or instant: %s", v);
        } else if (a == "--cd-audio") {
            o.cd_audio = v;
        } else if (a == "--card1" || a == "--card2") {
            o.card[a == "--card2"] = v;
        } else if (a == "--pad") {
            PsxRunPad pad;
            if (!parse_pad(v, &pad)) return psx_fail(err, err_size, "--pad: want PORT:digital|analog|jogcon|negcon[:WORD] (PORT 1 or 2): %s", v);
            o.pads.push_back(pad);
        } else if (a == "--wav") {
            o.wav = v;
        } else if (a == "--input") {
            o.input_dir = v;
        } else if (a == "--player") {
            PsxRunPlayer pl;
            if (!parse_player(v, &pl)) return psx_fail(err, err_size, "--player: want N:gamepad|keyboard[:digital] (N 1 or 2): %s", v);
            o.players.push_back(pl);
        } else if (a == "--state-dir") {
            o.state_dir = v;
        } else if (a == "--save-slot") {
            const char *at = strchr(v, '@');
            uint64_t slot, frame;
            std::string head = at ? std::string(v, at) : std::string();
            // "3@600" is slot 3 at VBlank 600. Frame 0 is refused, as the count starts at 1.
            if (!at || !parse_u64(head.c_str(), &slot) || slot > 11 || !parse_u64(at + 1, &frame) || frame == 0)
                return psx_fail(err, err_size, "--save-slot: want N@F (slot 0..11, VBlank F >= 1): %s", v);
            o.saves.push_back({(int)slot, frame});
        } else if (a == "--load-slot") {
            uint64_t slot;
            if (!parse_u64(v, &slot) || slot > 11) return psx_fail(err, err_size, "--load-slot: want a slot 0..11: %s", v);
            o.load_slot = (int)slot;
        } else if (a == "--game-toml") {
            o.game_toml = v;
        } else if (a == "--overlay-cache") {
            o.overlay_cache = v;
        } else if (a == "--overlay-captures") {
            o.overlay_captures = v;
        } else if (a == "--game-id") {
            o.game_id = v;
        } else if (a == "--overlay-candidate") {
            uint64_t addr;
            if (!parse_u64(v, &addr) || addr > 0xFFFFFFFFull)
                return psx_fail(err, err_size, "--overlay-candidate: want a 32-bit address: %s", v);
            o.overlay_candidate = (uint32_t)addr;
        } else if (a == "--widescreen") {
            const char *colon = strchr(v, ':');
            uint64_t num, den;
            std::string head = colon ? std::string(v, colon) : std::string();
            // The ratio is compared by cross-multiplying, without rounding: 16:9 gives 48 against
            // 36, 4:3 gives 12 against 12 and passes, 5:4 gives 15 against 16 and is refused. Both
            // numbers are known to be 1..99 by then, so the products cannot overflow.
            if (!colon || !parse_u64(head.c_str(), &num) || !parse_u64(colon + 1, &den) || num < 1 || num > 99 ||
                den < 1 || den > 99 || num * 3 < den * 4)
                return psx_fail(err, err_size, "--widescreen: want NUM:DEN (1..99, at least 4:3): %s", v);
            o.ws_num = (int)num;
            o.ws_den = (int)den;
        } else if (a == "--ws-mode") {
            const std::string m = v;
            if (m != "native" && m != "projection") return psx_fail(err, err_size, "--ws-mode: want native or projection: %s", v);
            o.ws_mode = m == "native" ? 2 : 1;
            ws_mode_given = true;
        } else if (a == "--ws-nclip-site" || a == "--ws-nclip-zero-site") {
            const char *colon = strchr(v, ':');
            uint64_t pc, word;
            if (!colon || !parse_u64(std::string(v, colon).c_str(), &pc) || !parse_u64(colon + 1, &word) ||
                pc > 0xFFFFFFFFu || word > 0xFFFFFFFFu)
                return psx_fail(err, err_size, "%s: want ADDR:WORD: %s", a.c_str(), v);
            (a == "--ws-nclip-site" ? o.ws_nclip_sites : o.ws_nclip_zero_sites).push_back({(uint32_t)pc, (uint32_t)word});
        } else if (a == "--ws-local-view") {
            uint64_t slot;
            if (!parse_u64(v, &slot) || slot > 1) return psx_fail(err, err_size, "--ws-local-view: want slot 0 or 1: %s", v);
            o.ws_local_view = (int)slot;
        } else if (a == "--pass-span" || a == "--stereo-span") {
            uint64_t part[3];
            std::string rest = v;
            int n = 0;
            // Cuts one field off the front of rest in each round. A bad field breaks out before n
            // is raised, so n == 3 means that all three were read.
            for (; n < 3 && !rest.empty(); n++) {
                const size_t colon = rest.find(':');
                if (!parse_u64(rest.substr(0, colon).c_str(), &part[n]) || part[n] > 0xFFFFFFFFu) break;
                rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
            }
            // Text left over after three fields is refused. part[2] is read only once n == 3 is
            // known, as it is unset otherwise.
            if (n != 3 || !rest.empty() || (part[2] & 3))
                return psx_fail(err, err_size, "%s: want START:STOP:WORD (WORD aligned): %s", a.c_str(), v);
            (a == "--pass-span" ? o.pass_span : o.stereo_span) = {true, (uint32_t)part[0], (uint32_t)part[1],
                                                                   (uint32_t)part[2]};
        } else if (a == "--mod-plugins") {
            o.mod_plugin_folders.push_back(v);
        } else if (a == "--mods-root") {
            o.mods_root = v;
        } else if (a == "--xlate-dir") {
            o.xlate_dir = v;
        } else if (a == "--lang") {
            o.lang = v;
        } else if (a == "--pass-dump") {
            o.pass_dump = v;
        } else if (a == "--ws-census") {
            o.ws_census = v;
        } else if (a == "--png-wide") {
            o.png_wide = v;
        } else if (a == "--hd-pack") {
            o.hd_pack = v;
        } else if (a == "--png-hd") {
            o.png_hd = v;
        } else if (a == "--png-fmv-hd") {
            o.png_fmv_hd = v;
        } else if (a == "--hd-scale") {
            uint64_t n;
            if (!parse_u64(v, &n) || n < 1 || n > 8) return psx_fail(err, err_size, "--hd-scale: want a scale 1..8: %s", v);
            o.hd_scale = (int)n;
            hd_scale_given = true;
        } else if (a == "--png-display" || a == "--png-vram") {
            (a == "--png-display" ? o.png_display : o.png_vram) = v;
        } else if (a == "--dump-vram" || a == "--png-hires") {
            (a == "--dump-vram" ? o.dump_vram : o.png_hires) = v;
        } else if (a == "--renderer") {
            const std::string r = v;
            if (r != "software" && r != "opengl" && r != "vulkan")
                return psx_fail(err, err_size, "--renderer: want software, opengl or vulkan: %s", v);
            // Both flags are written each time, so a later --renderer replaces an earlier one;
            // software is the case with neither set.
            o.opengl = r == "opengl";
            o.vulkan = r == "vulkan";
        } else if (a == "--render-thread") {
            uint64_t n;
            if (!parse_u64(v, &n) || n < 1 || n > 8)
                return psx_fail(err, err_size, "--render-thread: want 1..8 frames in flight: %s", v);
            o.render_thread = (int)n;
        } else if (a == "--scale") {
            uint64_t n;
            if (!parse_u64(v, &n) || n < 1 || n > 32) return psx_fail(err, err_size, "--scale: want 1..32: %s", v);
            o.scale = (int)n;
        } else if (a == "--scale-step") {
            const char *colon = strchr(v, ':');
            uint64_t frame, level;
            std::string head = colon ? std::string(v, colon) : std::string();
            if (!colon || !parse_u64(head.c_str(), &frame) || frame == 0 || !parse_u64(colon + 1, &level) || level < 1 ||
                level > 32)
                return psx_fail(err, err_size, "--scale-step: want F:N (VBlank F >= 1, level N 1..the --scale ceiling): %s", v);
            // "120:2" asks for level 2 at VBlank 120. The ceiling of --scale is compared after the
            // loop, since --scale may come later.
            o.scale_steps.push_back({frame, (int)level});
        } else if (a == "--debug-port") {
            uint64_t n;
            if (!parse_u64(v, &n) || n > 65535) return psx_fail(err, err_size, "--debug-port: not a port 0..65535: %s", v);
            o.debug_port = (int)n;
        } else if (a == "--frames" || a == "--cycles") {
            uint64_t n;
            if (!parse_u64(v, &n) || n == 0) return psx_fail(err, err_size, "%s: not a positive count: %s", a.c_str(), v);
            (a == "--frames" ? o.frames : o.cycles) = n;
        } else {
            // Only --ram is left here. LEN may be up to 0x800000, which is 8388608 bytes.
            const char *colon = strchr(v, ':');
            uint64_t addr, len;
            std::string head = colon ? std::string(v, colon) : std::string();
            if (!colon || !parse_u64(head.c_str(), &addr) || !parse_u64(colon + 1, &len) || addr > 0xFFFFFFFFu ||
                len == 0 || len > 0x800000u)
                return psx_fail(err, err_size, "--ram: want ADDR:LEN (LEN 1..8388608): %s", v);
            o.ram.push_back({(uint32_t)addr, (uint32_t)len});
        }
    }
    if (o.print_config_hash && o.game_toml.empty()) return psx_fail(err, err_size, "--print-config-hash needs --game-toml");
    // Unequal emptiness means that only one of the two was given.
    if (o.overlay_cache.empty() != o.game_id.empty())
        return psx_fail(err, err_size, "--overlay-cache and --game-id go together");
    // Printing the configuration hash needs no program, so it is let through. --kit does not
    // count, as it needs --exe anyway.
    if (o.bios_path.empty() && o.exe_path.empty() && o.discs.empty() && !o.kernel && !o.print_config_hash)
        return psx_fail(err, err_size, "nothing to run: give --bios, --exe, --kernel or --disc");
    if ((o.kernel || o.kit) && !o.bios_path.empty())
        return psx_fail(err, err_size, "%s and --bios exclude each other", o.kernel ? "--kernel" : "--kit");
    if (o.kernel && o.kit) return psx_fail(err, err_size, "--kernel and --kit exclude each other");
    if (o.kit && o.exe_path.empty()) return psx_fail(err, err_size, "--kit needs --exe");
    // Discs are numbered from 1, so with two images N may be 1 or 2.
    for (const PsxRunDiscSelect &s : o.disc_selects)
        if ((size_t)s.disc > o.discs.size())
            return psx_fail(err, err_size, "--disc-select: disc %d is not in the roster of %zu", s.disc, o.discs.size());
    if ((!o.saves.empty() || o.load_slot >= 0) && o.state_dir.empty())
        return psx_fail(err, err_size, "--save-slot and --load-slot need --state-dir");
    if (!o.lang.empty() && o.xlate_dir.empty()) return psx_fail(err, err_size, "--lang needs --xlate-dir");
    if ((o.hd_dump || o.hd_no_replace || (o.hd_diag && o.png_fmv_hd.empty())) && o.hd_pack.empty())
        return psx_fail(err, err_size, "--hd-dump, --hd-no-replace and --hd-diag need --hd-pack (--hd-diag: or --png-fmv-hd)");
    if (hd_scale_given && o.png_hd.empty()) return psx_fail(err, err_size, "--hd-scale needs --png-hd");
    // Each step needs OpenGL and a level no higher than --scale: with --scale 4, level 4 passes
    // and 5 is refused.
    for (const PsxRunScaleStep &st : o.scale_steps)
        if (!o.opengl || st.level > o.scale)
            return psx_fail(err, err_size, "--scale-step: level %d needs --renderer opengl with --scale %d or more",
                            st.level, st.level);
    if (o.render_thread && !o.opengl) return psx_fail(err, err_size, "--render-thread needs --renderer opengl");
    // A given --widescreen has a numerator of at least 1, so 0 in ws_num means here and below that
    // it was not given.
    if (ws_mode_given && !o.ws_num) return psx_fail(err, err_size, "--ws-mode needs --widescreen");
    if (!o.ws_nclip_sites.empty() && !o.ws_num) return psx_fail(err, err_size, "--ws-nclip-site needs --widescreen");
    if (!o.ws_nclip_zero_sites.empty() && !o.ws_num)
        return psx_fail(err, err_size, "--ws-nclip-zero-site needs --widescreen");
    if (o.ws_adaptive_backdrop && !o.ws_num) return psx_fail(err, err_size, "--ws-adaptive-backdrop needs --widescreen");
    if (o.ws_local_view >= 0 && !o.ws_num) return psx_fail(err, err_size, "--ws-local-view needs --widescreen");
    if (o.ws_state && !o.ws_num) return psx_fail(err, err_size, "--ws-state needs --widescreen");
    if (!psxrun_fg_check_options(o, err, err_size)) return 0;
    if (!psxrun_netplay_check_options(o.net, err, err_size)) return 0;
    *out = o;
    return 1;
}

// Works in three steps: read and check the EXE, choose the base image, then put the EXE into its
// slot. The EXE is read first because its mark can decide between the kernel and the kit. A text
// too long for the slot leaves only its header in the ROM and travels in body. kernel_rom must
// hold a whole ROM when the kernel boots.
int psxrun_build_rom(const PsxRunOptions &opt, const std::string &boot_code_path, const uint8_t *kernel_rom,
                     std::vector<uint8_t> *rom, PsxRunExeBody *body, char *err, size_t err_size) {
    PsxRunExeBody held;
    std::vector<uint8_t> image;
    std::vector<uint8_t> boot;
    std::vector<uint8_t> exe;
    if (!opt.exe_path.empty()) {
        if (!read_file(opt.exe_path, &exe)) return psx_fail(err, err_size, "cannot read %s", opt.exe_path.c_str());
        // The size is tested first: the magic and the header fields read later all lie within
        // these 2048 bytes.
        if (exe.size() < kExeHeader || std::memcmp(exe.data(), "PS-X EXE", 8) != 0)
            return psx_fail(err, err_size, "%s: not a PS-X EXE", opt.exe_path.c_str());
    }
    const bool kernel = psxrun_boots_kernel(opt, exe);
    const size_t slot = kernel ? KERNEL_ROM_EXE_OFFSET : KIT_ROM_EXE_OFFSET;
    // The kit's boot code is needed to embed an EXE or to make an image without a BIOS. With a
    // BIOS alone it is read further down, where a failure is no error.
    if (!kernel && (!opt.exe_path.empty() || opt.bios_path.empty())) {
        if (!read_file(boot_code_path, &boot)) return psx_fail(err, err_size, "cannot read the kit's boot ROM %s", boot_code_path.c_str());
        // Boot code longer than the slot's offset would be overwritten by the EXE.
        if (boot.empty() || boot.size() > KIT_ROM_EXE_OFFSET)
            return psx_fail(err, err_size, "%s: not the kit's boot code (%zu bytes)", boot_code_path.c_str(), boot.size());
    }
    if (kernel) {
        image.assign(kernel_rom, kernel_rom + kRomSize);
    } else if (!opt.bios_path.empty()) {
        if (!read_file(opt.bios_path, &image)) return psx_fail(err, err_size, "cannot read %s", opt.bios_path.c_str());
        if (image.size() != kRomSize)
            return psx_fail(err, err_size, "%s is %zu bytes, want %zu", opt.bios_path.c_str(), image.size(), kRomSize);
        // Only a ROM that begins with the kit's boot code may take the EXE; the contents of
        // another from the slot on would be wiped.
        if (!opt.exe_path.empty() && std::memcmp(image.data(), boot.data(), boot.size()) != 0)
            return psx_fail(err, err_size, "%s is not the kit's boot ROM: cannot embed %s", opt.bios_path.c_str(),
                            opt.exe_path.c_str());
    } else {
        // Zero fills the space between the end of the boot code and the slot.
        image.assign(kRomSize, 0);
        std::memcpy(image.data(), boot.data(), boot.size());
    }
    if (!exe.empty()) {
        const uint32_t text_addr = le32(exe, 0x18), text_size = le32(exe, 0x1C);
        const uint32_t bss_addr = le32(exe, 0x28), bss_size = le32(exe, 0x2C);
        // The subtraction cannot wrap, as the file was found to hold a whole header.
        if (text_size > exe.size() - kExeHeader)
            return psx_fail(err, err_size, "%s: text size %u exceeds the file", opt.exe_path.c_str(), text_size);
        if (!in_user_ram(text_addr, text_size))
            return psx_fail(err, err_size, "%s: text of %u bytes at 0x%08x does not fit in RAM 0x%x..0x%x",
                            opt.exe_path.c_str(), text_size, text_addr, kUserRamLo, kUserRamHi);
        // Without a bss the address is not looked at, so a header may leave any value there.
        if (bss_size != 0 && !in_user_ram(bss_addr, bss_size))
            return psx_fail(err, err_size, "%s: bss of %u bytes at 0x%08x does not fit in RAM 0x%x..0x%x",
                            opt.exe_path.c_str(), bss_size, bss_addr, kUserRamLo, kUserRamHi);
        // Clears the slot to the end of the ROM, so nothing of an earlier program in the base
        // image remains behind a shorter one.
        std::memset(&image[slot], 0, kRomSize - slot);
        if (text_size <= kRomSize - slot - kExeHeader) {
            std::memcpy(&image[slot], exe.data(), kExeHeader + text_size);
        } else {
            // The header alone goes into the ROM; the text is kept aside with its load address,
            // the header's address in the ROM window at 0xBFC00000 and the ack address of
            // whichever ROM boots.
            std::memcpy(&image[slot], exe.data(), kExeHeader);
            held.header_rom_address = 0xBFC00000u + (uint32_t)slot;
            held.ack_address = kernel ? KERNEL_EXE_ACK : KIT_EXE_ACK;
            held.address = text_addr;
            held.bytes.assign(exe.begin() + kExeHeader, exe.begin() + kExeHeader + text_size);
        }
    }
    // A --bios image is the kit's ROM when it starts with the kit's boot code.
    if (!kernel && !opt.bios_path.empty() && boot.empty()) read_file(boot_code_path, &boot);
    // An empty boot, as after a failed read, is ruled out first because a comparison of zero bytes
    // would call any image the kit's. The size test matters for boot code read just above, whose
    // length was not checked.
    held.kit_rom = !kernel && !boot.empty() && boot.size() <= image.size() &&
                   std::memcmp(image.data(), boot.data(), boot.size()) == 0;
    *rom = std::move(image);
    *body = std::move(held);
    return 1;
}
