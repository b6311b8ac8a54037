// Room devices/mdec (runtime/devices/mdec): the MDEC picture decoder, its commands, block decode,
// IDCT kernels and colour conversion, self-test and snapshot. It uses the core (its device entry,
// DMA and clock) and common helpers.
//
// MDEC picture decoder: data port 0x1F801820 and control/status 0x1F801824, DMA channels 0
// (parameters in) and 1 (pixels out), its snapshot section, activity queries and debug state.
#pragma once
#include <cstddef>
#include <cstdint>

#include "psx_device.h"

extern "C" {

// Reset and self-test of the fast paths; a mismatch is a fatal stop.
void mdec_init(void);

// The ports. A decode hands each block (monochrome) or macroblock (colour) on as soon as its
// parameters are in; the CPU reads a colour macroblock from the data port as its 8 x 8 blocks
// Y1..Y4 in turn, where DMA channel 1 gets it in rows of 16 pixels.
uint32_t mdec_read(uint32_t address);
void mdec_write(uint32_t address, uint32_t value);

// DMA channels 0 (data in) and 1 (decoded data out). Channel 0 passes words as bytes of RAM
// holding little-endian words; it may deliver while a command wants parameters (pending output
// or not) and, with no command waiting, once the output has been read.
int mdec_dma_write_ready(void);
void mdec_dma_write_word(uint32_t word);
uint32_t mdec_dma_write_words(const uint8_t *words, uint32_t count);   // words taken
int mdec_dma_read_ready(void);
uint32_t mdec_dma_read_word(void);
uint32_t mdec_dma_read_words(uint32_t *dst, uint32_t count);        // words delivered
void mdec_debug_dma_in_start(uint32_t address);
void mdec_debug_dma_in_end(uint32_t address, uint32_t words);
void mdec_debug_dma_out_start(uint32_t address);
void mdec_debug_dma_out_end(uint32_t address, uint32_t words);

// Snapshot section, version 2: 340 + 2 * parameter count + output length bytes.
uint32_t mdec_snapshot_bytes(void);                  // 0 when the section would pass 4 GiB
int mdec_snapshot_write(void *buffer);               // mdec_snapshot_bytes() bytes
int mdec_snapshot_validate(const void *data, uint32_t size, char *err, size_t err_size);
int mdec_snapshot_read(const void *data, uint32_t size, char *err, size_t err_size);   // refused: nothing changed

// Activity: decode commands since the process started, and the age of the last colour decode.
uint32_t mdec_get_decode_count(void);
int mdec_recently_active(uint32_t n);                // a colour decode within n * 10 ms + 5 ms
int64_t mdec_color_age_cycles(void);                 // -1 when none

struct MdecDebugState {
    uint32_t command, expected, received, output_length, output_position;
    uint32_t depth, signed_flag, bit15_flag, active, reserved_flag, dma_in_enable, dma_out_enable;
    uint32_t last_status, units_decoded, blocks_decoded, decode_result, halfwords_consumed;
    uint32_t halfwords_given, dma_in_words, words_read, underruns;
};

// The debug event ring (4096 events): what the decoder did and its counters right after.
enum : uint32_t {
    MDEC_EVENT_RESET = 1, MDEC_EVENT_CTRL_WRITE, MDEC_EVENT_CMD_BEGIN, MDEC_EVENT_CMD_DONE, MDEC_EVENT_DECODE_DONE,
    MDEC_EVENT_DMA_IN_START, MDEC_EVENT_DMA_IN_END, MDEC_EVENT_DMA_OUT_START, MDEC_EVENT_DMA_OUT_END,
    MDEC_EVENT_OUTPUT_DRAINED, MDEC_EVENT_READ_UNDERFLOW,
};
struct MdecDebugEvent {
    uint64_t seq;
    uint32_t frame;
    uint32_t kind;                 // MDEC_EVENT_*
    uint32_t value;                // the word written, the command, or the DMA address or words
    uint32_t command, input_count, expected_halfwords, output_size, output_pos;
    uint32_t macroblocks, blocks, stop_reason, underruns;
};

void mdec_debug_get_state(MdecDebugState *out);
uint64_t mdec_debug_get_event_total(void);
// Copies the events numbered [max(from, total - 4096), min(to, total)), at most max; the count.
uint32_t mdec_debug_copy_events(uint64_t from, uint64_t to, MdecDebugEvent *out, uint32_t max);
void mdec_debug_clear(void);
// The name of an event kind ("unknown" for any other value).
const char *mdec_debug_event_name(uint32_t kind);

extern const PsxDevice g_mdec_device;

}  // extern "C"
