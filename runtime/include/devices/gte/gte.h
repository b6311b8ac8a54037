// Room devices/gte (runtime/devices/gte): the geometry coprocessor, its registers and command set,
// its dispatch from the interpreter, exact NCLIP, the precision timeline and the projection
// adjustments. It uses the core (CPU state, the stall model, the COP2 table) and the PGXP room's
// GTE hooks.
//
// The geometry coprocessor (GTE, COP2): register moves and the command set.
//
// Between commands the GTE state is the 64 words gte_data / gte_ctrl of CPUState, always in
// canonical read form (each word is what a move from that register returns). A command
// unpacks them into a GTEState working copy, computes, and packs them back. Nothing here
// allocates; everything runs on the guest thread.
#pragma once
#include <array>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "cpu_state.h"

namespace PSXZorvek::GTE {

// Working copy of the registers for one command, unpacked.
struct GTEState {
    int16_t  v[3][3];        // V0..V2, each X, Y, Z
    uint32_t sxy[4];         // SXY0, SXY1, SXY2, SXYP (packed X low, Y high)
    uint16_t sz[4];          // SZ0..SZ3
    uint32_t rgbc;
    uint32_t rgb[3];         // colour FIFO RGB0..RGB2
    uint32_t res1;
    int16_t  rt[9];          // rotation matrix, row by row
    int32_t  tr[3];
    int16_t  l[9];           // light direction matrix
    int32_t  bk[3];          // background colour
    int16_t  lc[9];          // light colour matrix
    int32_t  fc[3];          // far colour
    int32_t  ofx, ofy;       // screen offset, 16.16
    uint16_t h;              // projection distance (unsigned here, sign-extended on CFC2)
    int16_t  dqa;
    int32_t  dqb;
    int16_t  zsf3, zsf4;
    int16_t  ir[4];          // IR0..IR3
    int32_t  mac[4];         // MAC0..MAC3
    uint16_t otz;
    uint32_t lzcs, lzcr;
    uint32_t flag;
};

}  // namespace PSXZorvek::GTE

// FLAG bits (control register 31).
enum : uint32_t {
    GTE_FLAG_ERROR = 1u << 31,          // summary of GTE_FLAG_ERROR_MASK
    GTE_FLAG_MAC1_POS = 1u << 30, GTE_FLAG_MAC2_POS = 1u << 29, GTE_FLAG_MAC3_POS = 1u << 28,
    GTE_FLAG_MAC1_NEG = 1u << 27, GTE_FLAG_MAC2_NEG = 1u << 26, GTE_FLAG_MAC3_NEG = 1u << 25,
    GTE_FLAG_IR1 = 1u << 24, GTE_FLAG_IR2 = 1u << 23, GTE_FLAG_IR3 = 1u << 22,
    GTE_FLAG_COLOR_R = 1u << 21, GTE_FLAG_COLOR_G = 1u << 20, GTE_FLAG_COLOR_B = 1u << 19,
    GTE_FLAG_SZ_OTZ = 1u << 18,
    GTE_FLAG_DIVIDE = 1u << 17,
    GTE_FLAG_MAC0_POS = 1u << 16, GTE_FLAG_MAC0_NEG = 1u << 15,
    GTE_FLAG_SX2 = 1u << 14, GTE_FLAG_SY2 = 1u << 13,
    GTE_FLAG_IR0 = 1u << 12,
    GTE_FLAG_ERROR_MASK = 0x7F87E000u,
};

// Command opcodes (bits 0-5 of the command word).
enum : uint32_t {
    GTE_OP_RTPS = 0x01, GTE_OP_NCLIP = 0x06, GTE_OP_OP = 0x0C, GTE_OP_DPCS = 0x10,
    GTE_OP_INTPL = 0x11, GTE_OP_MVMVA = 0x12, GTE_OP_NCDS = 0x13, GTE_OP_CDP = 0x14,
    GTE_OP_NCDT = 0x16, GTE_OP_NCCS = 0x1B, GTE_OP_CC = 0x1C, GTE_OP_NCS = 0x1E,
    GTE_OP_NCT = 0x20, GTE_OP_SQR = 0x28, GTE_OP_DPCL = 0x29, GTE_OP_DPCT = 0x2A,
    GTE_OP_AVSZ3 = 0x2D, GTE_OP_AVSZ4 = 0x2E, GTE_OP_RTPT = 0x30, GTE_OP_GPF = 0x3D,
    GTE_OP_GPL = 0x3E, GTE_OP_NCCT = 0x3F,
};

