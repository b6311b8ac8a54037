// The files of the effective disc by their ISO 9660 path: lookup, reading, location, and
// replacement by new content appended after the disc with the file's record redirected to it.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "iso_reader.h"
#include "mod_disc_state.h"
#include "mod_runtime_disc.h"
#include "mod_runtime_internal.h"

namespace PSXZorvekV4 {
namespace {

// Resolves paths by walking directory records from the volume descriptor in sector 16, taking each
// sector through read_effective_user_sector so that patches and earlier replacements are seen.
// Reading and locating share find_mounted_file, while replacement opens the source disc with its
// own reader and also asks where the file's record lies. A replacement stores new sector bodies
// past the end of the disc and a 16-byte range over the record's LBA and size, which later sector
// reads copy in. The next lookup of that path therefore yields the new location.
uint32_t le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

// ISO 9660 stores such a number twice in 8 bytes, little-endian then big-endian: 0x00012345
// becomes 45 23 01 00 00 01 23 45.
void both_endian(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; i++) {
        p[i] = (uint8_t)(v >> (8 * i));
        p[7 - i] = (uint8_t)(v >> (8 * i));
    }
}

std::string upper(std::string s) {
    for (char &c : s)
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    return s;
}

// Empty parts are dropped, so "\DATA//a.bin" gives DATA and A.BIN. A path of separators alone
// gives an empty list, which find_effective_file answers with the root directory.
std::vector<std::string> components(const std::string &path) {
    std::vector<std::string> out;
    std::string part;
    for (char c : path) {
        if (c == '/' || c == '\\') {
            if (!part.empty()) out.push_back(upper(part));
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) out.push_back(upper(part));
    return out;
}

// The last LBA a directory may reach: the image with what plug-ins appended.
uint64_t disc_end(PS1::ISOReader &reader) {
    const ModDiscState &s = mod_disc_state();
    uint64_t end = reader.GetSectorCount();
    // Replacement puts each extent right after the last one, so the back entry ends highest.
    if (!s.disc_extents.empty())
        end = std::max<uint64_t>(end, (uint64_t)s.disc_extents.back().first_lba + s.disc_extents.back().sector_count);
    return end;
}

// A regular file of 1 to 737280000 bytes on the mounted disc; reader is the one to read through.
bool find_mounted_file(const char *path, PS1::ISOReader &local, PS1::ISOReader *&reader, uint32_t &lba,
                       uint32_t &size) {
    if (!path || !*path) return false;
    const std::filesystem::path disc = mounted_disc_path();
    if (disc.empty()) return false;
    // The reader may point at local, so the caller must keep local alive for as long as it reads.
    reader = mod_disc_read_reader(disc.string(), local);
    bool directory = false;
    return reader && find_effective_file(*reader, path, lba, size, directory, nullptr) && !directory && size > 0 &&
           size <= kDiscFileMaxBytes;
}

}  // namespace

// Table-driven, one byte per step, with the bits reflected. It starts at 0 and has no final
// inversion, so all-zero input gives 0.
uint32_t mod_disc_edc(const uint8_t *data, size_t length) {
    static const std::array<uint32_t, 256> lut = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t e = i;
            for (int k = 0; k < 8; k++) e = (e >> 1) ^ (e & 1 ? 0xD8018001u : 0u);
            t[i] = e;
        }
        return t;
    }();
    uint32_t edc = 0;
    for (size_t i = 0; i < length; i++) edc = (edc >> 8) ^ lut[(edc ^ data[i]) & 0xFF];
    return edc;
}

