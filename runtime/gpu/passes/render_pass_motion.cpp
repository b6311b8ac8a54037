// Motion sets: captures of guest objects per frame, their pairing with the previous capture
// under plausibility limits, and interpolation (rotations by quaternion slerp, the rest
// linearly, angles the shorter way round). Guest memory is read and written through the bus.
#include "render_pass_motion.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "psx_loadstore.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
// 1.0 in the matrices' fixed point, which has 12 fraction bits.
constexpr double kOne = 4096.0;

// A zeroed array of count items of size bytes; the size is computed in 64 bits and refused
// when it does not fit.
void *zeroed_array(uint64_t count, uint64_t size) {
    uint64_t bytes = 0;
    if (__builtin_mul_overflow(count, size, &bytes) || bytes > (uint64_t)PTRDIFF_MAX) return nullptr;
    return std::calloc((size_t)count, (size_t)size);
}

int32_t rounded(double v) { return (int32_t)std::llround(v); }
// The difference is taken in doubles, so far-apart 32-bit values do not overflow it. f = 0 gives a
// and f = 1 gives b; halves round away from zero, so 10 and 13 at 0.5 give 12.
int32_t lerp(int32_t a, int32_t b, double f) { return rounded((double)a + ((double)b - (double)a) * f); }
// Brings an angle difference into -2048..2047, the shorter way round a 4096-unit turn. From 4090
// to 10, d is -4080 and the result is 16. Exactly half a turn comes out as -2048.
int32_t wrap_angle(int32_t d) { return ((d + 2048) & 4095) - 2048; }
int16_t clamp16(double v) { return (int16_t)std::clamp<long long>(std::llround(v), -32768, 32767); }

// Nine elements row by row, still in 4096 units.
struct Rot {
    double m[9];
};

// Accepts rows whose length is within 4% of 1.0 (163.84 of 4096) and whose pairwise dot products
// are within 4% of 1.0 squared (671088.64 of 16777216). Scaled or skewed matrices fail and are
// handled element by element instead of as quaternions.
bool near_orthonormal(const Rot &a) {
    for (int i = 0; i < 3; i++) {
        const double *r = &a.m[i * 3];
        if (std::fabs(std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]) - kOne) > 163.84) return false;
    }
    for (int i = 0; i < 3; i++)
        for (int j = i + 1; j < 3; j++) {
            const double *p = &a.m[i * 3], *q = &a.m[j * 3];
            if (std::fabs(p[0] * q[0] + p[1] * q[1] + p[2] * q[2]) > 671088.64) return false;
        }
    return true;
}

// Callers use only the sign: negative means the matrix mirrors.
double determinant(const Rot &a) {
    const double *m = a.m;
    return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
}

// Flipping one row changes the determinant's sign, which turns a mirroring matrix into a proper
// rotation that a quaternion can hold.
void negate_third_row(Rot &a) {
    for (int k = 6; k < 9; k++) a.m[k] = -a.m[k];
}

// Unit quaternion (w, x, y, z) of a rotation in 1.0 units, from the largest of the trace and
// the diagonal.
void to_quaternion(const Rot &a, double q[4]) {
    double r[9];
    for (int k = 0; k < 9; k++) r[k] = a.m[k] / kOne;
    const double trace = r[0] + r[4] + r[8];
    // Working from the largest term keeps the divisor s well away from zero. The identity has
    // trace 3, so s = 4 and q = (1, 0, 0, 0). A half turn about x has trace -1 and takes the next
    // branch, with s = 4 and q = (0, 1, 0, 0).
    if (trace > r[0] && trace > r[4] && trace > r[8]) {
        const double s = std::sqrt(trace + 1) * 2;
        q[0] = s / 4, q[1] = (r[7] - r[5]) / s, q[2] = (r[2] - r[6]) / s, q[3] = (r[3] - r[1]) / s;
    } else if (r[0] >= r[4] && r[0] >= r[8]) {
        // The max keeps rounding or a slightly inexact matrix from putting a negative number under
        // the root.
        const double s = std::sqrt(std::max(0.0, 1 + r[0] - r[4] - r[8])) * 2;
        q[0] = (r[7] - r[5]) / s, q[1] = s / 4, q[2] = (r[1] + r[3]) / s, q[3] = (r[2] + r[6]) / s;
    } else if (r[4] >= r[8]) {
        const double s = std::sqrt(std::max(0.0, 1 + r[4] - r[0] - r[8])) * 2;
        q[0] = (r[2] - r[6]) / s, q[1] = (r[1] + r[3]) / s, q[2] = s / 4, q[3] = (r[5] + r[7]) / s;
    } else {
        const double s = std::sqrt(std::max(0.0, 1 + r[8] - r[0] - r[4])) * 2;
        q[0] = (r[3] - r[1]) / s, q[1] = (r[2] + r[6]) / s, q[2] = (r[5] + r[7]) / s, q[3] = s / 4;
    }
    // The input is only nearly orthonormal, so the length is brought back to 1; the angle taken
    // from a dot product of two quaternions relies on it.
    const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (int k = 0; k < 4; k++) q[k] /= n;
}