// Moves on the CPU context. Only the low 8 bits of n count; 32..255 read 0 and are ignored
// on write. Reads never change the context.
uint32_t gte_read_data(const CPUState *cpu, uint32_t n);    // MFC2, SWC2
uint32_t gte_read_ctrl(const CPUState *cpu, uint32_t n);    // CFC2
void     gte_write_data(CPUState *cpu, uint32_t n, uint32_t value);   // MTC2, LWC2
// MTC2 and LWC2 where the caller knows the 64 words are canonical (another GTE move or command
// of the same block came last, and nothing between stored a word raw): the write without
// the repair, with the same result.
void     gte_write_data_canonical(CPUState *cpu, uint32_t n, uint32_t value);
void     gte_write_ctrl(CPUState *cpu, uint32_t n, uint32_t value);   // CTC2
// Repairs all 64 words into canonical form (after a snapshot load) and starts a new
// precision generation.
void     gte_canonicalize_cpu_state(CPUState *cpu);
// The same repair without the new generation: what a command's write-back leaves in the words
// it does not compute. It clears g_gte_words_raw.
void     gte_repair_words(CPUState *cpu);
// The repair, only while some word may be raw (g_gte_words_raw): what translated code runs.
inline void gte_repair_words_if_raw(CPUState *cpu) {
    if (__builtin_expect(g_gte_words_raw != 0, 0)) gte_repair_words(cpu);
}
// IRGB (and ORGB) packed from IR1-IR3: each IR / 0x80 clamped to 0..31.
inline uint32_t gte_irgb_field(int16_t ir) {
    const int32_t f = int32_t(ir) >> 7;
    return uint32_t(f < 0 ? 0 : f > 31 ? 31 : f);
}
inline uint32_t gte_irgb_pack(int16_t ir1, int16_t ir2, int16_t ir3) {
    return gte_irgb_field(ir1) | (gte_irgb_field(ir2) << 5) | (gte_irgb_field(ir3) << 10);
}
// The same from the IR1-IR3 words of gte_data: their low halves / 0x80 in four lanes (the
// fourth that of the word after them), clamped, weighted 1, 32, 1024 and 0, and summed.
inline uint32_t gte_irgb_of_words(const uint32_t *data) {
#if defined(__SSE2__)
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + 9));
    v = _mm_srai_epi32(_mm_slli_epi32(v, 16), 23);
    v = _mm_packs_epi32(v, v);   // each -256..255
    v = _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), _mm_set1_epi16(31));
    v = _mm_madd_epi16(v, _mm_setr_epi16(1, 32, 1024, 0, 0, 0, 0, 0));
    return uint32_t(_mm_cvtsi128_si32(_mm_add_epi32(v, _mm_shuffle_epi32(v, 1))));
#else
    return gte_irgb_pack(int16_t(data[9]), int16_t(data[10]), int16_t(data[11]));
#endif
}

// Moves on a working copy: the same rules, without the PGXP and NCLIP side effects.
void     gte_mtc2(PSXZorvek::GTE::GTEState *g, uint8_t n, uint32_t value);
uint32_t gte_mfc2(const PSXZorvek::GTE::GTEState *g, uint8_t n);
void     gte_ctc2(PSXZorvek::GTE::GTEState *g, uint8_t n, uint32_t value);
uint32_t gte_cfc2(const PSXZorvek::GTE::GTEState *g, uint8_t n);

// Working copy from the 64 context words (FLAG starts at 0), and back in canonical form.
void     gte_unpack(const CPUState *cpu, PSXZorvek::GTE::GTEState *g);
void     gte_pack(const PSXZorvek::GTE::GTEState *g, CPUState *cpu);
// The same after a command, which changes no control register but FLAG.
void     gte_pack_results(const PSXZorvek::GTE::GTEState *g, CPUState *cpu);
// NCLIP, AVSZ3 and AVSZ4 read only SXY0-2, SZ0-3, H, ZSF3 and ZSF4 and write MAC0, OTZ and FLAG:
// the working copy of those alone, and back with the rest of the file in canonical form (as
// the whole unpack and pack leave it).
void     gte_unpack_screen(const CPUState *cpu, PSXZorvek::GTE::GTEState *g);
void     gte_pack_screen_results(const PSXZorvek::GTE::GTEState *g, CPUState *cpu);