// The outputs are overwritten at each level of the path and mean something only when true is
// returned. For the root itself record_position is left unwritten, as no directory record was
// matched.
bool find_effective_file(PS1::ISOReader &reader, const std::string &path, uint32_t &lba, uint32_t &size,
                         bool &is_directory, uint64_t *record_position) {
    uint8_t sector[2048];
    if (!read_effective_user_sector(reader, 16, sector) || sector[0] != 1 || std::memcmp(sector + 1, "CD001", 5) != 0)
        return false;
    // The root's own directory record is embedded at byte 156 of the descriptor; the little-endian
    // halves of its LBA and size are at 2 and 10.
    lba = le32(sector + 156 + 2);
    size = le32(sector + 156 + 10);
    is_directory = true;
    const uint64_t end = disc_end(reader);
    for (const std::string &want : components(path)) {
        // A plain file in mid-path ends the search. The size limit also keeps the rounding up
        // below from wrapping in 32 bits.
        if (!is_directory || size > kDiscFileMaxBytes) return false;
        const uint32_t sectors = (uint32_t)(size + 2047u) / 2048u;
        if (sectors == 0 || (uint64_t)lba + sectors > end) return false;
        bool found = false;
        for (uint32_t i = 0; i < sectors && !found; i++) {
            if (!read_effective_user_sector(reader, lba + i, sector)) return false;
            // Records do not cross sectors: a zero length byte ends this sector's records, and the
            // scan goes on in the next sector.
            for (uint32_t at = 0; at < 2048 && sector[at] != 0;) {
                const uint8_t *r = sector + at;
                const uint32_t length = r[0];
                // 33 fixed bytes and at least one name byte. The order of the tests matters: r[32]
                // is read only once the record is known to fit in the sector, and a length of at
                // least 34 keeps the loop advancing.
                if (length < 34 || at + length > 2048 || length < 33u + r[32]) return false;
                std::string name(reinterpret_cast<const char *>(r + 33), r[32]);
                // The one-byte names 0 and 1 are the directory itself and its parent; emptied,
                // they match no component.
                if (name.size() == 1 && (name[0] == 0 || name[0] == 1)) name.clear();
                // The version is cut off, so "A.BIN;1" on the disc matches a wanted "A.BIN".
                name = upper(name.substr(0, name.find(';')));
                if (!name.empty() && name == want) {
                    // Taken before lba is overwritten by the record's own. A record at byte 96 of
                    // LBA 22 has position 22 * 2048 + 96 = 45152.
                    if (record_position) *record_position = (uint64_t)(lba + i) * 2048 + at;
                    lba = le32(r + 2);
                    size = le32(r + 10);
                    is_directory = (r[25] & 0x02) != 0;
                    found = true;
                    break;
                }
                at += length;
            }
        }
        if (!found) return false;
    }
    return true;
}

}  // namespace PSXZorvekV4

using namespace PSXZorvekV4;

// Kept for the plug-in services table, which hands the disc services to plug-in modules.
int psx_mod_read_disc_file(const char *path, uint8_t *buffer, uint32_t capacity, uint32_t *size) {
    if (!size) return 0;
    *size = 0;
    if (!path || !*path || (!buffer && capacity != 0)) return 0;
    try {
        PS1::ISOReader local;
        PS1::ISOReader *reader = nullptr;
        uint32_t lba = 0, length = 0;
        if (!find_mounted_file(path, local, reader, lba, length)) return 0;
        // A null buffer with capacity 0 asks for the size alone.
        if (!buffer) {
            *size = length;
            return 1;
        }
        if (capacity < length) return 0;
        uint8_t sector[2048];
        for (uint32_t i = 0, done = 0; done < length; i++) {
            if (!read_effective_user_sector(*reader, lba + i, sector)) return 0;
            // The last sector is cut to what remains: 5000 bytes are copied as 2048, 2048 and 904.
            // Should a later sector fail, the buffer keeps the earlier part but the reported size
            // stays 0.
            const uint32_t n = std::min<uint32_t>(2048, length - done);
            std::memcpy(buffer + done, sector, n);
            done += n;
        }
        *size = length;
        return 1;
    } catch (...) {
        return 0;
    }
}

// Kept for the plug-in services table, which hands the disc services to plug-in modules.
int psx_mod_disc_file_extent(const char *path, uint32_t *lba, uint32_t *size) {
    if (lba) *lba = 0;
    if (size) *size = 0;
    if (!lba || !size) return 0;
    try {
        PS1::ISOReader local;
        PS1::ISOReader *reader = nullptr;
        uint32_t first = 0, length = 0;
        if (!find_mounted_file(path, local, reader, first, length)) return 0;
        *lba = first;
        *size = length;
        return 1;
    } catch (...) {
        return 0;
    }
}

