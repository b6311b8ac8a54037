// Motion sets, offered to plug-ins: each guest frame records chosen guest objects (matrices,
// vectors, angle triples, words), pairs each with the same object recorded 1 to 8 frames
// earlier, and writes or returns values interpolated between the two captures. Rotations are
// interpolated as unit quaternions. One thread at a time per set; no locks.
#pragma once
#include <cstdint>

extern "C" {

// A transform as the console keeps it in memory (32 bytes): nine 1.3.12 rotation elements row
// by row, two bytes of padding, three 32-bit translations at bytes 20, 24 and 28.
struct PsxMotionMatrix {
    int16_t r[9];
    uint16_t pad;
    int32_t t[3];
};
static_assert(sizeof(PsxMotionMatrix) == 32);

// Entry kinds: 1 matrix, 2 matrix whose translation alone moves, 3 three words, 4 three
// halfwords, 5 three 12-bit angles, 6 one word, 7 a matrix's rotation alone.
enum : uint32_t {
    PSX_MOTION_MATRIX = 1,
    PSX_MOTION_TRANSLATION = 2,
    PSX_MOTION_VECTOR32 = 3,
    PSX_MOTION_VECTOR16 = 4,
    PSX_MOTION_ANGLES = 5,
    PSX_MOTION_WORD = 6,
    PSX_MOTION_ROTATION = 7,
};

struct PsxMotionEntry {
    uint32_t address, tag, sequence;
    uint8_t kind;
    int32_t v[12];   // matrices: nine rotation elements, then three translations
};
struct PsxMotionPair {
    uint32_t older, newer;   // entry indices in the two captures
};
struct PsxMotionCapture {
    PsxMotionEntry *entries;
    uint32_t count, frame;
    int valid, sorted;
};
struct PsxMotionSet {
    uint32_t capacity;
    PsxMotionCapture capture[2];
    int current, previous_valid;
    PsxMotionPair *pairs;
    uint32_t pair_count, distance;
};
struct PsxMotionStats {
    uint32_t entries, pairs, rejected, unmatched, distance;
};
// Largest plausible change per frame of translations, vectors and words, and largest rotation
// in radians; 0 or less: no limit (rotations: half a turn).
struct PsxMotionLimits {
    double per_frame;
    double angle;
};
// What psx_motion_blend_at gives: the matrix for kinds 1, 2 and 7, else values (kind 6: the first).
struct PsxMotionBlended {
    PsxMotionMatrix matrix;
    int32_t values[3];
};

PsxMotionSet *psx_motion_set_create(uint32_t capacity);
void psx_motion_set_destroy(PsxMotionSet *set);
void psx_motion_invalidate(PsxMotionSet *set);
void psx_motion_begin(PsxMotionSet *set, uint32_t frame);
int psx_motion_track(PsxMotionSet *set, uint32_t kind, uint32_t address, uint32_t tag);
uint32_t psx_motion_prepare(PsxMotionSet *set, const PsxMotionLimits *limits, PsxMotionStats *stats);
void psx_motion_apply(PsxMotionSet *set, double fraction);
// 1 interpolated, 0 the current value (no pair), -1 not found.
int psx_motion_blend_at(PsxMotionSet *set, uint32_t kind, uint32_t address, double fraction, PsxMotionBlended *out);
// 1 interpolated; 0 when the rotation could not be (the newer matrix is copied whole).
int psx_motion_blend_matrix(const PsxMotionMatrix *older, const PsxMotionMatrix *newer, double fraction,
                            double angle_limit, PsxMotionMatrix *out);
void psx_motion_read_matrix(uint32_t address, PsxMotionMatrix *out);
void psx_motion_write_matrix(uint32_t address, const PsxMotionMatrix *matrix, int with_rotation);
// FNV-1a over the twelve little-endian bytes of a, b and c.
uint32_t psx_motion_identity(uint32_t a, uint32_t b, uint32_t c);
}
