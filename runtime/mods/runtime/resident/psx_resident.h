// Resident disc packs, offered to plug-ins linked into the program: chosen files of the mounted
// disc (as the mod plan presents it) held in memory in whole 2048-byte sectors, with "derived"
// blobs a plug-in computes from them, built once and cached on disk as ".pack" files. Plain
// functions with unmangled names; bad arguments give 0 or null. Main thread.
#pragma once
#include <cstdint>

extern "C" {

struct PSXResidentPack;
struct PSXResidentSink;

struct PSXResidentFileSpec {
    const char *path;     // the file's path on the disc; non-empty
    uint32_t size;        // expected byte size, 0 for any
    const char *sha256;   // 64 lower-case hex digits of the whole sectors, or null
};

// Called once per file while a pack is built, with the file's whole sectors (valid during the
// call) and its stock flag; may call psx_resident_emit. Nonzero for success.
typedef int (*PSXResidentDeriveFn)(PSXResidentSink *sink, uint32_t file, const uint8_t *bytes, uint32_t length,
                                   uint32_t stock, void *user);

struct PSXResidentSpec {
    uint32_t struct_size;                 // sizeof(PSXResidentSpec) or more
    const char *title;                    // names the cache folder: no '.', '/', ':' or '\\'
    const char *format;                   // begins every pack name: [A-Za-z0-9_.-]
    const PSXResidentFileSpec *files;
    uint32_t file_count;                  // at least 1
    uint32_t strict;                      // 1: a listed digest that differs fails the build
    uint32_t max_file_bytes;              // largest file accepted; 0 means 737280000
    PSXResidentDeriveFn derive;           // optional
    void *user;                           // handed back to derive
    uint32_t keep;                        // older packs of the format kept; 0 means 3
};

// The ready pack for the request: the cached one when it still matches the disc, else built from
// the disc and cached. Owned by the module until the next prepare of the same title and format;
// null when the request is refused or the build fails (psx_resident_status_json says why).
PSXResidentPack *psx_resident_prepare(const PSXResidentSpec *spec);
// Inside derive: adds size bytes as a derived blob of the file (key null: 16 zero bytes). 1/0.
int psx_resident_emit(PSXResidentSink *sink, uint32_t file, uint32_t tag, const uint8_t *key, const uint8_t *bytes,
                      uint32_t size);

uint32_t psx_resident_file_count(const PSXResidentPack *pack);
const uint8_t *psx_resident_file(const PSXResidentPack *pack, uint32_t index, uint32_t *size, uint32_t *padded_size);
uint32_t psx_resident_file_lba(const PSXResidentPack *pack, uint32_t index);
uint32_t psx_resident_file_stock(const PSXResidentPack *pack, uint32_t index);
uint32_t psx_resident_modified_files(const PSXResidentPack *pack);
// The bytes of sector lba when count bytes from there lie inside one file; *file its index.
const uint8_t *psx_resident_find_lba(const PSXResidentPack *pack, uint32_t lba, uint32_t count, uint32_t *file);
uint32_t psx_resident_derived_count(const PSXResidentPack *pack);
const uint8_t *psx_resident_derived(const PSXResidentPack *pack, uint32_t index, uint32_t *file, uint32_t *tag,
                                    uint8_t key[16], uint32_t *size);

// {first, end} guest address pairs, end exclusive.
struct PSXResidentGuestRange {
    uint32_t first;
    uint32_t end;
};
// 1 when the SHA-256 of the ranges' guest bytes, in order, is `expected` (64 lower-case digits).
int psx_resident_guest_ranges_match(const PSXResidentGuestRange *ranges, uint32_t count, const char *expected);
// Logs one event in the ring (op copied, up to 63 bytes; "?" when empty); returns served.
uint32_t psx_resident_record(const char *op, int32_t file, uint32_t lba, uint32_t bytes, uint32_t served);

}