// Uses the same row layout and signs as to_quaternion, so the two undo each other. The output is
// in 1.0 units and the caller scales it.
void to_matrix(const double q[4], double out[9]) {
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    const double m[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - z * w),     2 * (x * z + y * w),
                         2 * (x * y + z * w),     1 - 2 * (x * x + z * z), 2 * (y * z - x * w),
                         2 * (x * z - y * w),     2 * (y * z + x * w),     1 - 2 * (x * x + y * y)};
    std::memcpy(out, m, sizeof m);
}

Rot rot_of(const int32_t v[9]) {
    Rot r;
    for (int k = 0; k < 9; k++) r.m[k] = v[k];
    return r;
}

// The rotation at f between a and b into out; 0 when it is b's (the caller keeps the newer).
int blend_rotation(const int32_t a_in[9], const int32_t b_in[9], double f, double limit, int32_t out[9]) {
    Rot a = rot_of(a_in), b = rot_of(b_in);
    if (near_orthonormal(a) && near_orthonormal(b)) {
        const bool na = determinant(a) < 0, nb = determinant(b) < 0;
        // No path of rotations leads from a mirrored matrix to an unmirrored one.
        if (na != nb) return 0;
        // Both are mirrored: the same row is negated in each, and the output loop negates it back.
        if (na) negate_third_row(a), negate_third_row(b);
        double qa[4], qb[4];
        to_quaternion(a, qa);
        to_quaternion(b, qb);
        double dot = qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3];
        // q and -q are the same rotation, and choosing the sign with a non-negative dot makes the
        // blend take the shorter way.
        if (dot < 0) {
            for (double &c : qb) c = -c;
            dot = -dot;
        }
        // The angle between the quaternions is half the turn between the rotations, hence the
        // doubling in the test. A turn of 120 degrees gives half = 1.047, and 2.094 is over a
        // limit of 1.571 (90 degrees). The min keeps rounding from pushing the argument past
        // acos's range.
        const double half = std::acos(std::min(dot, 1.0));
        if (2 * half > (limit > 0 ? limit : kPi)) return 0;
        double wa = 1 - f, wb = f;
        // For almost equal rotations sin(half) nears zero, so the linear weights are kept instead
        // of dividing by it.
        if (half > 1e-6) {
            wa = std::sin((1 - f) * half) / std::sin(half);
            wb = std::sin(f * half) / std::sin(half);
        }
        double q[4], m[9];
        for (int k = 0; k < 4; k++) q[k] = wa * qa[k] + wb * qb[k];
        to_matrix(q, m);
        for (int k = 0; k < 9; k++) {
            const double v = (na && k >= 6 ? -m[k] : m[k]) * kOne;
            out[k] = clamp16(v);
        }
        return 1;
    }
    // Matrices that are not pure rotations are blended element by element, unless some element
    // moves by more than 1.0 (4096). The angle limit plays no part here.
    for (int k = 0; k < 9; k++)
        if (std::abs((long long)a_in[k] - b_in[k]) > 4096) return 0;
    for (int k = 0; k < 9; k++) out[k] = lerp(a_in[k], b_in[k], f);
    return 1;
}

