#include "disc_verdict.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dirty_ram.h"
#include "disc_content.h"
#include "disc_identity.h"
#include "disc_selection.h"
#include "fntrace.h"
#include "host_paths.h"
#include "iso_reader.h"
#include "launcher_bridge_state.h"
#include "psx_env.h"
#include "psx_lobby.h"
#include "psx_memory.h"
#include "psx_process.h"
#include "regional_front_door.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kExeHeaderBytes = 2048;
const char *const kConverterScript = "tools/prepare_disc.py";
const char *const kPreparedFolder = "kvel";
const char *const kPreparedCue = "prepared.cue";
const char *const kPreparedBin = "prepared.bin";
const char *const kPython = "/usr/bin/python3";

TextImageRegisterFn s_register_text = dirty_ram_register_text_image;
std::unique_ptr<uint8_t[]> s_text_image;  // lives while registered; replaced by the next one

void copy_text(char *dst, size_t size, const std::string &text) {
    if (dst && size) std::snprintf(dst, size, "%s", text.c_str());
}

int prepare_fail(char *message, size_t message_size, const std::string &text) {
    copy_text(message, message_size, text);
    return 0;
}

bool is_regular(const fs::path &p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// The guard never needs more than the executable's header and one RAM's worth of text.
uint64_t text_read_limit() { return (uint64_t)kExeHeaderBytes + (g_psx_ram_size ? g_psx_ram_size : 0x800000u); }

void register_text(uint32_t load_address, std::unique_ptr<uint8_t[]> image, uint32_t size) {
    s_register_text(load_address & 0x1FFFFFFFu, image.get(), size);
    s_text_image = std::move(image);
}

bool arm_from_local(const char *local_exe_path, uint32_t load_address) {
    if (!local_exe_path || !*local_exe_path) return false;
    std::ifstream in(local_exe_path, std::ios::binary);
    std::error_code ec;
    const uint64_t size = in && is_regular(local_exe_path) ? fs::file_size(local_exe_path, ec) : 0;
    if (ec || size <= kExeHeaderBytes) return false;
    const uint32_t text = (uint32_t)(std::min(size, text_read_limit()) - kExeHeaderBytes);
    std::unique_ptr<uint8_t[]> image(new uint8_t[text]);
    in.seekg(kExeHeaderBytes);
    in.read((char *)image.get(), text);
    if (!in || (uint32_t)in.gcount() != text) return false;
    register_text(load_address, std::move(image), text);
    std::printf("psxzorvek: text image guard armed (0x%08X..0x%08X, local EXE)\n", load_address, load_address + text);
    return true;
}

std::string last_component(const std::string &text) {
    const size_t slash = text.find_last_of("/\\");
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

// The boot executable named by SYSTEM.CNF, in its original case.
std::string boot_exe_from_system_cnf(PS1::ISOReader &reader) {
    char cnf[2048] = {};
    const uint64_t n = reader.ReadFile("SYSTEM.CNF", cnf, sizeof cnf - 1);
    const std::string text(cnf, (size_t)n);
    size_t at = std::string::npos;
    for (size_t i = 0; i + 6 <= text.size() && at == std::string::npos; i++)
        if (strncasecmp(text.c_str() + i, "cdrom:", 6) == 0) at = i + 6;
    if (at == std::string::npos) return {};
    while (at < text.size() && (text[at] == '\\' || text[at] == '/')) at++;
    std::string name;
    while (at < text.size() && name.size() < 65 && !std::strchr("; \t\r\n", text[at]) && text[at] != '\0')
        name += text[at++];
    return last_component(name);
}

bool arm_from_disc(const char *local_exe_path, uint32_t load_address, const char *disc_path) {
    if (!disc_path || !*disc_path) return false;
    PS1::ISOReader reader;
    if (!reader.Open(disc_path)) return false;
    PS1::ISOFileEntry entry;
    std::string name;
    if (local_exe_path && *local_exe_path) {
        const std::string local = last_component(local_exe_path);
        if (!local.empty() && reader.FindFile(local, entry)) name = local;
    }
    if (name.empty()) {
        const std::string boot = boot_exe_from_system_cnf(reader);
        if (!boot.empty() && reader.FindFile(boot, entry)) name = boot;
    }
    if (name.empty() || entry.size <= kExeHeaderBytes) return false;
    const uint64_t want = std::min<uint64_t>(entry.size, text_read_limit());
    std::vector<uint8_t> file((size_t)want);
    const uint64_t got = reader.ReadFile(name, file.data(), want);
    if (got <= kExeHeaderBytes) return false;
    const uint32_t text = (uint32_t)(got - kExeHeaderBytes);
    std::unique_ptr<uint8_t[]> image(new uint8_t[text]);
    std::memcpy(image.get(), file.data() + kExeHeaderBytes, text);
    register_text(load_address, std::move(image), text);
    std::printf("psxzorvek: text image guard armed (0x%08X..0x%08X, disc %s)\n", load_address, load_address + text,
                name.c_str());
    return true;
}

}  // namespace

void text_image_guard_set_register(TextImageRegisterFn fn) { s_register_text = fn ? fn : dirty_ram_register_text_image; }

void arm_text_image_guard(const char *local_exe_path, uint32_t load_address, const char *disc_path) {
    if (!arm_from_local(local_exe_path, load_address) && !arm_from_disc(local_exe_path, load_address, disc_path))
        std::printf("psxzorvek: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) \u2014 native text "
                    "dispatch will be conservative\n");
    std::fflush(stdout);
}

extern "C" {

int ae_disc_verify(const char *path, ZorvekLauncherCDiscVerify *record) {
    if (!path || !*path || !record) return 0;
    g_launcher_bridge.launcher_disc_path = fs::path(path);
    std::memset(record, 0, sizeof *record);
    if (!fntrace_is_game_started()) {
        const int regional = PSXZorvekV4::regional::picked(path);
        if (regional == 1) {
            record->verdict = ZORVEK_DISC_ACCEPTED;
            record->other_backend = 1;
            return 1;
        }
        if (regional == -1) {
            record->verdict = ZORVEK_DISC_REJECTED;
            return 1;
        }
    }
    const std::string expected = expected_serial_for_disc(path, g_launcher_bridge.expected_serial);
    const PSXZorvekV4::NetplayDiscExpect expect = netplay_expect_for_disc(path);
    // With a CRC-32 to check, its pass also takes the content hash the content check needs.
    std::string content_sha256;
    const bool hash_needed = !PSXZorvekV4::required_disc_sha256().empty();
    const LauncherBridgeState &b = g_launcher_bridge;
    const PSXZorvekV4::DiscIdentity id =
        PSXZorvekV4::identify_disc(path, expected, b.expected_crc, b.has_crc, b.has_crc,
                                   b.netplay_available ? &expect : nullptr, hash_needed ? &content_sha256 : nullptr);
    copy_text(record->serial, sizeof record->serial, id.boot_serial.empty() ? expected : id.boot_serial);
    copy_text(record->region, sizeof record->region, id.region);
    record->identified = id.iso_header_found ? 1 : 0;
    if (g_launcher_bridge.netplay_available) {
        record->track_count = id.track_count;
        record->netplay_ok = id.netplay_ok ? 1 : 0;
        copy_text(record->fingerprint, sizeof record->fingerprint, id.toc_fingerprint);
        copy_text(record->message, sizeof record->message, id.netplay_error);
        g_launcher_bridge.session_disc_fp = id.toc_fingerprint;
        g_launcher_bridge.session_netplay_disc_ok = id.netplay_ok && !id.toc_fingerprint.empty();
        psx_lobby_set_disc_fp(id.toc_fingerprint.c_str());
    } else {
        record->netplay_ok = 1;
        g_launcher_bridge.session_netplay_disc_ok = false;
        g_launcher_bridge.session_disc_fp.clear();
    }
    if (!id.image_opened || !id.iso_header_found || (id.serial_expected && !id.serial_matched))
        record->verdict = ZORVEK_DISC_REJECTED;
    else if (id.crc_expected && id.crc_computed && !id.crc_matched)
        record->verdict = ZORVEK_DISC_WARNING;
    else if (!g_launcher_bridge.netplay_available || id.netplay_ok)
        record->verdict = ZORVEK_DISC_ACCEPTED;
    else
        record->verdict = ZORVEK_DISC_WARNING;
    std::string error;
    if (!PSXZorvekV4::required_disc_content_matches(path, PSXZorvekV4::required_disc_sha256(), &error,
                                                    PSXZorvekV4::required_disc_fps(), &content_sha256)) {
        record->verdict = ZORVEK_DISC_REJECTED;
        record->netplay_ok = 0;
        g_launcher_bridge.session_netplay_disc_ok = false;
        copy_text(record->message, sizeof record->message, error);
    }
    return 1;
}

int ae_prepare_disc(const char *source, char *out_path, size_t out_size, char *message, size_t message_size) {
    if (!source || !*source || !out_path || out_size == 0) return 0;
    out_path[0] = '\0';
    if (message && message_size) message[0] = '\0';
    if (!is_regular(source)) return prepare_fail(message, message_size, "Source dump not found.");
    // Only the converter shipped beside this executable is run.
    const fs::path exe_dir = exe_dir_from_argv(g_launcher_bridge.argv0);
    const fs::path script = exe_dir / kConverterScript;
    if (!is_regular(script))
        return prepare_fail(message, message_size, "tools/prepare_disc.py not found near the executable.");
    const fs::path out_dir = exe_dir / kPreparedFolder;
    std::error_code ec;
    fs::create_directories(out_dir, ec);
    const std::string script_text = script.string(), out_text = out_dir.string();
    const char *argv[] = {kPython, script_text.c_str(), source, "--out-dir", out_text.c_str(), nullptr};
    const uint32_t timeout_ms = (uint32_t)psx_env_int("PSX_PREPARE_DISC_TIMEOUT", 1800, 1, 86400) * 1000u;
    PsxProcessOutput output = {};
    PsxProcessResult result;
    char err[256] = "";
    if (!psx_process_run(argv, timeout_ms, &output, &result, err, sizeof err))
        return prepare_fail(message, message_size, std::string("prepare_disc.py could not be started: ") + err);
    if (result.timed_out)
        return prepare_fail(message, message_size, "prepare_disc.py took too long and was stopped.");
    if (result.exit_code != 0) {
        char text[160];
        std::snprintf(text, sizeof text, "prepare_disc.py failed (exit %d). Check the dump is 2448 bytes/sector.",
                      result.exit_code);
        return prepare_fail(message, message_size, text);
    }
    fs::path chosen = out_dir / kPreparedCue;
    if (!is_regular(chosen)) chosen = out_dir / kPreparedBin;
    if (!is_regular(chosen))
        return prepare_fail(message, message_size, "prepare_disc finished but no .cue/.bin was written.");
    copy_text(out_path, out_size, normalize_disc_path_for_launch(chosen).string());
    return 1;
}

}  // extern "C"
