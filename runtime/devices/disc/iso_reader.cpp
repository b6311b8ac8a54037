/*
 * Opens a disc image, either a CHD or flat files with an optional cue sheet, and serves its
 * sectors by disc LBA. Open picks the backend, which fills the track list; for flat files it also
 * builds spans that map LBA ranges to a file or to zero-filled gaps. The volume descriptor is then
 * read through that finished mapping. Sector reads go to the CHD state when there is one and
 * otherwise through SpanForLBA to a file stream. Close resets everything, and Open calls it first
 * and again after a failure. Flat-file reads move the position of a shared stream, so concurrent
 * reads of one object need outside locking.
 */
#include "iso_reader.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "cd_subq.h"
#include "chd_image.h"
#include "cue_sheet.h"

namespace PS1 {
namespace {

constexpr uint32_t kRawSectorBytes = 2352;
constexpr uint32_t kUserBytes = 2048;
// LBAs reach the drive as signed 32-bit numbers; no layout may go past them.
constexpr uint64_t kMaxLayoutSectors = 0x7FFFFFFFu;

const uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// Reads `len` bytes at `offset`; the stream's error state is cleared before and after.
bool read_at(std::ifstream &in, uint64_t offset, void *dst, uint32_t len) {
    // A short read leaves the fail bit set, and seekg would then do nothing until it is cleared.
    in.clear();
    in.seekg((std::streamoff)offset, std::ios::beg);
    in.read((char *)dst, len);
    bool ok = in.gcount() == (std::streamsize)len;
    in.clear();
    return ok;
}

// Appends spans in rising LBA order without holes; `lba` is the next free address. A segment of -1
// marks sectors that no file backs. `overflow` stays set once raised, and the refused span is not
// added, so callers must check it before using the layout.
struct LayoutBuilder {
    std::vector<BinSpan> &spans;
    uint64_t lba = 0;
    bool overflow = false;

