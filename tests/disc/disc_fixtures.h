// Disc images made at test time: an ISO 9660 image by genisoimage, raw Mode 2 Form 1 copies,
// audio tracks, cue sheets and CHD copies by chdman.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// Runs a program found on PATH with its output discarded; its exit status (-1 when it could
// not start).
int disc_run_tool(const std::vector<std::string> &argv);

// An ISO 9660 image (2048-byte sectors) with SYSTEM.CNF, a PS-X EXE, DIR/FILE.BIN and a
// several-sector BIG.DAT, volume identifier "MY GAME". Empty path when genisoimage failed.
std::filesystem::path disc_make_iso(const std::filesystem::path &dir);

// An ISO 9660 image dir/iso_name (2048-byte sectors, volume "MY GAME") holding files, each a
// path below the root and its bytes. Empty path when genisoimage failed.
std::filesystem::path disc_make_iso_files(const std::filesystem::path &dir, const std::string &iso_name,
                                          const std::vector<std::pair<std::string, std::string>> &files);

// The bytes of `system_cnf` etc. that disc_make_iso stores.
std::string disc_system_cnf();
std::string disc_exe_bytes();
std::string disc_big_bytes();

// `sectors` cooked sectors of zeros with, from 17 sectors on, an ISO 9660 primary volume
// descriptor at LBA 16 whose volume space size is `sectors` (2048-byte blocks, no directories).
std::string disc_bare_volume(uint32_t sectors);
// Sets the volume space size of the primary volume descriptor in a cooked image, both byte
// orders.
void disc_set_volume_size(std::string &cooked, uint32_t sectors);

// Every 2048-byte sector of `cooked` as a raw Mode 2 Form 1 sector, LBA 0 first.
std::string disc_cooked_to_form1(const std::string &cooked);

// `frames` sectors of 16-bit stereo samples, distinct per seed.
std::string disc_audio_track(uint32_t frames, uint32_t seed);

// Writes `bytes` to dir/name; returns the path.
std::filesystem::path disc_write(const std::filesystem::path &dir, const std::string &name, const std::string &bytes);

// chdman createcd of `cue` with one codec; empty path when chdman refused (codec not offered).
std::filesystem::path disc_make_chd(const std::filesystem::path &cue, const std::string &codec);

// One set of images shared by the tests of a program, made on first use:
//   data.bin   raw Mode 2 Form 1 copy of game.iso (padded to kDataSectors)
//   a2.bin, a3.bin  audio tracks of kA2Frames and kA3Frames
//   multi.cue  data.bin with POSTGAP 10, then audio.bin (a2 + a3 joined) holding track 2
//              (PREGAP 20, INDEX 01 0) and track 3 (INDEX 00 75, INDEX 01 105)
//   split.cue  the same tracks one file each: a2.bin (PREGAP 20), a3.bin (INDEX 00 0, 01 30)
struct DiscSet {
    std::filesystem::path dir, iso, data_bin, multi_cue, split_cue;
    std::string iso_bytes, data_bytes, a2_bytes, a3_bytes;
};
constexpr uint32_t kDataSectors = 400;
constexpr uint32_t kA2Frames = 320;
constexpr uint32_t kA3Frames = 300;
const DiscSet &disc_set();
