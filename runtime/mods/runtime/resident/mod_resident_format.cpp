// The resident pack file "PSXRES01" version 1 (little-endian): a 64-byte header (magic, version,
// file, derived and blob counts, the 32-byte key, data size), the file, derived and blob tables,
// the SHA-256 of everything before it, then the data area with every blob 16-aligned.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "mod_resident_pack.h"
#include "psx_atomic_file.h"
#include "psx_sha256.h"

namespace PSXZorvekV4 {
namespace {

// While a pack is built, a sink stores each distinct content once and gives back its index;
// publishing then writes the header and tables with their digest, followed by the data area.
// Loading goes the other way, with one set of checks serving both a file and a memory image
// through a read callback. Sizes come first, then key, table digest, index ranges and blob
// digests, and the caller's pack is replaced only after all of them pass. The head takes its
// counts and data size from the pack as it stands, so it has to be made after the last blob is
// added.
constexpr char kMagic[8] = {'P', 'S', 'X', 'R', 'E', 'S', '0', '1'};
constexpr uint64_t kShaPiece = 0x40000000ull;   // at most 1 GiB a feed
constexpr uint64_t kReadPiece = 1024u * 1024u;   // the data area is read and hashed in pieces

// Rounds up to a multiple of 16: 17 gives 32, while 16 and 0 stay as they are.
uint64_t align16(uint64_t v) { return (v + 15) & ~uint64_t(15); }

// Low byte first whatever the host's byte order, so 1 is written as 01 00 00 00.
void put32(std::vector<uint8_t> &out, uint32_t v) {
    for (int i = 0; i < 4; i++) out.push_back((uint8_t)(v >> (8 * i)));
}
void put64(std::vector<uint8_t> &out, uint64_t v) {
    for (int i = 0; i < 8; i++) out.push_back((uint8_t)(v >> (8 * i)));
}
// Each byte is widened before its shift, so the top byte cannot run into a sign bit, and p needs
// no alignment.
uint32_t get32(const uint8_t *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }
uint64_t get64(const uint8_t *p) { return (uint64_t)get32(p) | (uint64_t)get32(p + 4) << 32; }

void sha_feed(PsxSha256Ctx &ctx, const uint8_t *bytes, uint64_t length) {
    while (length) {
        const uint64_t n = std::min(length, kShaPiece);
        psx_sha256_update(&ctx, bytes, (size_t)n);
        bytes += n;
        length -= n;
    }
}

// The zero byte ends each text; without it "ab" then "c" would hash the same as "a" then "bc".
void add_text(PsxSha256Ctx &ctx, const std::string &text) {
    psx_sha256_update(&ctx, text.data(), text.size());
    const uint8_t zero = 0;
    psx_sha256_update(&ctx, &zero, 1);
}

// Reads length bytes at offset into dst; false on a short or failed read.
using ReadAt = std::function<bool(uint64_t offset, uint8_t *dst, uint64_t length)>;

// Reads the data area piece by piece and hashes each blob as its bytes arrive, while they are in
// cache, when the blobs lie in ascending order without overlap (as written); any other layout
// is hashed after the whole area is read.
bool read_and_verify_data(const ReadAt &read, uint64_t at, PSXResidentPack &pack) {
    const uint64_t size = pack.data.size();
    bool ascending = true;
    for (size_t i = 1; i < pack.blobs.size() && ascending; i++)
        ascending = pack.blobs[i].offset >= pack.blobs[i - 1].offset + pack.blobs[i - 1].size;
    // The blob being hashed; open tells whether ctx already holds part of it, as a blob can span
    // several pieces.
    size_t next = 0;
    PsxSha256Ctx ctx;
    bool open = false;
    uint64_t done = 0;
    // Finishing the hash uses up ctx, so open is cleared and the next blob starts with a fresh
    // init.
    auto check = [&](size_t i) {
        ResidentDigest d;
        psx_sha256_final(&ctx, d.data());
        open = false;
        return d == pack.blobs[i].sha256;
    };
    while (done < size) {
        const uint64_t n = std::min(kReadPiece, size - done);
        if (!read(at + done, pack.data.data() + done, n)) return false;
        done += n;
        while (ascending && next < pack.blobs.size()) {
            const ResidentBlob &b = pack.blobs[next];
            if (!open) {
                // No byte of this blob has arrived yet; as the offsets ascend, none of the later
                // ones has either.
                if (b.offset >= done) break;
                psx_sha256_init(&ctx);
                open = true;
            }
            const uint64_t end = b.offset + b.size;
            // The part of this blob in the piece just read.
            const uint64_t from = std::max(b.offset, done - n), to = std::min(end, done);
            // A blob at 1048560 of 64 bytes gives 16 bytes from the first 1 MiB piece and 48 from
            // the second. An empty blob feeds nothing.
            if (to > from) sha_feed(ctx, pack.data.data() + from, to - from);
            if (end > done) break;
            if (!check(next)) return false;
            next++;
        }
    }
    // load_from has already checked that blobs end within the area, so those with bytes are
    // finished by now.
    if (ascending) {
        // Blobs of 0 bytes at the end of the data area (or of an empty one) are still checked.
        for (; next < pack.blobs.size(); next++) {
            if (!open) psx_sha256_init(&ctx), open = true;
            if (!check(next)) return false;
        }
        return true;
    }
    for (const ResidentBlob &b : pack.blobs)
        if (resident_sha(pack.data.data() + b.offset, b.size) != b.sha256) return false;
    return true;
}

// The ten steps of the load, the sizes and offsets computed in 64 bits.
bool load_from(uint64_t file_size, const ReadAt &read, const ResidentDigest &key, uint32_t file_count,
               PSXResidentPack &out) {
    if (file_size < kResidentHeaderBytes || file_size > kResidentPackLimit) return false;
    uint8_t head[kResidentHeaderBytes];
    if (!read(0, head, sizeof head)) return false;
    // The count and key must be those the caller expects, so a pack made for another request is
    // turned down before its tables are read.
    if (std::memcmp(head, kMagic, 8) != 0 || get32(head + 8) != 1 || get32(head + 12) != file_count ||
        std::memcmp(head + 24, key.data(), 32) != 0)
        return false;
    const uint64_t F = get32(head + 12), D = get32(head + 16), B = get32(head + 20), data_size = get64(head + 56);
    // The data area starts at 96 + T, the 96 being the 64-byte header and the 32-byte table
    // digest. One file, one blob and no derived record give T = 68 and data at 164.
    const uint64_t T = kResidentFileRecBytes * F + kResidentDerivedRecBytes * D + kResidentBlobRecBytes * B;
    // T is below 2^39 and data_size must fit the file, so neither sum can wrap.
    if (file_size < 96 + T || data_size != file_size - 96 - T) return false;
    // The sizes are known to match the file's length here, so a damaged count cannot ask for more
    // memory than the file has bytes.
    std::vector<uint8_t> tables(kResidentHeaderBytes + T + 32);
    std::memcpy(tables.data(), head, sizeof head);
    if (!read(kResidentHeaderBytes, tables.data() + kResidentHeaderBytes, T + 32)) return false;
    // The digest covers header and tables, and is compared before any record is used.
    if (resident_sha(tables.data(), kResidentHeaderBytes + T) !=
        *reinterpret_cast<const ResidentDigest *>(tables.data() + kResidentHeaderBytes + T))
        return false;
    PSXResidentPack pack;
    const uint8_t *p = tables.data() + kResidentHeaderBytes;
    pack.files.resize(F);
    for (ResidentFileRec &f : pack.files) {
        f = {get32(p), get32(p + 4), get32(p + 8), get32(p + 12), get32(p + 16)};
        p += kResidentFileRecBytes;
    }
    pack.derived.resize(D);
    for (ResidentDerivedRec &d : pack.derived) {
        d.file = get32(p);
        d.tag = get32(p + 4);
        std::memcpy(d.key, p + 8, 16);
        d.blob = get32(p + 24);
        p += kResidentDerivedRecBytes;
    }
    pack.blobs.resize(B);
    for (ResidentBlob &b : pack.blobs) {
        b.offset = get64(p);
        b.size = get32(p + 8);
        // The digest starts at 16 because the 4 bytes after the size are filler, written as 0 by
        // resident_head_bytes.
        std::memcpy(b.sha256.data(), p + 16, 32);
        p += kResidentBlobRecBytes;
        // Offset first, then the room left: adding offset and size could wrap for a huge offset.
        if (b.offset > data_size || data_size - b.offset < b.size) return false;
    }
    // This runs after the blob table is filled, since it looks up blob sizes. The padding must be
    // the smallest that reaches a multiple of 2048: a size of 5000 needs 6144, and 8192 is
    // refused.
    for (const ResidentFileRec &f : pack.files) {
        if (f.blob >= B || f.padded_size != pack.blobs[f.blob].size || f.padded_size % 2048 != 0 ||
            f.size > f.padded_size || f.padded_size - f.size > 2047)
            return false;
    }
    for (const ResidentDerivedRec &d : pack.derived)
        if (d.blob >= B || d.file >= F) return false;
    // The allocator leaves these bytes unset, so they have no meaning until the read below has
    // filled them.
    pack.data.resize(data_size);
    if (!read_and_verify_data(read, 96 + T, pack)) return false;
    // The sorted order and the modified count are not stored in the file, so they are worked out
    // again.
    resident_index_lba(pack);
    // Everything was built in a local pack, so a failed check leaves the caller's pack as it was.
    out = std::move(pack);
    return true;
}

}  // namespace

ResidentDigest resident_sha(const uint8_t *bytes, uint64_t length) {
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    sha_feed(ctx, bytes, length);
    ResidentDigest d;
    psx_sha256_final(&ctx, d.data());
    return d;
}

uint32_t resident_add_blob(PSXResidentSink &sink, const uint8_t *bytes, uint32_t length, const ResidentDigest *digest,
                           std::vector<uint8_t> *take) {
    PSXResidentPack &pack = *sink.pack;
    // A given digest is taken as it is and not recomputed; a wrong one would merge different
    // contents or make a later load fail.
    const ResidentDigest d = digest ? *digest : resident_sha(bytes, length);
    const auto held = sink.by_hash.find(d);
    // An equal blob is already held, so nothing is stored and take is not moved from.
    if (held != sink.by_hash.end()) return held->second;
    // With 20 bytes held, the next blob starts at 32.
    const uint64_t offset = align16(resident_data_bytes(pack));
    // Checked before anything is stored, so the throw leaves pack and sink unchanged.
    if (offset + length > kResidentPackLimit) throw std::runtime_error("pack size limit");
    if (pack.blobs_separate) {
        // The vector must hold exactly length bytes, since resident_publish later writes that many
        // from it.
        if (take) pack.blob_data.push_back(std::move(*take));
        else pack.blob_data.emplace_back(bytes, bytes + length);
        // The separate vectors hold no padding, so the end of the area, gaps included, is tracked
        // here.
        pack.blob_data_bytes = offset + length;
    } else {
        pack.data.resize(offset);
        pack.data.insert(pack.data.end(), bytes, bytes + length);
    }
    pack.blobs.push_back({offset, length, d});
    const uint32_t index = (uint32_t)pack.blobs.size() - 1;
    sink.by_hash.emplace(d, index);
    return index;
}

const uint8_t *resident_blob_bytes(const PSXResidentPack &pack, uint32_t blob) {
    if (pack.blobs_separate) return pack.blob_data[blob].data();
    return pack.data.data() + pack.blobs[blob].offset;
}

uint64_t resident_data_bytes(const PSXResidentPack &pack) {
    return pack.blobs_separate ? pack.blob_data_bytes : pack.data.size();
}

// The order holds indices into files, so this must run again after files are added or moved. Files
// with equal lba come in no fixed order.
void resident_index_lba(PSXResidentPack &pack) {
    pack.lba_order.resize(pack.files.size());
    for (uint32_t i = 0; i < pack.lba_order.size(); i++) pack.lba_order[i] = i;
    std::sort(pack.lba_order.begin(), pack.lba_order.end(),
              [&](uint32_t a, uint32_t b) { return pack.files[a].lba < pack.files[b].lba; });
    pack.modified = 0;
    // A file counts as modified when its stock field is 0.
    for (const ResidentFileRec &f : pack.files) pack.modified += f.stock == 0;
}

ResidentDigest resident_key(const PSXResidentSpec &spec, const std::string &fingerprint) {
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    add_text(ctx, "PSXRES01");
    add_text(ctx, fingerprint);
    add_text(ctx, spec.title);
    add_text(ctx, spec.format);
    add_text(ctx, std::to_string(spec.strict) + "/" + std::to_string(spec.max_file_bytes));
    // The files are hashed in the order given, so the same files in another order make another
    // key.
    for (uint32_t i = 0; i < spec.file_count; i++) {
        const PSXResidentFileSpec &f = spec.files[i];
        add_text(ctx, f.path);
        add_text(ctx, std::to_string(f.size));
        // A missing digest is hashed as an empty text, so the number of texts per file stays the
        // same.
        add_text(ctx, f.sha256 ? f.sha256 : "");
    }
    ResidentDigest d;
    psx_sha256_final(&ctx, d.data());
    return d;
}

std::string resident_pack_name(const std::string &format, const ResidentDigest &key) {
    static const char kHex[] = "0123456789abcdef";
    std::string name = format + "-";
    // Only the first 16 key bytes go into the name, as 32 hex digits; the load compares all 32
    // bytes with the header.
    for (int i = 0; i < 16; i++) {
        name += kHex[key[i] >> 4];
        name += kHex[key[i] & 15];
    }
    return name + ".pack";
}

std::vector<uint8_t> resident_head_bytes(const PSXResidentPack &pack, const ResidentDigest &key) {
    std::vector<uint8_t> out(kMagic, kMagic + 8);
    put32(out, 1);
    put32(out, (uint32_t)pack.files.size());
    put32(out, (uint32_t)pack.derived.size());
    put32(out, (uint32_t)pack.blobs.size());
    out.insert(out.end(), key.begin(), key.end());
    put64(out, resident_data_bytes(pack));
    for (const ResidentFileRec &f : pack.files) {
        // The order of these fields must match the offsets load_from reads: 0, 4, 8, 12 and 16.
        for (uint32_t v : {f.lba, f.size, f.padded_size, f.stock, f.blob}) put32(out, v);
    }
    for (const ResidentDerivedRec &d : pack.derived) {
        put32(out, d.file);
        put32(out, d.tag);
        out.insert(out.end(), d.key, d.key + 16);
        put32(out, d.blob);
    }
    for (const ResidentBlob &b : pack.blobs) {
        put64(out, b.offset);
        put32(out, b.size);
        put32(out, 0);
        out.insert(out.end(), b.sha256.begin(), b.sha256.end());
    }
    // Taken before the digest itself is appended, so it covers the same bytes that the load
    // hashes.
    const ResidentDigest table = resident_sha(out.data(), out.size());
    out.insert(out.end(), table.begin(), table.end());
    return out;
}

void resident_publish(const std::string &path, const PSXResidentPack &pack, const ResidentDigest &key) {
    static const uint8_t kZeros[16] = {};
    const std::vector<uint8_t> head = resident_head_bytes(pack, key);
    // The chunks only point at the bytes, so head and pack must stay unchanged until the write
    // returns.
    std::vector<PsxFileChunk> chunks{{head.data(), head.size()}};
    if (pack.blobs_separate) {
        uint64_t at = 0;
        for (size_t i = 0; i < pack.blobs.size(); i++) {
            const ResidentBlob &b = pack.blobs[i];
            // Blobs start at the next multiple of 16, so a gap is at most 15 bytes and kZeros is
            // long enough. After 20 bytes at offset 0 the next blob is at 32, a gap of 12.
            if (b.offset > at) chunks.push_back({kZeros, (size_t)(b.offset - at)});
            chunks.push_back({pack.blob_data[i].data(), b.size});
            at = b.offset + b.size;
        }
    } else {
        chunks.push_back({pack.data.data(), pack.data.size()});
    }
    char err[512];
    if (!psx_atomic_write_chunks(path.c_str(), chunks.data(), chunks.size(), 0644, err, sizeof err))
        throw std::runtime_error("cannot publish " + path + ": " + err);
}

bool resident_load(const std::string &path, const ResidentDigest &key, uint32_t file_count, PSXResidentPack &out) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    bool ok = false;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long size = std::ftell(f);
        // All ones means the position is unknown, which makes the first read seek.
        uint64_t pos = ~0ull;
        const ReadAt read = [&](uint64_t offset, uint8_t *dst, uint64_t length) {
            // Reads that follow one another need no seek; after a failed read the position is
            // unknown again and the next one seeks.
            if (offset != pos && std::fseek(f, (long)offset, SEEK_SET) != 0) return false;
            const bool got = std::fread(dst, 1, length, f) == length;
            pos = got ? offset + length : ~0ull;
            return got;
        };
        // ftell reports failure as a negative size, which must be caught before the cast makes it
        // a huge one.
        ok = size >= 0 && load_from((uint64_t)size, read, key, file_count, out);
    }
    std::fclose(f);
    return ok;
}

bool resident_load_bytes(const uint8_t *bytes, uint64_t length, const ResidentDigest &key, uint32_t file_count,
                         PSXResidentPack &out) {
    const ReadAt read = [&](uint64_t offset, uint8_t *dst, uint64_t n) {
        // Comparing with the room left avoids a sum that could wrap. The bytes are copied, so the
        // pack does not depend on the image after the load.
        if (offset > length || length - offset < n) return false;
        std::memcpy(dst, bytes + offset, n);
        return true;
    };
    return load_from(length, read, key, file_count, out);
}

}  // namespace PSXZorvekV4
