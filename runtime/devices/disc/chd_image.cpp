#include "chd_image.h"

#include <libchdr/chd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "cd_subq.h"

namespace PS1 {
namespace {

constexpr int kMaxTracks = 99;
constexpr uint32_t kRawSectorBytes = 2352;
// A CD hunk holds a handful of frames; a header asking for more than this is not a CD image.
constexpr uint32_t kMaxHunkBytes = 1u << 20;
constexpr uint64_t kMaxLayoutSectors = 0x7FFFFFFFu;
// A CD's frames come to about 1.1 GB; 4 GiB is far beyond any disc.
constexpr uint64_t kMaxLogicalBytes = 1ull << 32;
// A CD's metadata is an entry a track and a few more; a longer chain is a loop.
constexpr int kMaxMetadataEntries = 1024;
// A hunk stored as a copy names a hunk holding data; libchdr follows longer chains by recursion.
constexpr int kMaxCopySteps = 16;

struct ModeName {
    const char *name;
    CHDTrackMode mode;
};

const ModeName kModes[] = {
    {"MODE1", CHD_MODE1},
    {"MODE1_RAW", CHD_MODE1_RAW},
    {"MODE2", CHD_MODE2},
    {"MODE2_FORM1", CHD_MODE2_FORM1},
    {"MODE2_FORM2", CHD_MODE2_FORM2},
    {"MODE2_FORM_MIX", CHD_MODE2_FORM_MIX},
    {"MODE2_RAW", CHD_MODE2_RAW},
    {"AUDIO", CHD_AUDIO},
};

bool mode_from_name(const char *name, CHDTrackMode *mode) {
    for (const ModeName &m : kModes)
        if (strcmp(m.name, name) == 0) {
            *mode = m.mode;
            return true;
        }
    return false;
}

struct TrackMeta {
    int track = 0;
    char type[64] = {0};
    char subtype[64] = {0};
    int frames = 0;
    int pregap = 0;
    char pgtype[64] = {0};
    char pgsub[64] = {0};
    int postgap = 0;
};

enum MetaResult { META_OK, META_END, META_FAIL };

// Track i's metadata: the newer 'CHT2' form, else the older 'CHTR' form.
MetaResult read_track_meta(chd_file *chd, uint32_t index, TrackMeta *m) {
    char text[256];
    uint32_t len = 0;
    memset(text, 0, sizeof text);
    if (chd_get_metadata(chd, CDROM_TRACK_METADATA2_TAG, index, text, 255, &len, nullptr, nullptr) == CHDERR_NONE) {
        text[len < 255 ? len : 255] = '\0';
        int n = sscanf(text, "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d PREGAP:%d PGTYPE:%63s PGSUB:%63s POSTGAP:%d",
                       &m->track, m->type, m->subtype, &m->frames, &m->pregap, m->pgtype, m->pgsub, &m->postgap);
        return n == 8 ? META_OK : META_FAIL;
    }
    memset(text, 0, sizeof text);
    len = 0;
    chd_error err = chd_get_metadata(chd, CDROM_TRACK_METADATA_TAG, index, text, 255, &len, nullptr, nullptr);
    if (err == CHDERR_METADATA_NOT_FOUND) return META_END;
    if (err != CHDERR_NONE) return META_FAIL;
    text[len < 255 ? len : 255] = '\0';
    int n = sscanf(text, "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d", &m->track, m->type, m->subtype, &m->frames);
    return n == 4 ? META_OK : META_FAIL;
}

uint64_t be_bytes(const uint8_t *p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; i++) v = v << 8 | p[i];
    return v;
}
uint32_t be32(const uint8_t *p) { return (uint32_t)be_bytes(p, 4); }
uint64_t be64(const uint8_t *p) { return be_bytes(p, 8); }

bool plausible_hunk_bytes(uint32_t hunk_bytes) {
    return hunk_bytes != 0 && hunk_bytes % kCHDFrameBytes == 0 && hunk_bytes <= kMaxHunkBytes;
}

// libchdr walks the metadata chain until it finds the entry searched for: a chain that loops
// holds it there for good. Each entry must lie inside the file and the chain must end.
bool metadata_within_bounds(std::ifstream &in, uint64_t offset, uint64_t file_bytes) {
    for (int n = 0; offset != 0; n++) {
        uint8_t e[16];
        if (n == kMaxMetadataEntries || offset > file_bytes - sizeof e) return false;
        in.seekg((std::streamoff)offset);
        if (!in.read(reinterpret_cast<char *>(e), sizeof e)) return false;
        if (offset + sizeof e + (be32(e + 4) & 0xFFFFFF) > file_bytes) return false;
        offset = be64(e + 8);
    }
    return true;
}

// libchdr takes a version 3 or 4 map entry as it stands: a compressed length past its hunk buffer
// is read into it, a copy of itself recurses for good, a parent hunk is read from the parent it
// was not given, and a compressed hunk without a codec or an unknown type reads as success with
// the buffer as it was. Every entry (and those it is a copy of) is held to what libchdr reads.
bool v34_map_sound(std::ifstream &in, uint32_t map_at, uint32_t hunks, uint32_t hunk_bytes, uint32_t codec) {
    std::vector<uint8_t> map((size_t)hunks * 16);
    in.seekg(map_at);
    if (!in.read(reinterpret_cast<char *>(map.data()), (std::streamsize)map.size())) return false;
    for (uint32_t i = 0; i < hunks; i++) {
        uint32_t hunk = i;
        for (int step = 0;; step++) {
            const uint8_t *e = map.data() + (size_t)hunk * 16;
            const uint8_t type = e[15] & 0x0F;  // 1 compressed, 2 stored, 3 in the offset, 4 copy
            if (type == 1 && (codec == CHD_CODEC_NONE || be_bytes(e + 12, 2) + ((uint32_t)e[14] << 16) > hunk_bytes))
                return false;
            if (type >= 1 && type <= 3) break;
            if (type != 4 || step == kMaxCopySteps || be64(e) >= hunks) return false;
            hunk = (uint32_t)be64(e);
        }
    }
    return true;
}

// libchdr sizes its map and buffers by the header's fields as they stand (a hostile hunk count
// overflows its 32-bit map size), so the header is read here first and held to what a CD image
// can be: a logical size within kMaxLogicalBytes and a map inside the file. `file_bytes_out` gets
// the file's size.
bool header_within_bounds(std::ifstream &in, uint64_t *file_bytes_out) {
    uint8_t h[124] = {};
    if (!in.read(reinterpret_cast<char *>(h), 16) || memcmp(h, "MComprHD", 8) != 0) return false;
    const uint32_t length = be32(h + 8), version = be32(h + 12);
    const uint32_t want = version == 3 ? 120 : version == 4 ? 108 : version == 5 ? 124 : 0;
    if (want == 0 || length != want) return false;  // versions 1 and 2 hold only hard disks
    if (!in.read(reinterpret_cast<char *>(h + 16), want - 16)) return false;
    in.seekg(0, std::ios::end);
    const uint64_t file_bytes = *file_bytes_out = (uint64_t)in.tellg();
    if (file_bytes < want || !metadata_within_bounds(in, be64(h + (version == 5 ? 48 : 36)), file_bytes)) return false;

    if (version < 5) {
        const uint32_t hunks = be32(h + 24), hunk_bytes = be32(h + (version == 3 ? 76 : 44));
        const uint64_t map_end = (uint64_t)want + (uint64_t)hunks * 16;  // 16 bytes a hunk
        return be64(h + 28) <= kMaxLogicalBytes && plausible_hunk_bytes(hunk_bytes) && map_end <= file_bytes &&
               v34_map_sound(in, want, hunks, hunk_bytes, be32(h + 20));
    }
    const uint64_t logical = be64(h + 32), map_offset = be64(h + 40);
    const uint32_t hunk_bytes = be32(h + 56), unit_bytes = be32(h + 60);
    if (logical > kMaxLogicalBytes || !plausible_hunk_bytes(hunk_bytes) || unit_bytes == 0 ||
        hunk_bytes % unit_bytes != 0 || map_offset < want || map_offset > file_bytes)
        return false;
    const uint64_t hunks = (logical + hunk_bytes - 1) / hunk_bytes;
    if (be32(h + 16) == 0) return map_offset + hunks * 4 <= file_bytes;  // uncompressed map
    uint8_t map_header[16];
    in.seekg((std::streamoff)map_offset);
    if (!in.read(reinterpret_cast<char *>(map_header), sizeof map_header)) return false;
    return map_offset + sizeof map_header + be32(map_header) <= file_bytes;
}

// Bytes before the sector data of a hunk of the CD codecs that store its compressed length:
// a bit a frame saying which frames get their sync and parity back, then that length.
bool cd_codec_base_within(std::ifstream &file, uint32_t codec, uint64_t offset, uint32_t length, uint32_t hunk_bytes) {
    if (codec != CHD_CODEC_CD_ZLIB && codec != CHD_CODEC_CD_LZMA && codec != CHD_CODEC_CD_ZSTD) return true;
    const uint32_t ecc_bytes = (hunk_bytes / kCHDFrameBytes + 7) / 8;
    const int length_bytes = hunk_bytes < 65536 ? 2 : 3;
    uint8_t b[3];
    if (length < ecc_bytes + length_bytes) return false;
    file.clear();
    file.seekg((std::streamoff)(offset + ecc_bytes));
    if (!file.read(reinterpret_cast<char *>(b), length_bytes)) return false;
    return ecc_bytes + length_bytes + be_bytes(b, length_bytes) <= length;
}

// libchdr takes a version 5 map's entry as it stands: a stored length past the hunk buffer is
// read into it, a copy of itself recurses for good, an unknown coding or a hunk past the end of
// the file leaves the buffer as it was and reports success, and the CD codecs read sector data
// of the length the hunk names. The entry of `hunk` (and of the hunks it is a copy of) is held
// to what libchdr reads safely.
bool hunk_entry_sound(CHDState &state, uint32_t hunk) {
    const chd_header *h = chd_get_header(state.handle);
    if (!h || h->version != 5 || !h->rawmap || hunk >= h->hunkcount) return true;
    if (h->mapentrybytes == 4) {  // uncompressed: the hunk's place in hunks, 0 for none
        const uint64_t at = be32(h->rawmap + (size_t)hunk * 4);
        return at == 0 || (at + 1) * h->hunkbytes <= state.file_bytes;
    }
    if (h->mapentrybytes != 12) return true;
    for (int step = 0; step < kMaxCopySteps; step++) {
        const uint8_t *e = h->rawmap + (size_t)hunk * 12;
        const uint32_t length = (uint32_t)be_bytes(e + 1, 3);
        const uint64_t offset = be_bytes(e + 4, 6);
        switch (e[0]) {
        case 0:
        case 1:
        case 2:
        case 3:
            return length <= h->hunkbytes &&
                   cd_codec_base_within(state.file, h->compression[e[0]], offset, length, h->hunkbytes);
        case 4:  // stored as it is
        case 6:  // from a parent: libchdr refuses it without one
            return true;
        case 5:
            if (offset >= h->hunkcount) return false;
            hunk = (uint32_t)offset;
            break;
        default:
            return false;
        }
    }
    return false;
}

}  // namespace