// Kept for the plug-in services table, which hands the disc services to plug-in modules.
int psx_mod_replace_disc_file(const char *path, const void *data, uint32_t size, uint32_t *lba) {
    if (lba) *lba = 0;
    ModDiscState &s = mod_disc_state();
    if (!s.activating || !mod_runtime_call_context().plugin || !path || !*path || size == 0 || size > kDiscFileMaxBytes ||
        !data || !lba)
        return 0;
    try {
        const std::filesystem::path disc = mod_disc_source_path();
        PS1::ISOReader reader;
        if (disc.empty() || !reader.Open(disc.string())) return 0;
        uint32_t old_lba = 0, old_size = 0;
        bool directory = false;
        uint64_t record = 0;
        if (!find_effective_file(reader, path, old_lba, old_size, directory, &record) || directory) return 0;
        // The first replacement starts at the image's end; later ones follow the last extent and
        // keep the same base.
        const uint32_t base = s.disc_extents.empty() ? reader.GetSectorCount() : s.extent_base_lba;
        const uint32_t next = s.disc_extents.empty()
                                  ? base
                                  : s.disc_extents.back().first_lba + s.disc_extents.back().sector_count;
        const uint32_t k = (uint32_t)((uint64_t)size + 2047) / 2048;
        if (base == 0 || (uint64_t)next + k + 150 > kDiscLbaLimit) return 0;
        // The LBA and size fields adjoin, 8 bytes each from byte 2 of the record, so one 16-byte
        // range redirects the file.
        const uint64_t field = record + 2;
        size_t earlier = SIZE_MAX;  // an earlier replacement of the same record
        for (size_t i = 0; i < s.replaced_file_ranges.size(); i++) {
            const ModDiscState::ReplacedRange &r = s.replaced_file_ranges[i];
            // Ranges that do not touch these 16 bytes are passed over. An exact match is the same
            // record replaced before; a partial overlap is refused.
            if (r.user_offset >= field + 16 || r.user_offset + r.bytes.size() <= field) continue;
            if (r.user_offset != field || r.bytes.size() != 16) return 0;
            earlier = i;
        }
        // Zero-filled, so a short last sector is padded with zeros, which its EDC then covers.
        std::vector<uint8_t> bodies((size_t)k * kDiscBodyBytes, 0);
        const uint8_t *src = static_cast<const uint8_t *>(data);
        static const uint8_t subheader[8] = {0, 0, 8, 0, 0, 0, 8, 0};
        for (uint32_t i = 0; i < k; i++) {
            uint8_t *body = bodies.data() + (size_t)i * kDiscBodyBytes;
            std::memcpy(body, subheader, 8);
            const uint32_t n = std::min<uint32_t>(2048, size - i * 2048);
            std::memcpy(body + 8, src + (size_t)i * 2048, n);
            // The EDC covers the 8 subheader bytes and the 2048 data bytes, and is stored
            // little-endian right behind them.
            const uint32_t edc = mod_disc_edc(body, 2056);
            for (int b = 0; b < 4; b++) body[2056 + b] = (uint8_t)(edc >> (8 * b));
        }
        std::vector<uint8_t> fields(16);
        both_endian(fields.data(), next);
        both_endian(fields.data() + 8, size);
        // Room first, so that nothing below can fail half-way.
        s.replaced_file_data.reserve(s.replaced_file_data.size() + 1);
        s.disc_extents.reserve(s.disc_extents.size() + 1);
        s.replaced_file_ranges.reserve(s.replaced_file_ranges.size() + 1);
        // Extents keep raw pointers into these bodies. Growth of the outer vector moves the inner
        // vectors without moving their storage, so earlier pointers stay valid.
        s.replaced_file_data.push_back(std::move(bodies));
        s.disc_extents.push_back({next, k, s.replaced_file_data.back().data()});
        // Replacing a file again rewrites its range in place. The older extent keeps its sectors:
        // after 5000 bytes at LBA 200000, the second version starts at 200003.
        if (earlier != SIZE_MAX) s.replaced_file_ranges[earlier].bytes = std::move(fields);
        else s.replaced_file_ranges.push_back({field, std::move(fields)});
        s.extent_base_lba = base;
        *lba = next;
        return 1;
    } catch (...) {
        return 0;
    }
}