// The angle between two rotations (radians), or -1 when exactly one is a reflection, or -2
// when either is not nearly orthonormal.
double rotation_angle(const int32_t a_in[9], const int32_t b_in[9]) {
    Rot a = rot_of(a_in), b = rot_of(b_in);
    if (!near_orthonormal(a) || !near_orthonormal(b)) return -2;
    const bool na = determinant(a) < 0, nb = determinant(b) < 0;
    if (na != nb) return -1;
    if (na) negate_third_row(a), negate_third_row(b);
    double qa[4], qb[4];
    to_quaternion(a, qa);
    to_quaternion(b, qb);
    const double dot = std::fabs(qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3]);
    return 2 * std::acos(std::min(dot, 1.0));
}

int value_count(uint32_t kind) { return kind == PSX_MOTION_WORD ? 1 : 3; }
bool is_matrix(uint32_t kind) {
    return kind == PSX_MOTION_MATRIX || kind == PSX_MOTION_TRANSLATION || kind == PSX_MOTION_ROTATION;
}

// The sequence comes last so that, among records of one object, the latest sorts last;
// sort_capture depends on that.
bool before(const PsxMotionEntry &a, const PsxMotionEntry &b) {
    if (a.address != b.address) return a.address < b.address;
    if (a.kind != b.kind) return a.kind < b.kind;
    return a.sequence < b.sequence;
}
bool same_object(const PsxMotionEntry &a, const PsxMotionEntry &b) { return a.address == b.address && a.kind == b.kind; }
// Leaves out the sequence but agrees with before on the leading keys, so a sorted capture is also
// ordered for the merge in psx_motion_prepare and for binary search.
bool object_less(const PsxMotionEntry &a, const PsxMotionEntry &b) {
    return a.address != b.address ? a.address < b.address : a.kind < b.kind;
}

// Ordered by address, kind and sequence, keeping the last of each address and kind.
void sort_capture(PsxMotionCapture &c) {
    if (c.sorted) return;
    std::sort(c.entries, c.entries + c.count, before);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < c.count; i++) {
        // A later record of the same object overwrites the kept one: sequences 0 and 3 at one
        // address and kind leave only 3. kept does not pass i, so the compaction can work in
        // place.
        if (kept && same_object(c.entries[kept - 1], c.entries[i])) c.entries[kept - 1] = c.entries[i];
        else c.entries[kept++] = c.entries[i];
    }
    // Entries may have changed index by now, so pairs must be built after sorting, not before.
    c.count = kept;
    c.sorted = 1;
}

double distance3(const int32_t *a, const int32_t *b) {
    double s = 0;
    for (int k = 0; k < 3; k++) {
        const double d = (double)a[k] - (double)b[k];
        s += d * d;
    }
    return std::sqrt(s);
}

bool rotation_plausible(const PsxMotionEntry &o, const PsxMotionEntry &n, double angle_limit) {
    const double angle = rotation_angle(o.v, n.v);
    // With just one of the two mirrored, the pair passes only under an angle limit of a full turn
    // or more. blend_entry then keeps the newer rotation, though a full matrix's translation still
    // moves.
    if (angle == -1) return angle_limit > 0 && angle_limit >= 2 * kPi;
    if (angle == -2) {
        // The same 4096 bound as the element-by-element path in blend_rotation, so a pair accepted
        // here can be blended there.
        for (int k = 0; k < 9; k++)
            if (std::abs((long long)o.v[k] - n.v[k]) > 4096) return false;
        return true;
    }
    return angle <= (angle_limit > 0 ? angle_limit : kPi);
}

