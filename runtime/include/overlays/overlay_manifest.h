// A compiled module's manifest (".ranges" beside the ".so"): the guest functions it holds, the
// guest code ranges each was compiled from and the CRC-32 of their bytes. A text file of short
// ASCII lines; records F (entry, checksum), R (start, length of the latest F), S (segment, before
// the first F), P (the 64-bit pair id), and an optional provenance header line. A manifest that
// breaks any rule is rejected whole. Any thread (each with its own OverlayManifest).
#pragma once
#include <cstddef>
#include <cstdint>

enum : int {
    OVERLAY_MAX_RANGES = 16,
    OVERLAY_MANIFEST_LINE_MAX = 128,     // characters before a line's first CR
    OVERLAY_MANIFEST_LINE_HARD = 159,    // characters of a whole line
    OVERLAY_MANIFEST_INITIAL = 1024,     // records a parse makes room for first
    OVERLAY_MANIFEST_RECORD_CAP = 65536, // the most records one manifest may hold
};

struct OverlayManifestRecord {
    uint32_t entry;      // as written, segment bits included
    uint32_t checksum;   // CRC-32 of the ranges' bytes, in order
    int32_t valid;       // the structural test's answer
    uint32_t start[OVERLAY_MAX_RANGES];    // as written (KSEG0 addresses)
    uint32_t length[OVERLAY_MAX_RANGES];
    int32_t range_count;
};

// A parsed manifest. The record storage belongs to the value and is kept (grown only) from one
// parse to the next; overlay_manifest_release frees it.
struct OverlayManifest {
    OverlayManifestRecord *records = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    uint32_t *scratch = nullptr;   // room for the duplicate-entry test, as large as records
    uint64_t pair_id = 0;
    int32_t p_seen = 0;
    int32_t provenance = 0;        // 0 none, 1 hosted-v1, 2 orphan-v1, -1 another or a second header
    uint32_t segment = 0x80000000u;
};

// Parses the manifest file: 1 when it is accepted (then it holds at least one record), 0 when it
// is missing, unreadable, malformed or rejected (then count is 0).
int overlay_manifest_parse(const char *path, OverlayManifest *out);
void overlay_manifest_release(OverlayManifest *m);
// The structural test of one record (also stores its answer in valid): 1 to 16 ranges written
// as KSEG0 addresses below 8 MiB, word-aligned, at least a word, none overlapping an earlier
// one, the entry of a served segment, word-aligned below 8 MiB and inside one range.
int man_structurally_valid(OverlayManifestRecord *r);
// The manifest path of a module path: its final ".so" replaced by ".ranges"; 0 when the path
// does not end in ".so" or the result does not fit.
int overlay_manifest_path(const char *module_path, char *out, size_t out_size);
