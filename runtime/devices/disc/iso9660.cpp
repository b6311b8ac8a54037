// The read-only ISO 9660 view of PS1::ISOReader: volume descriptor, directory listings of the
// root and one level below it, lookup by name and reading by extent.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>

#include "cue_sheet.h"
#include "iso_reader.h"

namespace PS1 {
namespace {

constexpr uint32_t kSectorBytes = 2048;
// Length of the fixed part of a directory record; the name starts right after it.
constexpr uint32_t kRecordHeaderBytes = 33;

// The casts to unsigned char are required: toupper is undefined for negative char values other
// than EOF.
bool same_name_ci(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (toupper((unsigned char)a[i]) != toupper((unsigned char)b[i])) return false;
    return true;
}

}  // namespace

// Open sets m_open before calling this, since ReadSector refuses to work on a closed reader. The
// volume fields are written only after the type byte and the "CD001" signature match.
bool ISOReader::ParseVolumeDescriptor() {
    uint8_t pvd[kSectorBytes];
    if (!ReadSector(16, pvd)) return false;
    if (pvd[0] != 1 || memcmp(pvd + 1, "CD001", 5) != 0) return false;
    m_volume_id.clear();
    // Every space and NUL in the 32-byte field is dropped, not just the padding: "MY GAME" becomes
    // "MYGAME".
    for (int i = 40; i < 72; i++)
        if (pvd[i] != 0x00 && pvd[i] != 0x20) m_volume_id.push_back((char)pvd[i]);
    // The root directory's own record is embedded at byte 156; offsets 2 and 10 are the same
    // extent and size fields that ParseDirectoryRecord reads.
    m_root_lba = Read733(pvd + 156 + 2);
    m_root_size = Read733(pvd + 156 + 10);
    return true;
}

// Checks that the fixed part is readable before touching it, then that the record fits in `avail`
// and the name fits in the record. A 12-character name therefore needs a length of at least 33 +
// 12 = 45.
bool ISOReader::ParseDirectoryRecord(const uint8_t *record, size_t avail, ISOFileEntry &entry) {
    if (!record || avail < kRecordHeaderBytes) return false;
    const uint32_t length = record[0];
    const uint32_t id_len = record[32];
    if (length < kRecordHeaderBytes || length > avail || id_len == 0 || kRecordHeaderBytes + id_len > length)
        return false;
    entry.lba = Read733(record + 2);
    entry.size = Read733(record + 10);
    entry.directory = (record[25] & 0x02) != 0;
    const uint8_t *id = record + kRecordHeaderBytes;
    // The one-byte names 0 and 1 stand for the directory itself and its parent. Naming them "."
    // and ".." lets ListFilesByLBA filter them out.
    if (id_len == 1 && id[0] == 0x00) entry.name = ".";
    else if (id_len == 1 && id[0] == 0x01) entry.name = "..";
    else {
        entry.name.clear();
        // Stops at the version suffix, so "SYSTEM.CNF;1" is stored as "SYSTEM.CNF".
        for (uint32_t i = 0; i < id_len && id[i] != ';'; i++) entry.name.push_back((char)id[i]);
    }
    return true;
}

// A failed sector read discards the whole listing rather than returning part of it.
std::vector<ISOFileEntry> ISOReader::ListFilesByLBA(uint32_t lba, uint32_t size) {
    std::vector<ISOFileEntry> list;
    if (!m_open || lba == 0 || size == 0) return list;
    size = std::min(size, kMaxDirectoryBytes);
    // Rounds up to whole sectors: a size of 2049 reads 2 sectors into a 4096-byte buffer.
    const uint32_t sectors = (size + kSectorBytes - 1) / kSectorBytes;
    std::vector<uint8_t> buf((size_t)sectors * kSectorBytes, 0);
    for (uint32_t i = 0; i < sectors; i++)
        if ((uint64_t)lba + i > 0xFFFFFFFFu || !ReadSector(lba + i, buf.data() + (size_t)i * kSectorBytes)) return {};

    size_t o = 0;
    while (o < size) {
        uint32_t n = buf[o];
        // Records do not cross a sector boundary, so a zero length means padding up to the next
        // sector: from o = 2000 the scan resumes at 2048. A zero at the very start of a sector
        // ends the listing.
        if (n == 0) {
            if (o % kSectorBytes == 0) break;
            o = (o / kSectorBytes + 1) * kSectorBytes;
            if (o >= size) break;
            n = buf[o];
            if (n == 0) break;
        }
        ISOFileEntry entry;
        bool parsed = ParseDirectoryRecord(buf.data() + o, buf.size() - o, entry);
        // Advances even when the record was refused, so one malformed entry does not hide those
        // after it. Zero lengths were handled above, so the loop moves forward each time.
        o += n;
        if (o > buf.size()) break;
        if (parsed && entry.name != "." && entry.name != "..") list.push_back(std::move(entry));
    }
    return list;
}

// An empty `dir` means the root. Other names are looked up among the root's entries only, and a
// directory recorded with size 0 is read as one sector.
std::vector<ISOFileEntry> ISOReader::ListFiles(const std::string &dir) {
    if (!m_open) return {};
    std::vector<ISOFileEntry> root = ListFilesByLBA(m_root_lba, m_root_size);
    if (dir.empty()) return root;
    for (const ISOFileEntry &e : root)
        if (e.directory && same_name_ci(e.name, dir)) return ListFilesByLBA(e.lba, e.size ? e.size : kSectorBytes);
    return {};
}

// Splits at the first slash, or at the first backslash if there is no slash. A leading separator
// gives an empty directory part and so searches the root. Directories can match as well as files,
// and `entry` is left alone when nothing matches.
bool ISOReader::FindFile(const std::string &path, ISOFileEntry &entry) {
    if (!m_open) return false;
    size_t sep = path.find('/');
    if (sep == std::string::npos) sep = path.find('\\');
    std::vector<ISOFileEntry> list;
    std::string name = path;
    if (sep == std::string::npos) {
        list = ListFiles("");
    } else {
        list = ListFiles(path.substr(0, sep));
        name = path.substr(sep + 1);
    }
    for (const ISOFileEntry &e : list)
        if (same_name_ci(e.name, name)) {
            entry = e;
            return true;
        }
    return false;
}

// Returns the bytes copied, which is less than asked for when a sector read fails midway.
uint64_t ISOReader::ReadFile(const std::string &path, void *buffer, uint64_t max) {
    ISOFileEntry entry;
    if (!buffer || !FindFile(path, entry)) return 0;
    const uint64_t count = std::min<uint64_t>(max, entry.size);
    uint8_t sector[kSectorBytes];
    uint64_t copied = 0;
    for (uint64_t i = 0; copied < count; i++) {
        if ((uint64_t)entry.lba + i > 0xFFFFFFFFu || !ReadSector((uint32_t)(entry.lba + i), sector)) break;
        // Going through a local sector keeps the last piece inside the caller's buffer: 3000 bytes
        // are copied as 2048 and then 952.
        const uint64_t n = std::min<uint64_t>(kSectorBytes, count - copied);
        memcpy((uint8_t *)buffer + copied, sector, (size_t)n);
        copied += n;
    }
    return copied;
}

// Returns 0 for a missing file as well as for an empty one.
uint64_t ISOReader::GetFileSize(const std::string &path) {
    ISOFileEntry entry;
    return FindFile(path, entry) ? entry.size : 0;
}

// Applies the same sector-size rules to the first file as OpenFiles does. `*raw` is written only
// when the result is true.
bool ISOReader::FirstFileIsRaw(const std::string &image_path, bool *raw) {
    if (!raw) return false;
    std::string file = image_path;
    int64_t sector = 0;
    if (PSXZorvekV4::path_has_extension_ci(image_path, ".cue")) {
        PSXZorvekV4::CueSheet sheet = PSXZorvekV4::parse_cue_sheet(image_path);
        if (!sheet.parsed || sheet.files.empty()) return false;
        file = sheet.files.front().path.string();
        for (const PSXZorvekV4::CueTrack &t : sheet.tracks) {
            if (t.file_index != 0 || t.sector_size == 0) continue;
            // Here 0 means no size seen yet and -1 means that tracks disagree. Once set, -1 stays,
            // because no track size can equal it.
            if (sector == 0) sector = t.sector_size;
            else if (sector != (int64_t)t.sector_size) sector = -1;
        }
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size <= 0) return false;
    if (sector == 2336 || sector == -1) return false;
    if (sector == 0) {
        static const uint8_t sync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
        uint8_t head[12];
        in.seekg(0, std::ios::beg);
        in.read((char *)head, sizeof head);
        if (in.gcount() == (std::streamsize)sizeof head) *raw = memcmp(head, sync, sizeof sync) == 0;
        else *raw = size % 2352 == 0;
    } else {
        *raw = sector == 2352;
    }
    return true;
}

}  // namespace PS1