// Expects o and n to be the same object and kind. A limit of 0 or less switches off the distance
// tests, while a rotation is still checked on its own terms.
bool plausible(const PsxMotionEntry &o, const PsxMotionEntry &n, double limit, double angle_limit) {
    const bool bounded = limit > 0;
    switch (n.kind) {
    case PSX_MOTION_TRANSLATION: return !bounded || distance3(o.v + 9, n.v + 9) <= limit;
    case PSX_MOTION_VECTOR32:
    case PSX_MOTION_VECTOR16: return !bounded || distance3(o.v, n.v) <= limit;
    case PSX_MOTION_WORD: return !bounded || std::fabs((double)n.v[0] - (double)o.v[0]) <= limit;
    case PSX_MOTION_MATRIX:
        if (bounded && distance3(o.v + 9, n.v + 9) > limit) return false;
        return rotation_plausible(o, n, angle_limit);
    case PSX_MOTION_ROTATION: return rotation_plausible(o, n, angle_limit);
    case PSX_MOTION_ANGLES:
        if (angle_limit > 0) {
            // Converts radians to angle units: a limit of a quarter turn becomes 1024.
            const double units = angle_limit * 4096 / (2 * kPi);
            for (int k = 0; k < 3; k++)
                if (std::abs(wrap_angle(n.v[k] - o.v[k])) > units) return false;
            return true;
        }
        return std::abs(wrap_angle(n.v[2] - o.v[2])) <= 2048;
    default: return false;
    }
}

// The values of kind between older o and newer n at f into out (twelve slots); 1 when the
// rotation was interpolated (always 1 for kinds without one).
int blend_entry(uint32_t kind, const int32_t o[12], const int32_t n[12], double f, int32_t out[12]) {
    // Starting from the newer values means slots that a kind does not blend hold the newer
    // capture's data, such as the rotation of a translation-only matrix.
    std::memcpy(out, n, 12 * sizeof *out);
    int ok = 1;
    switch (kind) {
    case PSX_MOTION_MATRIX:
    case PSX_MOTION_ROTATION:
        // The angle limit was already applied when the pair was made. A full turn here lets every
        // angle through, as the shorter way is at most half a turn.
        if (!blend_rotation(o, n, f, 2 * kPi, out)) {
            std::memcpy(out, n, 9 * sizeof *out);
            ok = 0;
        }
        if (kind == PSX_MOTION_MATRIX)
            for (int k = 9; k < 12; k++) out[k] = lerp(o[k], n[k], f);
        return ok;
    case PSX_MOTION_TRANSLATION:
        for (int k = 9; k < 12; k++) out[k] = lerp(o[k], n[k], f);
        return 1;
    case PSX_MOTION_ANGLES:
        // Steps along the wrapped difference, then wraps the sum: 4090 to 10 at 0.5 is 4090 + 8 =
        // 4098, which becomes 2.
        for (int k = 0; k < 3; k++) out[k] = (o[k] + rounded(wrap_angle(n[k] - o[k]) * f)) & 0xFFF;
        return 1;
    default:
        for (int k = 0; k < value_count(kind); k++) out[k] = lerp(o[k], n[k], f);
        return 1;
    }
}

// The cast to 16 bits extends the sign, so halfword values can be negative.
int32_t half_at(uint32_t address) { return (int16_t)psx_read_half(address); }

void read_entry(PsxMotionEntry &e) {
    const uint32_t a = e.address;
    switch (e.kind) {
    case PSX_MOTION_WORD: e.v[0] = (int32_t)psx_read_word(a); break;
    case PSX_MOTION_VECTOR32:
        for (int k = 0; k < 3; k++) e.v[k] = (int32_t)psx_read_word(a + 4 * (uint32_t)k);
        break;
    case PSX_MOTION_VECTOR16:
    case PSX_MOTION_ANGLES:
        for (int k = 0; k < 3; k++) e.v[k] = half_at(a + 2 * (uint32_t)k);
        break;
    default:
        for (int k = 0; k < 9; k++) e.v[k] = half_at(a + 2 * (uint32_t)k);
        // A rotation-only entry does not touch the words at byte 20 on; its last three slots keep
        // the zeros set by psx_motion_track.
        if (e.kind != PSX_MOTION_ROTATION)
            for (int k = 0; k < 3; k++) e.v[9 + k] = (int32_t)psx_read_word(a + 20 + 4 * (uint32_t)k);
    }
}

