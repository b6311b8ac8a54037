// Dispatch tables of the test game: function entries, the alias entry and every block start
// (resume rows carry their own address as resume pc), the text each function was translated
// from, and the word index over the text.
#include "testgame.h"

namespace {
constexpr uint16_t row_number(uint32_t address) {
    for (uint32_t i = 0; i < TG_GAME_ROWS; i++)
        if (psx_testgame_game_rows[i].address == address) return (uint16_t)(i + 1);
    return 0;
}
}  // namespace

extern "C" {

constexpr PsxGameCodeRange psx_testgame_code_ranges[TG_CODE_RANGES] = {
    {TG_MAIN, 0x80}, {TG_SUM, 0x24}, {TG_MIX, 0x58}, {TG_CHAIN, 0x08},
    {TG_TAIL, 0x0C}, {TG_BADSP, 0x0C}, {TG_BAIL_MAIN, 0x1C},
};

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
};

constexpr uint16_t psx_testgame_game_index[TG_INDEX_WORDS] = {
#define TG_W(k) row_number(TG_TEXT_LO + 4 * (k))
#define TG_W8(k) TG_W(k), TG_W(k + 1), TG_W(k + 2), TG_W(k + 3), TG_W(k + 4), TG_W(k + 5), TG_W(k + 6), TG_W(k + 7)
    TG_W8(0), TG_W8(8), TG_W8(16), TG_W8(24), TG_W8(32), TG_W8(40), TG_W8(48), TG_W8(56), TG_W8(64), TG_W8(72),
    TG_W(80), TG_W(81),
#undef TG_W8
#undef TG_W
};

const PsxGeneratedTables psx_testgame_tables = PSX_TESTGAME_TABLES_INIT;

}  // extern "C"

static_assert(TG_INDEX_WORDS == 82, "the index covers the whole text");
