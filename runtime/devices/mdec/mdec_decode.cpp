// The decode command as its parameters arrive: every monochrome block, and every colour
// macroblock (Cr, Cb, Y1..Y4), is decoded as soon as its last halfword is in, as the console's
// decoder does, so its pixels can be read while the rest of the stream is still coming. The
// last parameter ends the command: a block or macroblock begun then is finished or dropped.
#include "mdec_internal.h"
#include "psx_clock.h"

namespace {

constexpr uint16_t kEndOfBlock = 0xFE00;

// The scale table in the IDCT's forms, made when a decode begins (no scale command can come
// while it runs).
alignas(16) MdecIdctPlan s_plan;

inline bool colour(void) { return g_mdec.depth >= 2; }
inline uint32_t unit_blocks(void) { return colour() ? 6 : 1; }

// Status bits 18-16 while a block comes in: Cr 4, Cb 5, Y1..Y4 0..3 (monochrome: 4).
inline uint8_t incoming_block(uint32_t done) { return !colour() ? 4 : done < 2 ? (uint8_t)(4 + done) : (uint8_t)(done - 2); }

// The output buffer holds `more` bytes past the output length (grown by doubling).
inline bool room_for(uint32_t more) {
    const uint64_t need = (uint64_t)g_mdec.output_length + more;
    return need <= 0xFFFFFFFFu && mdec_grow_output((uint32_t)need);
}

void decode_mono(const uint16_t *p, uint32_t n, const MdecIdctPlan &plan, uint32_t &pos) {
    MdecState &m = g_mdec;
    alignas(16) int16_t a[64];
    const uint32_t bytes = mdec_mono_bytes(m.depth);
    while (pos < n) {
        mdec_rle_block(p, n, &pos, m.quant_y, a);
        g_mdec_kernels.idct(a, &plan);
        m.blocks_decoded++;
        if (room_for(bytes)) {
            mdec_put_mono(a, m.depth, m.is_signed, m.output + m.output_length);
            m.output_length += bytes;
        }
        m.units_decoded++;
    }
}

// Macroblocks from p[pos .. n). 1 when each was complete; else 2 + the blocks there were of
// the one the halfwords ran out in (3 after Cr .. 7 after Y3), which is dropped without output.
uint32_t decode_colour(const uint16_t *p, uint32_t n, const MdecIdctPlan &plan, uint32_t &pos) {
    MdecState &m = g_mdec;
    alignas(16) int16_t blocks[6][64];
    const uint32_t bytes = m.depth == 2 ? 768 : 512;
    while (pos < n) {
        for (int j = 0; j < 6; j++) {
            if (!mdec_rle_block(p, n, &pos, j < 2 ? m.quant_c : m.quant_y, blocks[j])) return 2 + (uint32_t)j;
            g_mdec_kernels.idct(blocks[j], &plan);
            m.blocks_decoded++;
        }
        if (room_for(bytes)) {
            mdec_put_macroblock(blocks, m.depth, m.is_signed, m.bit15, m.output + m.output_length);
            m.output_length += bytes;
        }
        m.units_decoded++;
    }
    return 1;
}

// Decodes p[halfwords consumed .. end).
uint32_t decode_range(uint32_t end) {
    MdecState &m = g_mdec;
    const uint16_t *p = (const uint16_t *)m.params;
    uint32_t pos = m.halfwords_consumed, result = 1;
    if (colour()) result = decode_colour(p, end, s_plan, pos);
    else decode_mono(p, end, s_plan, pos);
    m.halfwords_consumed = pos;
    return result;
}

// Follows the block boundaries of the halfwords not yet scanned: true at the end of a unit
// (its last block's last halfword at scan_pos - 1). Filler (0xFE00) before a block is skipped;
// a block ends with its end mark, or when its position reaches or passes 63.
bool scan_to_unit_end(void) {
    MdecState &m = g_mdec;
    const uint16_t *p = (const uint16_t *)m.params;
    const uint32_t n = m.received, per_unit = unit_blocks();
    uint32_t i = m.scan_pos, k = m.scan_k, blocks = m.scan_blocks;
    bool in_block = m.scan_in_block, unit_end = false;
    while (i < n) {
        const uint16_t h = p[i++];
        if (!in_block) {
            in_block = h != kEndOfBlock;
            k = 0;
            continue;
        }
        if (h != kEndOfBlock && (k += (h >> 10) + 1u) < 63) continue;
        in_block = false;
        if (++blocks == per_unit) {
            blocks = 0;
            unit_end = true;
            break;
        }
    }
    m.scan_pos = i;
    m.scan_k = (uint8_t)k;
    m.scan_blocks = (uint8_t)blocks;
    m.scan_in_block = in_block;
    m.current_block = incoming_block(blocks);
    return unit_end;
}

}  // namespace

void mdec_decode_begin(void) {
    MdecState &m = g_mdec;
    m.units_decoded = m.blocks_decoded = m.decode_result = m.halfwords_consumed = m.halfwords_given = 0;
    m.output_length = m.output_position = m.words_read = m.underruns = 0;
    m.scan_pos = 0;
    m.scan_blocks = m.scan_in_block = m.scan_k = 0;
    mdec_idct_prepare(&s_plan, m.scale);
}

void mdec_decode_progress(void) {
    MdecState &m = g_mdec;
    uint32_t end = 0;
    while (scan_to_unit_end()) end = m.scan_pos;
    if (end) decode_range(end);
}

void mdec_decode_finish(void) {
    MdecState &m = g_mdec;
    g_mdec_decode_count++;
    m.halfwords_given = m.received;
    // Everything is in: the rest decodes at once, a block begun running to the last halfword.
    // Filler at the end starts no block (the last block's own end mark among it changes
    // nothing: that block ends with the halfwords either way).
    const uint16_t *p = (const uint16_t *)m.params;
    uint32_t end = m.received;
    while (end > m.halfwords_consumed && p[end - 1] == kEndOfBlock) end--;
    m.decode_result = end > m.halfwords_consumed ? decode_range(end) : 1;
    m.halfwords_consumed = m.received;   // the filler is read and passed over
    m.current_block = 4;
    if (colour()) mdec_last_color_decode_cycle = (int64_t)psx_cycle_count;
}

void mdec_decode_resume(void) {
    MdecState &m = g_mdec;
    m.scan_pos = m.halfwords_consumed;
    m.scan_blocks = m.scan_in_block = m.scan_k = 0;
    mdec_idct_prepare(&s_plan, m.scale);
    mdec_decode_progress();
}

uint32_t mdec_output_block(void) {
    const MdecState &m = g_mdec;
    if (!colour()) return 4;
    const uint32_t per_block = m.depth == 2 ? 192 : 128;   // bytes of an 8 x 8 block
    return (m.output_position % (4 * per_block)) / per_block;
}