void write_entry(uint32_t kind, uint32_t a, const int32_t v[12]) {
    switch (kind) {
    case PSX_MOTION_WORD: psx_host_write_word(a, (uint32_t)v[0]); break;
    case PSX_MOTION_VECTOR32:
        for (int k = 0; k < 3; k++) psx_host_write_word(a + 4 * (uint32_t)k, (uint32_t)v[k]);
        break;
    case PSX_MOTION_VECTOR16:
        for (int k = 0; k < 3; k++) psx_host_write_half(a + 2 * (uint32_t)k, (uint32_t)v[k] & 0xFFFF);
        break;
    case PSX_MOTION_ANGLES:
        // Angles are cut to 12 bits, where plain halfword vectors keep all 16.
        for (int k = 0; k < 3; k++) psx_host_write_half(a + 2 * (uint32_t)k, (uint32_t)v[k] & 0xFFF);
        break;
    default:
        // Only the part a kind covers is written back: translation-only entries leave the guest's
        // rotation as it is, and rotation-only entries leave its translation.
        if (kind != PSX_MOTION_TRANSLATION)
            for (int k = 0; k < 9; k++) psx_host_write_half(a + 2 * (uint32_t)k, (uint32_t)v[k] & 0xFFFF);
        if (kind != PSX_MOTION_ROTATION)
            for (int k = 0; k < 3; k++) psx_host_write_word(a + 20 + 4 * (uint32_t)k, (uint32_t)v[9 + k]);
    }
}

// The result is cleared first, so the half that does not apply to the kind reads as zero.
void to_blended(uint32_t kind, const int32_t v[12], PsxMotionBlended *out) {
    *out = PsxMotionBlended{};
    if (is_matrix(kind)) {
        for (int k = 0; k < 9; k++) out->matrix.r[k] = (int16_t)v[k];
        for (int k = 0; k < 3; k++) out->matrix.t[k] = v[9 + k];
    } else {
        for (int k = 0; k < value_count(kind); k++) out->values[k] = v[k];
    }
}
}  // namespace

// All three arrays get the full capacity, which is enough for the pairs because each newer entry
// forms at most one. The set starts with no valid capture, so psx_motion_begin must come before
// tracking. The caller owns the set and frees it with psx_motion_set_destroy.
PsxMotionSet *psx_motion_set_create(uint32_t capacity) {
    if (!capacity) return nullptr;
    auto *set = static_cast<PsxMotionSet *>(zeroed_array(1, sizeof(PsxMotionSet)));
    if (!set) return nullptr;
    set->capacity = capacity;
    set->capture[0].entries = static_cast<PsxMotionEntry *>(zeroed_array(capacity, sizeof(PsxMotionEntry)));
    set->capture[1].entries = static_cast<PsxMotionEntry *>(zeroed_array(capacity, sizeof(PsxMotionEntry)));
    set->pairs = static_cast<PsxMotionPair *>(zeroed_array(capacity, sizeof(PsxMotionPair)));
    if (!set->capture[0].entries || !set->capture[1].entries || !set->pairs) {
        // The set was zeroed, so arrays that were not allocated are null, and freeing null does
        // nothing.
        psx_motion_set_destroy(set);
        return nullptr;
    }
    return set;
}

void psx_motion_set_destroy(PsxMotionSet *set) {
    if (!set) return;
    std::free(set->capture[0].entries);
    std::free(set->capture[1].entries);
    std::free(set->pairs);
    std::free(set);
}

// Forgets both captures but keeps the memory. Pairs are possible again only after two more
// psx_motion_begin calls, since the first finds no valid predecessor.
void psx_motion_invalidate(PsxMotionSet *set) {
    if (!set) return;
    for (PsxMotionCapture &c : set->capture) c.count = 0, c.valid = 0, c.sorted = 0;
    set->previous_valid = 0;
    set->pair_count = 0;
    set->distance = 0;
}

