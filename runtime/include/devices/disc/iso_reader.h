// Room devices/disc (runtime/devices/disc): disc images and what a disc is. Cue sheets, single-
// file images, CHD and ISO 9660 behind one reader, the drive's flat sector interface with the
// mods' view of the disc, sub-channel Q, and before a disc is mounted its path, identity and
// content checks. It uses only the platform (SHA-256, files) and common helpers: no device and no
// machine state.
//
// PS1::ISOReader: a disc image read by sector on one linear LBA axis (LBA 0 = 00:02:00).
//
// Opens a cue sheet with its BINARY track files, a CHD image, or one image file of raw
// (2352-byte) or cooked (2048-byte) sectors. Answers user data, raw sectors, the track table,
// generated sub-channel Q records and a small read-only ISO 9660 view. Reports failure only by
// its results; never throws, never logs. Not locked: one thread per reader.
#pragma once
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace PS1 {

struct CHDState;  // chd_image.h

struct CDTrack {
    int32_t number;
    bool audio;
    uint32_t start_lba;   // INDEX 01
    uint32_t pregap_lba;  // first sector of the track's pregap; start_lba when none
};

// A run of LBAs backed by one file, or a gap (segment -1) that reads as zeros.
struct BinSpan {
    uint32_t first_lba;
    uint32_t count;
    int32_t segment;
    uint32_t first_sector;  // sector inside the segment's file
};

struct BinSegment {
    std::string path;
    std::ifstream stream;
    uint32_t first_lba;
    uint32_t sector_count;
    bool raw;  // 2352-byte sectors; else 2048
};

struct ISOFileEntry {
    std::string name;  // identifier up to its ';'; "." and ".." for the special records
    uint32_t lba;
    uint32_t size;
    bool directory;
};

class ISOReader {
public:
    ISOReader();
    ~ISOReader();
    ISOReader(const ISOReader &) = delete;
    ISOReader &operator=(const ISOReader &) = delete;

    bool Open(const std::string &path);  // closes first; false leaves the reader closed
    void Close();
    bool IsOpen() const;

    bool ReadSector(uint32_t lba, void *buffer);     // 2048 bytes of user data
    bool ReadRawSector(uint32_t lba, void *buffer);  // 2352 bytes
    // Why the last read of a stored sector failed (a damaged CHD hunk, a short track file); empty
    // when none has. A sector outside the disc, or a raw read of a cooked image, sets nothing.
    std::string ReadError() const;
    // 12 bytes: ctrl/adr, track, index, relative m s f, absolute m s f, 0, ~CRC-16 low first.
    bool ReadSubChannelQ(uint32_t lba, uint8_t *q, bool *generated);

    const BinSpan *SpanForLBA(uint32_t lba) const;
    uint32_t GetSectorCount() const;
    int TrackCount() const;
    uint32_t TrackStartLBA(int n) const;
    uint32_t TrackPregapLBA(int n) const;
    bool TrackIsAudio(int n) const;
    std::string GetVolumeID() const;
    std::string GetBinPath() const;
    // The open stream of the track file `path` (as the reader names its files), or null: a caller
    // reading that file's own bytes shares it instead of opening the file again.
    std::ifstream *FileStream(const std::string &path);
    uint64_t GetRootDirectory() const;  // extent LBA low 32 bits, size in bytes high 32 bits
    static uint32_t Read733(const uint8_t *p);

    // ISO 9660 view (iso9660.cpp). Names compare case-insensitively.
    bool ParseVolumeDescriptor();
    // `avail` bounds the record: false unless 33 + identifier length <= record length <= avail.
    bool ParseDirectoryRecord(const uint8_t *record, size_t avail, ISOFileEntry &entry);
    std::vector<ISOFileEntry> ListFilesByLBA(uint32_t lba, uint32_t size);
    std::vector<ISOFileEntry> ListFiles(const std::string &dir);
    bool FindFile(const std::string &path, ISOFileEntry &entry);
    uint64_t ReadFile(const std::string &path, void *buffer, uint64_t max);
    uint64_t GetFileSize(const std::string &path);
    static bool FirstFileIsRaw(const std::string &image_path, bool *raw);

    // Largest directory ListFilesByLBA reads; larger recorded sizes are cut to it.
    static constexpr uint32_t kMaxDirectoryBytes = 1u << 20;

private:
    bool OpenFiles(const std::string &path);
    bool OpenCHD(const std::string &path);
    const CDTrack *FindTrack(int n) const;

    bool m_open = false;
    std::string m_volume_id;
    std::string m_bin_path;
    uint32_t m_root_lba = 0;
    uint32_t m_root_size = 0;
    std::vector<CDTrack> m_tracks;
    std::vector<BinSegment> m_segments;
    std::vector<BinSpan> m_spans;
    uint32_t m_sector_count = 0;
    std::unique_ptr<CHDState> m_chd;
    std::string m_read_error;
};

}  // namespace PS1
