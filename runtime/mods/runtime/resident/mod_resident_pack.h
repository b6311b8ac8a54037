// The resident pack in memory and its file "PSXRES01": blobs deduplicated by SHA-256, the cache
// key, writing and the checked load. Internal to the resident-pack module.
#pragma once
#include <sys/mman.h>

#include <array>
#include <cstdlib>
#include <cstdint>
#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "psx_resident.h"

namespace PSXZorvekV4 {

using ResidentDigest = std::array<uint8_t, 32>;

constexpr uint64_t kResidentPackLimit = 0x80000000ull;   // data area end and whole file
constexpr uint32_t kResidentHeaderBytes = 64;
constexpr uint32_t kResidentFileRecBytes = 20, kResidentDerivedRecBytes = 28, kResidentBlobRecBytes = 48;

struct ResidentFileRec {
    uint32_t lba, size, padded_size, stock, blob;
};
struct ResidentDerivedRec {
    uint32_t file, tag;
    uint8_t key[16];
    uint32_t blob;
};
// The loaded data area's storage: grown without zero-filling (every byte is read from the file
// at once) and, when large, on huge pages, so that a load costs little beyond its hashing.
template <class T>
struct ResidentAreaAllocator {
    using value_type = T;
    ResidentAreaAllocator() = default;
    template <class U>
    ResidentAreaAllocator(const ResidentAreaAllocator<U> &) {}
    T *allocate(size_t n);
    void deallocate(T *p, size_t n);
    template <class U, class... A>
    void construct(U *p, A &&...args) {
        if constexpr (sizeof...(A) == 0) ::new ((void *)p) U;
        else ::new ((void *)p) U(std::forward<A>(args)...);
    }
    template <class U>
    bool operator==(const ResidentAreaAllocator<U> &) const { return true; }
    template <class U>
    bool operator!=(const ResidentAreaAllocator<U> &) const { return false; }
};
using ResidentArea = std::vector<uint8_t, ResidentAreaAllocator<uint8_t>>;
template <class T>
T *ResidentAreaAllocator<T>::allocate(size_t n) {
    static_assert(sizeof(T) == 1, "byte storage only");
    constexpr size_t kHugePage = 2u * 1024 * 1024;
    void *p = nullptr;
    if (n < 2 * kHugePage) {
        p = std::malloc(n ? n : 1);
    } else {
        const size_t rounded = (n + kHugePage - 1) / kHugePage * kHugePage;
        p = std::aligned_alloc(kHugePage, rounded);
        if (p) madvise(p, rounded, MADV_HUGEPAGE);   // a hint: fewer page faults while the file is read
    }
    if (!p) throw std::bad_alloc();
    return static_cast<T *>(p);
}
template <class T>
void ResidentAreaAllocator<T>::deallocate(T *p, size_t) {
    std::free(p);
}

struct ResidentBlob {
    uint64_t offset;
    uint32_t size;
    ResidentDigest sha256;
};

}  // namespace PSXZorvekV4

struct PSXResidentPack {
    PSXZorvekV4::ResidentArea data;               // the whole data area, after a load
    std::vector<std::vector<uint8_t>> blob_data;  // one vector per blob, after a build
    uint64_t blob_data_bytes = 0;                 // data area size while blob_data holds the bytes
    bool blobs_separate = false;
    std::vector<PSXZorvekV4::ResidentFileRec> files;
    std::vector<PSXZorvekV4::ResidentDerivedRec> derived;
    std::vector<PSXZorvekV4::ResidentBlob> blobs;
    std::vector<uint32_t> lba_order;
    uint32_t modified = 0;
};

struct PSXResidentSink {
    PSXResidentPack *pack;
    std::map<PSXZorvekV4::ResidentDigest, uint32_t> by_hash;
    uint32_t file_count;
    std::string error;
};

namespace PSXZorvekV4 {

// SHA-256 of a buffer, fed in pieces of at most 1 GiB.
ResidentDigest resident_sha(const uint8_t *bytes, uint64_t length);
// The blob index of these bytes, a new blob when no equal one is held; digest (when given) is
// theirs; take (when given) is moved into separate storage instead of a copy. Throws
// std::runtime_error "pack size limit" when the blob would end past 2 GiB.
uint32_t resident_add_blob(PSXResidentSink &sink, const uint8_t *bytes, uint32_t length,
                           const ResidentDigest *digest, std::vector<uint8_t> *take);
// The blob's bytes, from separate or contiguous storage.
const uint8_t *resident_blob_bytes(const PSXResidentPack &pack, uint32_t blob);
uint64_t resident_data_bytes(const PSXResidentPack &pack);
// lba_order sorted by lba, and the modified count.
void resident_index_lba(PSXResidentPack &pack);

// The cache key of a request under the plan fingerprint, and the pack's file name.
ResidentDigest resident_key(const PSXResidentSpec &spec, const std::string &fingerprint);
std::string resident_pack_name(const std::string &format, const ResidentDigest &key);

// The file's bytes before the data area: header, tables and table digest.
std::vector<uint8_t> resident_head_bytes(const PSXResidentPack &pack, const ResidentDigest &key);
// Writes the pack atomically (the folder must exist); throws std::runtime_error with the reason.
void resident_publish(const std::string &path, const PSXResidentPack &pack, const ResidentDigest &key);
// The pack at path when every check passes for this key and file count, else false (nothing
// of the file is kept). Sizes and offsets are checked in 64 bits against the file's length
// before anything is read or allocated.
bool resident_load(const std::string &path, const ResidentDigest &key, uint32_t file_count, PSXResidentPack &out);
// The same checks on a file image in memory (the fuzz target's entry).
bool resident_load_bytes(const uint8_t *bytes, uint64_t length, const ResidentDigest &key, uint32_t file_count,
                         PSXResidentPack &out);

}  // namespace PSXZorvekV4
