// Cue sheets: the track files of a disc dump and where each track begins in them.
//
// parse_cue_sheet never throws on malformed content: bad lines are skipped, an unreadable sheet
// gives parsed = false. Positions and lengths are frames (75 per second) from the start of the
// track's file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace PSXZorvekV4 {

struct CueFileRef {
    std::string name;            // as written in the sheet
    std::filesystem::path path;  // resolved beside the sheet
    bool binary = false;         // FILE type BINARY, any case
    bool exists = false;         // path exists and is not a directory
};

struct CueTrack {
    int32_t number = 0;
    bool audio = false;
    uint64_t file_index = 0;  // the most recent FILE before the track
    uint32_t index1 = 0;
    uint32_t index0 = 0;
    bool has_index0 = false;
    uint32_t pregap = 0;       // gap not stored in the file
    uint32_t postgap = 0;
    uint32_t sector_size = 0;  // 2352 for audio; 2048, 2336 or 2352 from MODEx/size; else 0
};

struct CueSheet {
    bool parsed = false;  // the sheet could be opened
    std::vector<CueFileRef> files;
    std::vector<CueTrack> tracks;  // tracks that reached INDEX 01, in sheet order

    bool usable() const;
    bool has_non_binary_file() const;
    size_t data_file_index() const;
};

CueSheet parse_cue_sheet(const std::filesystem::path &cue);

// `name` under `dir` (backslashes taken as separators; absolute and network paths kept), with
// a case-insensitive match in its folder when the exact name does not exist.
std::filesystem::path resolve_cue_relative_file(const std::filesystem::path &dir, const std::string &name);

// The extension, dot included, equals `ext` ignoring ASCII case. `ext` must not be null.
bool path_has_extension_ci(const std::filesystem::path &p, const char *ext);

}  // namespace PSXZorvekV4