    void add(uint64_t count, int32_t segment, uint32_t first_sector) {
        if (count == 0) return;
        if (lba + count > kMaxLayoutSectors) {
            overflow = true;
            return;
        }
        spans.push_back(BinSpan{(uint32_t)lba, (uint32_t)count, segment, first_sector});
        lba += count;
    }
};

}  // namespace

ISOReader::ISOReader() = default;

ISOReader::~ISOReader() { Close(); }

bool ISOReader::IsOpen() const { return m_open; }

void ISOReader::Close() {
    m_chd.reset();
    m_segments.clear();
    m_spans.clear();
    m_tracks.clear();
    m_sector_count = 0;
    m_volume_id.clear();
    m_bin_path.clear();
    m_root_lba = 0;
    m_root_size = 0;
    m_read_error.clear();
    m_open = false;
}

// Returns true for any image whose backend opens, even without an ISO volume, as on an audio-only
// disc. The root fields are then 0, which makes directory listings come back empty.
bool ISOReader::Open(const std::string &path) {
    Close();
    std::error_code ec;
    std::filesystem::file_type type = std::filesystem::status(path, ec).type();
    if (type == std::filesystem::file_type::none || type == std::filesystem::file_type::not_found) return false;
    bool ok = PSXZorvekV4::path_has_extension_ci(path, ".chd") ? OpenCHD(path) : OpenFiles(path);
    if (!ok) {
        Close();
        return false;
    }
    // Must come before ParseVolumeDescriptor, which reads through ReadSector and would be refused
    // while m_open is false.
    m_open = true;
    if (!ParseVolumeDescriptor()) {
        m_volume_id.clear();
        m_root_lba = 0;
        m_root_size = 0;
    }
    return true;
}

// The state is built locally and stored only on success, so m_chd is non-null only for an opened
// CHD.
bool ISOReader::OpenCHD(const std::string &path) {
    auto state = std::make_unique<CHDState>();
    if (!open_chd_image(path, *state, m_tracks)) return false;
    m_chd = std::move(state);
    m_bin_path = path;
    return true;
}

// Works in two passes: first it opens each file and settles its sector size and count, then it
// lays all files end to end on the disc with the gaps the sheet asks for. A failure may leave
// members half filled; Open clears them.
bool ISOReader::OpenFiles(const std::string &path) {
    std::vector<std::string> files;
    std::vector<PSXZorvekV4::CueTrack> cue_tracks;
    if (PSXZorvekV4::path_has_extension_ci(path, ".cue")) {
        PSXZorvekV4::CueSheet sheet = PSXZorvekV4::parse_cue_sheet(path);
        if (!sheet.parsed || sheet.files.empty() || sheet.has_non_binary_file()) return false;
        for (const PSXZorvekV4::CueFileRef &f : sheet.files) files.push_back(f.path.string());
        cue_tracks = std::move(sheet.tracks);
    } else {
        files.push_back(path);
    }

    std::error_code ec;
    for (size_t i = 0; i < files.size(); i++) {
        BinSegment seg;
        seg.path = files[i];
        if (std::filesystem::is_directory(files[i], ec)) return false;
        seg.stream.open(files[i], std::ios::binary);
        if (!seg.stream) return false;
        seg.stream.seekg(0, std::ios::end);
        std::streamoff size = seg.stream.tellg();
        if (size < 1) return false;

        uint32_t sector = 0;
        for (const PSXZorvekV4::CueTrack &t : cue_tracks) {
            if (t.file_index != i || t.sector_size == 0) continue;
            // One raw flag per file decides every byte offset in it, so tracks sharing a file must
            // agree on their sector size.
            if (sector != 0 && sector != t.sector_size) return false;
            sector = t.sector_size;
        }
        if (sector == 2336) return false;
        // Without a size from a sheet, the 12 sync bytes at the start identify raw sectors.
        if (sector == 0) {
            uint8_t head[12];
            seg.stream.seekg(0, std::ios::beg);
            seg.stream.read((char *)head, sizeof head);
            if (seg.stream.gcount() == (std::streamsize)sizeof head) seg.raw = memcmp(head, kSync, sizeof kSync) == 0;
            else seg.raw = size % kRawSectorBytes == 0;
            seg.stream.clear();
        } else {
            seg.raw = sector == kRawSectorBytes;
        }
        // The division drops an incomplete last sector: 5000 bytes of 2048-byte sectors count as
        // 2.
        uint64_t count = (uint64_t)size / (seg.raw ? kRawSectorBytes : kUserBytes);
        if (count > kMaxLayoutSectors) return false;
        seg.sector_count = (uint32_t)count;
        // Pushed in sheet order, so a segment's index equals the file_index its tracks carry; the
        // layout pass relies on that.
        m_segments.push_back(std::move(seg));
    }

    LayoutBuilder layout{m_spans};
    for (size_t i = 0; i < m_segments.size(); i++) {
        BinSegment &seg = m_segments[i];
        seg.first_lba = (uint32_t)layout.lba;
        const uint32_t t = seg.sector_count;
        // `u` is the first sector of this file not yet placed on the disc. Take 5000 sectors,
        // track 1 at index 0 and track 2 at index 1000 with a pregap of 150. File sectors 0-999 go
        // to LBA 0-999, zeros fill 1000-1149, track 2 starts at 1150, and the rest runs to 5149.
        uint32_t u = 0;
        for (size_t k = 0; k < cue_tracks.size(); k++) {
            const PSXZorvekV4::CueTrack &ct = cue_tracks[k];
            if (ct.file_index != i) continue;
            const uint32_t s = ct.has_index0 ? ct.index0 : ct.index1;
            // Clamped between what is already placed and the end of the file, so indexes that run
            // backwards or too far cannot map a sector twice or past the end.
            const uint32_t m = std::min(std::max(s, u), t);
            if (u < m) layout.add(m - u, (int32_t)i, u);
            const uint64_t pregap_lba = layout.lba;
            layout.add(ct.pregap, -1, 0);
            // A pregap stored in the file lies between index 0 and index 1, so the start moves
            // past it: indexes 850 and 1000 add 150 sectors.
            uint64_t start = layout.lba + (ct.index1 > m ? ct.index1 - m : 0);
            if (start > kMaxLayoutSectors) layout.overflow = true;
            m_tracks.push_back(CDTrack{ct.number, ct.audio, (uint32_t)start, (uint32_t)pregap_lba});
            // A postgap follows the track's own sectors, so those are placed now, up to the next
            // track in this file or the file's end, and the gap after them. Without a postgap they
            // are left for the next track or the tail to place.
            if (ct.postgap > 0) {
                uint32_t e = t;
                for (size_t k2 = k + 1; k2 < cue_tracks.size(); k2++) {
                    if (cue_tracks[k2].file_index != i) continue;
                    const PSXZorvekV4::CueTrack &nt = cue_tracks[k2];
                    e = std::min(std::max(nt.has_index0 ? nt.index0 : nt.index1, m), t);
                    break;
                }
                if (m < e) layout.add(e - m, (int32_t)i, m);
                layout.add(ct.postgap, -1, 0);
                u = e;
            } else {
                u = m;
            }
            if (layout.overflow) return false;
        }
        // Places the tail of the file, or all of it when no track refers to it.
        if (u < t) layout.add(t - u, (int32_t)i, u);
        if (layout.overflow) return false;
    }
    m_sector_count = (uint32_t)layout.lba;
    // A plain image, or a sheet without tracks, is treated as one data track starting at LBA 0.
    if (m_tracks.empty()) m_tracks.push_back(CDTrack{1, false, 0, 0});
    m_bin_path = m_segments.front().path;
    return true;
}

// The lower bound is tested first so that the unsigned subtraction cannot wrap. The pointer goes
// stale when the spans are rebuilt or cleared.
const BinSpan *ISOReader::SpanForLBA(uint32_t lba) const {
    for (const BinSpan &s : m_spans)
        if (lba >= s.first_lba && lba - s.first_lba < s.count) return &s;
    return nullptr;
}

// Delivers 2048 bytes of user data whatever the storage format, so `buffer` must hold that much.
// Gap sectors read as zeros and count as success.
bool ISOReader::ReadSector(uint32_t lba, void *buffer) {
    if (!m_open || !buffer) return false;
    uint8_t raw[kRawSectorBytes];
    if (m_chd) {
        CHDTrackMode mode = CHD_MODE2_RAW;
        if (!read_chd_raw(*m_chd, lba, raw, &mode)) return false;
        memcpy(buffer, raw + chd_user_data_offset(mode), kUserBytes);
        return true;
    }
    const BinSpan *span = SpanForLBA(lba);
    if (!span) return false;
    if (span->segment < 0) {
        memset(buffer, 0, kUserBytes);
        return true;
    }
    BinSegment &seg = m_segments[(size_t)span->segment];
    const uint64_t sector = (uint64_t)(lba - span->first_lba) + span->first_sector;
    const uint64_t at = sector * (seg.raw ? kRawSectorBytes : kUserBytes);
    // Raw sectors pass through the local buffer because only part of them is wanted; 2048-byte
    // sectors are read straight into the caller's memory.
    if (!read_at(seg.stream, at, seg.raw ? (void *)raw : buffer, seg.raw ? kRawSectorBytes : kUserBytes)) {
        m_read_error = "reading " + seg.path + " at byte " + std::to_string(at) + " failed";
        return false;
    }
    if (!seg.raw) return true;
    // A data sector carries its mode after the sync: Mode 1 user data starts at 16, else 24.
    const bool mode1 = raw[15] == 1 && memcmp(raw, kSync, sizeof kSync) == 0;
    memcpy(buffer, raw + (mode1 ? 16 : 24), kUserBytes);
    return true;
}

// Needs room for 2352 bytes. A file of 2048-byte sectors is refused, since it does not hold the
// sync, header and error-correction bytes.
bool ISOReader::ReadRawSector(uint32_t lba, void *buffer) {
    if (!m_open || !buffer) return false;
    if (m_chd) return chd_read_raw_sector(*m_chd, lba, (uint8_t *)buffer);
    const BinSpan *span = SpanForLBA(lba);
    if (!span) return false;
    if (span->segment < 0) {
        memset(buffer, 0, kRawSectorBytes);
        return true;
    }
    BinSegment &seg = m_segments[(size_t)span->segment];
    if (!seg.raw) return false;
    const uint64_t at = ((uint64_t)(lba - span->first_lba) + span->first_sector) * kRawSectorBytes;
    if (read_at(seg.stream, at, buffer, kRawSectorBytes)) return true;
    m_read_error = "reading " + seg.path + " at byte " + std::to_string(at) + " failed";
    return false;
}

std::string ISOReader::ReadError() const { return m_chd ? m_chd->read_error : m_read_error; }

// Builds the Q data from the track table for both backends, so `*generated` is set on each
// success. The search relies on m_tracks rising by start LBA.
bool ISOReader::ReadSubChannelQ(uint32_t lba, uint8_t *q, bool *generated) {
    if (!q || !generated || !m_open) return false;
    int track = 1;
    for (const CDTrack &t : m_tracks) {
        if (lba < t.start_lba) break;
        track = t.number;
    }
    const CDTrack *entry = FindTrack(track);
    uint32_t relative = lba;
    // Counts from the track's start: with track 2 at 1150, LBA 1200 gives 50. An LBA before the
    // first start gives 0, and LBAs in a pregap still count as the previous track.
    if (entry) relative = lba >= entry->start_lba ? lba - entry->start_lba : 0;
    cd_subq_build(q, entry && entry->audio, track, relative, lba);
    *generated = true;
    return true;
}

const CDTrack *ISOReader::FindTrack(int n) const {
    for (const CDTrack &t : m_tracks)
        if (t.number == n) return &t;
    return nullptr;
}

uint32_t ISOReader::GetSectorCount() const {
    if (!m_open) return 0;
    return m_chd ? m_chd->total_sectors : m_sector_count;
}

int ISOReader::TrackCount() const { return (int)m_tracks.size(); }

// An unknown track gives 0, which is also a real start address; FindTrack tells the two apart.
uint32_t ISOReader::TrackStartLBA(int n) const {
    const CDTrack *t = FindTrack(n);
    return t ? t->start_lba : 0;
}

uint32_t ISOReader::TrackPregapLBA(int n) const {
    const CDTrack *t = FindTrack(n);
    return t ? t->pregap_lba : 0;
}

bool ISOReader::TrackIsAudio(int n) const {
    const CDTrack *t = FindTrack(n);
    return t && t->audio;
}

std::string ISOReader::GetVolumeID() const { return m_volume_id; }

std::string ISOReader::GetBinPath() const { return m_bin_path; }

// Matches the path string exactly and returns null for a CHD, which has no segments. The reader
// keeps ownership, so the pointer dies with Close. Moving the stream's position does not disturb
// sector reads, as read_at seeks absolutely.
std::ifstream *ISOReader::FileStream(const std::string &path) {
    for (BinSegment &seg : m_segments)
        if (seg.path == path) return &seg.stream;
    return nullptr;
}

// Packs the size into the upper 32 bits and the LBA into the lower.
uint64_t ISOReader::GetRootDirectory() const { return (uint64_t)m_root_size << 32 | m_root_lba; }

// Reads the little-endian half of a both-endian field. The casts keep the top byte's shift by 24
// out of signed arithmetic.
uint32_t ISOReader::Read733(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

}  // namespace PS1