CHDState::~CHDState() {
    if (handle) chd_close(handle);
}

uint32_t chd_user_data_offset(CHDTrackMode mode) {
    switch (mode) {
    case CHD_MODE1:
    case CHD_MODE2_FORM1:
    case CHD_MODE2_FORM2:
        return 0;
    case CHD_MODE2:
    case CHD_MODE2_FORM_MIX:
        return 8;
    case CHD_MODE1_RAW:
        return 16;
    default:
        return 24;
    }
}

bool open_chd_image(const std::string &path, CHDState &state, std::vector<CDTrack> &tracks) {
    chd_file *chd = nullptr;
    state.file.open(path, std::ios::binary);
    if (!header_within_bounds(state.file, &state.file_bytes) ||
        chd_open(path.c_str(), CHD_OPEN_READ, nullptr, &chd) != CHDERR_NONE || !chd) {
        state.file.close();
        return false;
    }
    state.handle = chd;
    auto fail = [&] {
        chd_close(chd);
        state.handle = nullptr;
        state.file.close();
        state.spans.clear();
        state.hunk.clear();
        tracks.clear();
        return false;
    };
    const chd_header *header = chd_get_header(chd);
    if (!header || !plausible_hunk_bytes(header->hunkbytes)) return fail();
    state.hunk_bytes = header->hunkbytes;
    state.frames_per_hunk = header->hunkbytes / kCHDFrameBytes;
    state.hunk.assign(state.hunk_bytes, 0);
    state.cached_hunk = -1;

    uint64_t lba = 0, frame = 0;
    for (int i = 0; i < kMaxTracks; i++) {
        TrackMeta m;
        MetaResult r = read_track_meta(chd, (uint32_t)i, &m);
        if (r == META_END) break;
        if (r == META_FAIL) return fail();
        CHDTrackMode mode;
        if (m.track != i + 1 || m.frames < 1 || !mode_from_name(m.type, &mode)) return fail();

        const uint64_t frames = (uint64_t)m.frames;
        uint64_t data_start = lba, index1 = lba;
        if (m.pregap >= 1) {
            const uint64_t pregap = (uint64_t)m.pregap;
            if (m.pgtype[0] == 'V' || m.pgtype[0] == 'v') {
                index1 = lba + (frames < pregap ? frames : pregap);
            } else {
                if (lba + pregap > kMaxLayoutSectors) return fail();
                state.spans.push_back(CHDSpan{(uint32_t)lba, (uint32_t)pregap, 0, mode, 0});
                data_start = index1 = lba + pregap;
            }
        }
        if (data_start + frames > kMaxLayoutSectors) return fail();
        state.spans.push_back(CHDSpan{(uint32_t)data_start, (uint32_t)frames, frame, mode, 1});
        tracks.push_back(CDTrack{m.track, mode == CHD_AUDIO, (uint32_t)index1, (uint32_t)lba});
        lba = data_start + frames;
        // A postgap is kept only in the metadata, as it is in a cue sheet: the disc has it.
        if (m.postgap > 0) {
            if (lba + (uint64_t)m.postgap > kMaxLayoutSectors) return fail();
            state.spans.push_back(CHDSpan{(uint32_t)lba, (uint32_t)m.postgap, 0, mode, 0});
            lba += (uint64_t)m.postgap;
        }
        frame = (frame + frames + 3) / 4 * 4;
    }
    if (tracks.empty()) return fail();
    state.total_sectors = (uint32_t)lba;
    return true;
}

