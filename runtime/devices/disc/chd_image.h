// CHD disc images: the track metadata laid out on the reader's LBA axis, and one 2352-byte
// sector at a time through a one-hunk cache. libchdr opens the file and decompresses hunks.
#pragma once
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "iso_reader.h"

struct _chd_file;

namespace PS1 {

enum CHDTrackMode : int32_t {
    CHD_MODE1 = 0,           // 2048 user bytes per frame
    CHD_MODE1_RAW = 1,       // 2352, user data at 16
    CHD_MODE2 = 2,           // 2336: subheader then data
    CHD_MODE2_FORM1 = 3,     // 2048 user bytes
    CHD_MODE2_FORM2 = 4,     // 2324 user bytes
    CHD_MODE2_FORM_MIX = 5,  // 2336: subheader then data
    CHD_MODE2_RAW = 6,       // 2352, user data at 24
    CHD_AUDIO = 7,
};

struct CHDSpan {
    uint32_t first_lba;
    uint32_t count;
    uint64_t first_frame;
    CHDTrackMode mode;
    uint8_t data;  // 1 = frames; 0 = a gap of zeros
};

struct CHDState {
    _chd_file *handle = nullptr;
    std::ifstream file;  // the same file, for the checks made before a hunk is decoded
    uint64_t file_bytes = 0;
    uint32_t hunk_bytes = 0;
    uint32_t frames_per_hunk = 0;
    int32_t cached_hunk = -1;
    uint32_t total_sectors = 0;
    std::vector<uint8_t> hunk;
    std::vector<CHDSpan> spans;
    std::string read_error;   // why the last hunk that failed did not decode

    CHDState() = default;
    CHDState(const CHDState &) = delete;
    CHDState &operator=(const CHDState &) = delete;
    ~CHDState();  // closes the handle
};

// Bytes of one CHD frame: 2352 of sector data, then 96 of sub-channel data.
constexpr uint32_t kCHDFrameBytes = 2448;

// Opens `path`, parses its track metadata into `state` and `tracks`. False on any failure;
// `state` is then left without a handle.
bool open_chd_image(const std::string &path, CHDState &state, std::vector<CDTrack> &tracks);

// 2352 bytes of the sector at `lba` into `dst` (audio as little-endian samples). `mode`, when
// not null, receives the track mode of the sector's span.
bool read_chd_raw(CHDState &state, uint32_t lba, uint8_t *dst, CHDTrackMode *mode);

// The sector at `lba` as a whole raw sector, as a drive reads it. Frames of 2336-byte Mode 2
// tracks get their sync and header back; tracks stored as 2048 or 2324 user bytes hold no raw
// sector and give false. Gaps give zeros.
bool chd_read_raw_sector(CHDState &state, uint32_t lba, uint8_t *dst);

// Offset of the 2048 user bytes inside the 2352-byte frame of a track of this mode.
uint32_t chd_user_data_offset(CHDTrackMode mode);

}  // namespace PS1