void psx_motion_begin(PsxMotionSet *set, uint32_t frame) {
    if (!set) return;
    // Must be read before the switch below, while current still names the capture just finished.
    set->previous_valid = set->capture[set->current].valid;
    // The two captures take turns: the finished one becomes the older, and the one before it is
    // overwritten.
    set->current ^= 1;
    PsxMotionCapture &c = set->capture[set->current];
    c.count = 0;
    c.frame = frame;
    c.valid = 1;
    c.sorted = 0;
    set->pair_count = 0;
    set->distance = 0;
}

// Reads the object from guest memory at once, so it must already hold this frame's values. Returns
// 0 without recording for an unknown kind, before the first psx_motion_begin or when the set is
// full. Tracking one object twice is allowed, and the later record wins on sorting.
int psx_motion_track(PsxMotionSet *set, uint32_t kind, uint32_t address, uint32_t tag) {
    if (kind < 1 || kind > 7 || !set) return 0;
    PsxMotionCapture &c = set->capture[set->current];
    if (!c.valid || c.count >= set->capacity) return 0;
    PsxMotionEntry &e = c.entries[c.count];
    e = PsxMotionEntry{};
    e.address = address;
    e.tag = tag;
    e.kind = (uint8_t)kind;
    e.sequence = c.count++;
    // A new entry breaks the order, so the next psx_motion_prepare must sort again.
    c.sorted = 0;
    read_entry(e);
    return 1;
}

// Call it after the frame's tracking and before psx_motion_apply, which works from the pairs built
// here. The statistics are filled in on the early returns too.
uint32_t psx_motion_prepare(PsxMotionSet *set, const PsxMotionLimits *limits, PsxMotionStats *stats) {
    PsxMotionStats st{};
    if (!set || !set->capture[set->current].valid) {
        if (stats) *stats = st;
        return 0;
    }
    PsxMotionCapture &now = set->capture[set->current];
    PsxMotionCapture &old = set->capture[set->current ^ 1];
    sort_capture(now);
    set->pair_count = 0;
    set->distance = 0;
    st.entries = now.count;
    // Unsigned, so a frame number that went back gives a huge distance and fails the d > 8 test;
    // the same frame gives 0 and fails too.
    const uint32_t d = now.frame - old.frame;
    if (!set->previous_valid || !old.valid || d < 1 || d > 8) {
        st.unmatched = now.count;
        if (stats) *stats = st;
        return 0;
    }
    sort_capture(old);
    const PsxMotionLimits lim = limits ? *limits : PsxMotionLimits{0, 0};
    // The allowance grows with the gap: 50 per frame over 2 frames permits 100. The angle limit is
    // not scaled.
    const double L = lim.per_frame > 0 ? d * lim.per_frame : 0;
    // Walks both sorted captures once. With older A, C and newer A, B, C, A pairs as (0, 0), B
    // moves at on to C and stays unmatched, and C pairs as (1, 2).
    uint32_t at = 0;
    for (uint32_t i = 0; i < now.count; i++) {
        const PsxMotionEntry &n = now.entries[i];
        while (at < old.count && object_less(old.entries[at], n)) at++;
        // A different tag at the same address and kind counts as another object, so the entry is
        // unmatched, not rejected.
        if (at >= old.count || !same_object(old.entries[at], n) || old.entries[at].tag != n.tag) {
            st.unmatched++;
            continue;
        }
        if (!plausible(old.entries[at], n, L, lim.angle)) {
            st.rejected++;
            continue;
        }
        set->pairs[set->pair_count++] = PsxMotionPair{at, i};
    }
    set->distance = d;
    st.pairs = set->pair_count;
    st.distance = d;
    if (stats) *stats = st;
    return set->pair_count;
}

// Blends from the two captures, not from what guest memory holds now, so repeated calls with
// different fractions do not build on each other. Objects without a pair are not written.
void psx_motion_apply(PsxMotionSet *set, double fraction) {
    if (!set) return;
    const PsxMotionCapture &now = set->capture[set->current];
    const PsxMotionCapture &old = set->capture[set->current ^ 1];
    for (uint32_t p = 0; p < set->pair_count; p++) {
        const PsxMotionEntry &o = old.entries[set->pairs[p].older], &n = now.entries[set->pairs[p].newer];
        int32_t v[12];
        blend_entry(n.kind, o.v, n.v, fraction, v);
        write_entry(n.kind, n.address, v);
    }
}