static const CHDSpan *find_span(const CHDState &state, uint32_t lba) {
    for (const CHDSpan &s : state.spans)
        if (lba >= s.first_lba && lba - s.first_lba < s.count) return &s;
    return nullptr;
}

bool read_chd_raw(CHDState &state, uint32_t lba, uint8_t *dst, CHDTrackMode *mode) {
    const CHDSpan *span = find_span(state, lba);
    if (!span || !dst) return false;
    if (mode) *mode = span->mode;
    if (!span->data) {
        memset(dst, 0, kRawSectorBytes);
        return true;
    }
    const uint64_t frame = span->first_frame + (lba - span->first_lba);
    const uint64_t hunk = frame / state.frames_per_hunk;
    const uint64_t slot = frame % state.frames_per_hunk;
    if (hunk >= 0x7FFFFFFFu || state.hunk.size() < slot * kCHDFrameBytes + kRawSectorBytes) return false;
    if ((int32_t)hunk != state.cached_hunk) {
        const chd_error err = hunk_entry_sound(state, (uint32_t)hunk)
                                  ? chd_read(state.handle, (uint32_t)hunk, state.hunk.data())
                                  : CHDERR_INVALID_DATA;
        if (err != CHDERR_NONE) {
            state.cached_hunk = -1;
            state.read_error = "hunk " + std::to_string(hunk) + " of the CHD image does not decode (" +
                               chd_error_string(err) + ")";
            return false;
        }
        state.cached_hunk = (int32_t)hunk;
    }
    const uint8_t *src = state.hunk.data() + slot * kCHDFrameBytes;
    if (span->mode == CHD_AUDIO) {
        for (uint32_t i = 0; i < kRawSectorBytes; i += 2) {
            dst[i] = src[i + 1];
            dst[i + 1] = src[i];
        }
    } else {
        memcpy(dst, src, kRawSectorBytes);
    }
    return true;
}

bool chd_read_raw_sector(CHDState &state, uint32_t lba, uint8_t *dst) {
    const CHDSpan *span = find_span(state, lba);
    if (!span || !dst) return false;
    if (span->data) {
        switch (span->mode) {
        case CHD_MODE1:
        case CHD_MODE2_FORM1:
        case CHD_MODE2_FORM2:
            return false;  // only the user data was stored
        default:
            break;
        }
    }
    if (!read_chd_raw(state, lba, dst, nullptr)) return false;
    if (span->data && (span->mode == CHD_MODE2 || span->mode == CHD_MODE2_FORM_MIX)) {
        // The frame holds everything after the header: put sync and header back in front.
        static const uint8_t sync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
        memmove(dst + 16, dst, 2336);
        memcpy(dst, sync, sizeof sync);
        const uint32_t msf = lba + 150;
        dst[12] = cd_bcd(msf / 4500);
        dst[13] = cd_bcd((msf / 75) % 60);
        dst[14] = cd_bcd(msf % 75);
        dst[15] = 2;
    }
    return true;
}

}  // namespace PS1