// One command on the context, then its latency in the stall model. An undefined opcode is
// a fatal stop.
void     gte_execute(CPUState *cpu, uint32_t instruction);
// Guest pc of the COP2 command being executed, for the fatal report of an undefined opcode.
// The interpreter sets it before each command; 0 when the caller does not say.
void     gte_set_command_pc(uint32_t pc);
// After every SWC2 (translated and interpreted): the SXY registers' precise shadows follow the
// stored word.
void     gte_precision_store_word(uint32_t address, uint32_t reg);
// The same without timing, for high-level BIOS emulation.
void     psx_hle_gte_execute(CPUState *cpu, uint32_t instruction);

// Per-command functions on a working copy. Each starts FLAG at 0 and ends with bit 31 set
// from the error mask; they skip the dispatcher's hooks (projection hook, frame sources).
void gte_rtps(PSXZorvek::GTE::GTEState *g, uint32_t instruction);


// Runs the command of `instruction` on a working copy, with FLAG started and finished.
// Returns 0 (and changes nothing) for an undefined opcode.
int  gte_run_command(PSXZorvek::GTE::GTEState *g, uint32_t instruction);

// The reciprocal table of the projection's divide: entry i is max(0, (0x40000 / (i + 0x100)
// + 1) / 2 - 0x101); the last is 0.
inline constexpr std::array<uint8_t, 257> k_gte_unr_table = [] {
    std::array<uint8_t, 257> t{};
    for (int i = 0; i < 257; ++i) {
        const int v = (0x40000 / (i + 0x100) + 1) / 2 - 0x101;
        t[size_t(i)] = uint8_t(v > 0 ? v : 0);
    }
    return t;
}();

// The divide's reciprocal of a depth normalised to 0x8000..0xFFFF: two Newton-Raphson steps
// from the table's guess.
[[gnu::always_inline]] constexpr uint64_t gte_unr_reciprocal(uint64_t dd) {
    const uint64_t u = k_gte_unr_table[size_t((dd - 0x7FC0) >> 7)] + 0x101u;
    dd = (0x2000080u - dd * u) >> 8;
    return (0x80u + dd * u) >> 8;
}

// The projection's unsigned Newton-Raphson quotient of n by d (used when n < 2 * d), at most
// 0x1FFFF. Inline everywhere: the compiled projections run it once a vertex.
[[gnu::always_inline]] inline uint32_t gte_unr_divide(uint32_t n, uint32_t d) {
    const int z = __builtin_clz((uint32_t(uint16_t(d)) << 16) | 0x8000u);   // leading zeros of the 16 bits
    const uint64_t nn = uint64_t(n) << z;
    const uint64_t q = (nn * gte_unr_reciprocal(uint64_t(d) << z) + 0x8000u) >> 16;
    return q > 0x1FFFF ? 0x1FFFF : uint32_t(q);
}

// Per depth d of 1..0x7FFF, the reciprocal shifted back by the depth's leading zeros, halved:
// at least one leading zero makes the shifted value even, and d = 1 gives 2^32, so the half
// fits 32 bits. Entry 0 is 0 (a depth the divide's range never admits).
extern const std::array<uint32_t, 0x8000> k_gte_unr_reciprocals;

// gte_unr_divide for a depth d of 1..0x7FFF (n < 2 * d), by the depth's reciprocal:
// (n << z) * r = n * (r << z) = 2 * n * k_gte_unr_reciprocals[d], so the quotient rounds at
// bit 15 instead of 16. Any d below 0x8000 indexes the table.
[[gnu::always_inline]] inline uint32_t gte_unr_divide_short(uint32_t n, uint32_t d) {
    const uint64_t q = (uint64_t(n) * k_gte_unr_reciprocals[d] + 0x4000u) >> 15;
    return q > 0x1FFFF ? 0x1FFFF : uint32_t(q);
}