int psx_motion_blend_at(PsxMotionSet *set, uint32_t kind, uint32_t address, double fraction, PsxMotionBlended *out) {
    if (!set || !out || !set->capture[set->current].valid) return -1;
    const PsxMotionCapture &now = set->capture[set->current];
    // Before sorting there are no pairs for this capture, so the current value is given. Scanning
    // from the end finds the latest record, the same one sorting would keep.
    if (!now.sorted) {
        for (uint32_t i = now.count; i-- > 0;)
            if (now.entries[i].address == address && now.entries[i].kind == kind) {
                to_blended(kind, now.entries[i].v, out);
                return 0;
            }
        return -1;
    }
    PsxMotionEntry key{};
    key.address = address;
    key.kind = (uint8_t)kind;
    const PsxMotionEntry *first = now.entries, *end = first + now.count;
    const PsxMotionEntry *e = std::lower_bound(first, end, key, object_less);
    if (e == end || !same_object(*e, key)) return -1;
    // Pairs refer to entries by sorted position, so the search result is turned into an index to
    // compare.
    const uint32_t index = (uint32_t)(e - first);
    for (uint32_t p = 0; p < set->pair_count; p++) {
        if (set->pairs[p].newer != index) continue;
        int32_t v[12];
        blend_entry(kind, set->capture[set->current ^ 1].entries[set->pairs[p].older].v, e->v, fraction, v);
        to_blended(kind, v, out);
        return 1;
    }
    to_blended(kind, e->v, out);
    return 0;
}

int psx_motion_blend_matrix(const PsxMotionMatrix *older, const PsxMotionMatrix *newer, double fraction,
                            double angle_limit, PsxMotionMatrix *out) {
    int32_t a[9], b[9], r[9];
    for (int k = 0; k < 9; k++) a[k] = older->r[k], b[k] = newer->r[k];
    // Starts as the newer matrix, so a refused rotation leaves the translation unblended as well.
    // out is written last and may be the same object as either input.
    PsxMotionMatrix m = *newer;
    m.pad = 0;
    const int ok = blend_rotation(a, b, fraction, angle_limit, r);
    if (ok) {
        for (int k = 0; k < 9; k++) m.r[k] = (int16_t)r[k];
        for (int k = 0; k < 3; k++) m.t[k] = lerp(older->t[k], newer->t[k], fraction);
    }
    *out = m;
    return ok;
}

void psx_motion_read_matrix(uint32_t address, PsxMotionMatrix *out) {
    *out = PsxMotionMatrix{};
    // The nine halfwords end at byte 18 and the translations start at 20; the padding between is
    // not read and stays 0 in out.
    for (int k = 0; k < 9; k++) out->r[k] = (int16_t)psx_read_half(address + 2 * (uint32_t)k);
    for (int k = 0; k < 3; k++) out->t[k] = (int32_t)psx_read_word(address + 20 + 4 * (uint32_t)k);
}

void psx_motion_write_matrix(uint32_t address, const PsxMotionMatrix *matrix, int with_rotation) {
    // Without the rotation only the three words from byte 20 on are written.
    if (with_rotation)
        for (int k = 0; k < 9; k++) psx_host_write_half(address + 2 * (uint32_t)k, (uint16_t)matrix->r[k]);
    for (int k = 0; k < 3; k++) psx_host_write_word(address + 20 + 4 * (uint32_t)k, (uint32_t)matrix->t[k]);
}

uint32_t psx_motion_identity(uint32_t a, uint32_t b, uint32_t c) {
    uint32_t h = 0x811C9DC5u;
    // The order of the arguments counts, so the same object must be described in the same order
    // each time to get the same value.
    for (uint32_t word : {a, b, c})
        for (int k = 0; k < 4; k++) h = (h ^ ((word >> (8 * k)) & 0xFF)) * 16777619u;
    return h;
}
