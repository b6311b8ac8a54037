// Dispatch tables of the test game: function entries, the alias entry and every block start
// (resume rows carry their own address as resume pc), the text each function was translated
// from, and the word index over the text.
#include "testgame.h"

namespace {
// Finds the table row that starts at an address. It can name psx_testgame_game_rows before the
// definition below because it is evaluated only later, for the index, when the constexpr rows are
// complete.
constexpr uint16_t row_number(uint32_t address) {
    // The first match wins, so a second row with the same address would never reach the index.
    for (uint32_t i = 0; i < TG_GAME_ROWS; i++)
        if (psx_testgame_game_rows[i].address == address) return (uint16_t)(i + 1);
    // 0 means no row starts here, which is why matches are stored one up: TG_SUM is at position 6
    // and gives 7.
    return 0;
}
}  // namespace

extern "C" {

// Start and length in bytes: TG_VSYNC's 0x148 runs from 0x80010400 to 0x80010548, the end of its
// last block. The third field of each dispatch row is a position in this list, so inserting or
// reordering a range means renumbering the rows.
constexpr PsxGameCodeRange psx_testgame_code_ranges[TG_CODE_RANGES] = {
    {TG_MAIN, 0x80}, {TG_SUM, 0x24}, {TG_MIX, 0x58}, {TG_CHAIN, 0x08},
    {TG_TAIL, 0x0C}, {TG_BADSP, 0x0C}, {TG_BAIL_MAIN, 0x1C}, {TG_PROBE, 0x0C},
    {TG_MEMSET, 0x20}, {TG_MEMCPY, 0x28}, {TG_CHECKSUM, 0x28}, {TG_MATVEC, 0x138},
    {TG_LIST, 0x38}, {TG_TRANSFORM, 0x68}, {TG_VSYNC, 0x148},
};

// A resume pc of 0 enters the function at its top; any other value must have a matching case in
// that function's resume switch, which otherwise falls through to the entry. TG_SUM_LOOP is the
// alias: resume pc 0, with a function of its own. TG_MATVEC loops back to its entry, so it needs
// no loop row.
constexpr PsxGameDispatchRow psx_testgame_game_rows[TG_GAME_ROWS] = {
    {TG_MAIN, 0, 0, 1, func_80010000},
    {TG_MAIN_R1, TG_MAIN_R1, 0, 1, func_80010000},
    {TG_MAIN_R2, TG_MAIN_R2, 0, 1, func_80010000},
    {TG_MAIN_R3, TG_MAIN_R3, 0, 1, func_80010000},
    {TG_MAIN_R4, TG_MAIN_R4, 0, 1, func_80010000},
    {TG_MAIN_R5, TG_MAIN_R5, 0, 1, func_80010000},
    {TG_SUM, 0, 1, 1, func_80010080},
    {TG_SUM_LOOP, 0, 1, 1, func_80010088},
    {TG_SUM_EXIT, TG_SUM_EXIT, 1, 1, func_80010080},
    {TG_MIX, 0, 2, 1, func_800100A4},
    {TG_MIX_NOT_TAKEN, TG_MIX_NOT_TAKEN, 2, 1, func_800100A4},
    {TG_MIX_TAKEN, TG_MIX_TAKEN, 2, 1, func_800100A4},
    {TG_CHAIN, 0, 3, 1, func_800100FC},
    {TG_TAIL, 0, 4, 1, func_80010104},
    {TG_BADSP, 0, 5, 1, func_80010118},
    {TG_BAIL_MAIN, 0, 6, 1, func_8001012C},
    {TG_BAIL_MAIN_R1, TG_BAIL_MAIN_R1, 6, 1, func_8001012C},
    {TG_PROBE, 0, 7, 1, func_80010148},
    {TG_MEMSET, 0, 8, 1, func_80010180},
    {TG_MEMSET_LOOP, TG_MEMSET_LOOP, 8, 1, func_80010180},
    {TG_MEMSET_EXIT, TG_MEMSET_EXIT, 8, 1, func_80010180},
    {TG_MEMCPY, 0, 9, 1, func_800101A0},
    {TG_MEMCPY_LOOP, TG_MEMCPY_LOOP, 9, 1, func_800101A0},
    {TG_MEMCPY_EXIT, TG_MEMCPY_EXIT, 9, 1, func_800101A0},
    {TG_CHECKSUM, 0, 10, 1, func_800101C8},
    {TG_CHECKSUM_LOOP, TG_CHECKSUM_LOOP, 10, 1, func_800101C8},
    {TG_CHECKSUM_EXIT, TG_CHECKSUM_EXIT, 10, 1, func_800101C8},
    {TG_MATVEC, 0, 11, 1, func_800101F0},
    {TG_MATVEC_EXIT, TG_MATVEC_EXIT, 11, 1, func_800101F0},
    {TG_LIST, 0, 12, 1, func_80010328},
    {TG_LIST_PASS, TG_LIST_PASS, 12, 1, func_80010328},
    {TG_LIST_NODE, TG_LIST_NODE, 12, 1, func_80010328},
    {TG_LIST_NEXT_PASS, TG_LIST_NEXT_PASS, 12, 1, func_80010328},
    {TG_LIST_EXIT, TG_LIST_EXIT, 12, 1, func_80010328},
    {TG_TRANSFORM, 0, 13, 1, func_80010360},
    {TG_TRANSFORM_LOOP, TG_TRANSFORM_LOOP, 13, 1, func_80010360},
    {TG_TRANSFORM_FRONT, TG_TRANSFORM_FRONT, 13, 1, func_80010360},
    {TG_TRANSFORM_NEXT, TG_TRANSFORM_NEXT, 13, 1, func_80010360},
    {TG_TRANSFORM_EXIT, TG_TRANSFORM_EXIT, 13, 1, func_80010360},
    {TG_VSYNC, 0, 14, 1, func_80010400},
    {TG_VSYNC_QUERY, TG_VSYNC_QUERY, 14, 1, func_80010400},
    {TG_VSYNC_WAIT, TG_VSYNC_WAIT, 14, 1, func_80010400},
    {TG_VSYNC_LEAVE, TG_VSYNC_LEAVE, 14, 1, func_80010400},
};

// Element k holds the row number for the word at TG_TEXT_LO + 4 * k, so a lookup needs no search.
constexpr uint16_t psx_testgame_game_index[TG_INDEX_WORDS] = {
#define TG_W(k) row_number(TG_TEXT_LO + 4 * (k))
#define TG_W8(k) TG_W(k), TG_W(k + 1), TG_W(k + 2), TG_W(k + 3), TG_W(k + 4), TG_W(k + 5), TG_W(k + 6), TG_W(k + 7)
#define TG_W64(k) TG_W8(k), TG_W8(k + 8), TG_W8(k + 16), TG_W8(k + 24), TG_W8(k + 32), TG_W8(k + 40), TG_W8(k + 48), TG_W8(k + 56)
    TG_W64(0), TG_W64(64), TG_W64(128), TG_W64(192), TG_W64(256), TG_W64(320),
#undef TG_W64
#undef TG_W8
#undef TG_W
};

const PsxGeneratedTables psx_testgame_tables = PSX_TESTGAME_TABLES_INIT;

}  // extern "C"

// Six groups of 64 fill the index. With a larger TG_INDEX_WORDS the remaining elements would
// silently be 0 and read as having no row.
static_assert(TG_INDEX_WORDS == 384, "the index covers the whole text");
