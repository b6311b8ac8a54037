#include "disc_fixtures.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "cd_sector_writer.h"

extern char **environ;

int disc_run_tool(const std::vector<std::string> &argv) {
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::filesystem::path disc_write(const std::filesystem::path &dir, const std::string &name, const std::string &bytes) {
    std::filesystem::path p = dir / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), (std::streamsize)bytes.size());
    return p;
}

std::string disc_system_cnf() { return "BOOT = cdrom:\\ZKRN_418.05;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n"; }

std::string disc_exe_bytes() {
    std::string exe(2048 + 4096, '\0');
    const char magic[] = "PS-X EXE";
    exe.replace(0, 8, magic, 8);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++) exe[at + i] = (char)(v >> (8 * i));
    };
    put32(0x10, 0x80010000);  // entry
    put32(0x18, 0x80010000);  // load address
    put32(0x1C, 4096);        // text size
    put32(0x30, 0x801FFFF0);  // stack
    for (size_t i = 2048; i < exe.size(); i++) exe[i] = (char)(i * 13 + 7);
    return exe;
}

std::string disc_big_bytes() {
    std::string big(5 * 2048 + 777, '\0');
    for (size_t i = 0; i < big.size(); i++) big[i] = (char)((i % 251) ^ (i >> 11));
    return big;
}

std::filesystem::path disc_make_iso(const std::filesystem::path &dir) {
    return disc_make_iso_files(dir, "game.iso",
                               {{"SYSTEM.CNF", disc_system_cnf()},
                                {"ZKRN_418.05", disc_exe_bytes()},
                                {"DIR/FILE.BIN", std::string(3000, 'F')},
                                {"BIG.DAT", disc_big_bytes()}});
}

std::filesystem::path disc_make_iso_files(const std::filesystem::path &dir, const std::string &iso_name,
                                          const std::vector<std::pair<std::string, std::string>> &files) {
    std::filesystem::path root = dir / (iso_name + "_root");
    for (const auto &f : files) disc_write(root, f.first, f.second);
    std::filesystem::path iso = dir / iso_name;
    int rc = disc_run_tool({"genisoimage", "-quiet", "-iso-level", "1", "-V", "MY GAME", "-o", iso.string(), root.string()});
    if (rc != 0) rc = disc_run_tool({"xorriso", "-as", "mkisofs", "-quiet", "-V", "MY GAME", "-o", iso.string(), root.string()});
    return rc == 0 ? iso : std::filesystem::path();
}

namespace {

void put_both_endian32(std::string &bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) {
        bytes[at + i] = (char)(v >> (8 * i));
        bytes[at + 7 - i] = (char)(v >> (8 * i));
    }
}

}  // namespace

std::string disc_bare_volume(uint32_t sectors) {
    std::string cooked((size_t)sectors * 2048, '\0');
    if (sectors <= 16) return cooked;
    const size_t pvd = (size_t)16 * 2048;
    cooked[pvd] = 1;
    cooked.replace(pvd + 1, 5, "CD001");
    cooked[pvd + 6] = 1;
    put_both_endian32(cooked, pvd + 80, sectors);
    cooked[pvd + 129] = 8;  // logical block size 2048: 00 08 08 00
    cooked[pvd + 130] = 8;
    return cooked;
}

void disc_set_volume_size(std::string &cooked, uint32_t sectors) { put_both_endian32(cooked, 16 * 2048 + 80, sectors); }

std::string disc_cooked_to_form1(const std::string &cooked) {
    const size_t n = cooked.size() / 2048;
    std::string raw(n * 2352, '\0');
    for (size_t i = 0; i < n; i++)
        cd_test_write_mode2_form1((uint8_t *)raw.data() + i * 2352, (uint32_t)i, (const uint8_t *)cooked.data() + i * 2048);
    return raw;
}

std::string disc_audio_track(uint32_t frames, uint32_t seed) {
    std::string pcm((size_t)frames * 2352, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < pcm.size(); i += 2) {
        // A slow ramp with small noise: compressible, never constant.
        x = x * 1103515245u + 12345u;
        const int16_t s = (int16_t)((int)((i / 4) % 2000) * 16 - 16000 + (int)((x >> 16) & 7));
        pcm[i] = (char)(s & 0xFF);
        pcm[i + 1] = (char)((uint16_t)s >> 8);
    }
    return pcm;
}

std::filesystem::path disc_make_chd(const std::filesystem::path &cue, const std::string &codec) {
    std::filesystem::path chd = cue;
    chd.replace_extension("." + codec + ".chd");
    int rc = disc_run_tool({"chdman", "createcd", "-f", "-c", codec, "-i", cue.string(), "-o", chd.string()});
    if (rc != 0) {
        std::error_code ec;
        std::filesystem::remove(chd, ec);
        return {};
    }
    return chd;
}

const DiscSet &disc_set() {
    static DiscSet *set = [] {
        auto *s = new DiscSet;
        char tmpl[] = "/tmp/psxz-disc-XXXXXX";
        if (!mkdtemp(tmpl)) return s;
        s->dir = tmpl;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(disc_set().dir, ec);
        });
        s->iso = disc_make_iso(s->dir);
        if (s->iso.empty()) return s;
        std::ifstream in(s->iso, std::ios::binary);
        s->iso_bytes.assign(std::istreambuf_iterator<char>(in), {});
        s->iso_bytes.resize((size_t)kDataSectors * 2048, '\0');
        disc_write(s->dir, "game.iso", s->iso_bytes);
        s->data_bytes = disc_cooked_to_form1(s->iso_bytes);
        s->data_bin = disc_write(s->dir, "data.bin", s->data_bytes);
        s->a2_bytes = disc_audio_track(kA2Frames, 2);
        s->a3_bytes = disc_audio_track(kA3Frames, 3);
        disc_write(s->dir, "a2.bin", s->a2_bytes);
        disc_write(s->dir, "a3.bin", s->a3_bytes);
        disc_write(s->dir, "audio.bin", s->a2_bytes + s->a3_bytes);
        s->multi_cue = disc_write(s->dir, "multi.cue",
                                  "FILE \"data.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                                  "    POSTGAP 00:00:10\n"
                                  "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:00:20\n"
                                  "    INDEX 01 00:00:00\n  TRACK 03 AUDIO\n    INDEX 00 00:01:00\n"
                                  "    INDEX 01 00:01:30\n");
        s->split_cue = disc_write(s->dir, "split.cue",
                                  "FILE \"data.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                                  "    POSTGAP 00:00:10\n"
                                  "FILE \"a2.bin\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:00:20\n"
                                  "    INDEX 01 00:00:00\n"
                                  "FILE \"a3.bin\" BINARY\n  TRACK 03 AUDIO\n    INDEX 00 00:00:00\n"
                                  "    INDEX 01 00:00:30\n");
        return s;
    }();
    return *set;
}
