// The test game variant: hand-written translations of the guest program testgame.S and its
// loops (testgame_loops.S) and its loading wait (testgame_load.S), with their own dispatch tables. psx_testgame_tables can be selected at run time
// (psx_dispatch_set_tables) by a build whose linked variant is another one.
#pragma once
#include <cstdint>

#include "psx_generated.h"

enum : uint32_t {
    TG_TEXT_LO = 0x80010000u,
    TG_TEXT_BYTES = 0x600u,
    TG_MAIN = 0x80010000u,
    TG_MAIN_R1 = 0x80010018u, TG_MAIN_R2 = 0x8001002Cu, TG_MAIN_R3 = 0x80010050u,
    TG_MAIN_R4 = 0x80010060u, TG_MAIN_R5 = 0x8001006Cu,
    TG_SUM = 0x80010080u, TG_SUM_LOOP = 0x80010088u, TG_SUM_EXIT = 0x8001009Cu,
    TG_MIX = 0x800100A4u, TG_MIX_NOT_TAKEN = 0x800100E4u, TG_MIX_TAKEN = 0x800100F0u,
    TG_CHAIN = 0x800100FCu, TG_TAIL = 0x80010104u, TG_VENEER = 0x80010110u,
    TG_BADSP = 0x80010118u, TG_HOOKED = 0x80010124u, TG_BAIL_MAIN = 0x8001012Cu, TG_BAIL_MAIN_R1 = 0x8001013Cu,
    // tg_probe and the word of its load (lw $v0, 8($a0)), whose translation the mod hooks reach.
    TG_PROBE = 0x80010148u, TG_PROBE_LOAD = 0x8C820008u,
    // The loops (testgame_loops.S): entries and block starts.
    TG_MEMSET = 0x80010180u, TG_MEMSET_LOOP = 0x80010188u, TG_MEMSET_EXIT = 0x80010198u,
    TG_MEMCPY = 0x800101A0u, TG_MEMCPY_LOOP = 0x800101A8u, TG_MEMCPY_EXIT = 0x800101C0u,
    TG_CHECKSUM = 0x800101C8u, TG_CHECKSUM_LOOP = 0x800101D0u, TG_CHECKSUM_EXIT = 0x800101E8u,
    TG_MATVEC = 0x800101F0u, TG_MATVEC_EXIT = 0x80010320u,
    TG_LIST = 0x80010328u, TG_LIST_PASS = 0x80010330u, TG_LIST_NODE = 0x80010338u, TG_LIST_NEXT_PASS = 0x8001034Cu,
    TG_LIST_EXIT = 0x80010358u,
    TG_TRANSFORM = 0x80010360u, TG_TRANSFORM_LOOP = 0x80010368u, TG_TRANSFORM_FRONT = 0x80010398u,
    TG_TRANSFORM_NEXT = 0x800103B8u, TG_TRANSFORM_EXIT = 0x800103C0u,
    // The loading wait (testgame_load.S): the VSync query's entry and block starts, and the
    // wait that polls it (no translation of its own), with the return address of its query.
    TG_VSYNC = 0x80010400u, TG_VSYNC_QUERY = 0x80010440u, TG_VSYNC_WAIT = 0x80010450u, TG_VSYNC_LEAVE = 0x80010530u,
    TG_WAIT_CD = 0x80010548u, TG_WAIT_CD_SITE = 0x80010560u,
    TG_GAME_ROWS = 43,
    TG_CODE_RANGES = 15,
    TG_INDEX_WORDS = TG_TEXT_BYTES / 4,
    TG_BIOS_ROWS = 2,
};

extern "C" {
extern const PsxGameDispatchRow psx_testgame_game_rows[TG_GAME_ROWS];
extern const PsxGameCodeRange psx_testgame_code_ranges[TG_CODE_RANGES];
extern const uint16_t psx_testgame_game_index[TG_INDEX_WORDS];
extern const PsxGeneratedTables psx_testgame_tables;

// Translated functions, alias entry and body, and the stub of the untranslated veneer.
void func_80010000(CPUState *cpu);
void func_80010080(CPUState *cpu);
void func_80010088(CPUState *cpu);
void psx_alias_body_80010080(CPUState *cpu, uint32_t entry);
void func_800100A4(CPUState *cpu);
void func_800100FC(CPUState *cpu);
void func_80010104(CPUState *cpu);
void func_80010110(CPUState *cpu);
void func_80010118(CPUState *cpu);
void func_8001012C(CPUState *cpu);
void func_80010148(CPUState *cpu);   // tg_probe

// The loops.
void func_80010180(CPUState *cpu);   // tg_memset
void func_800101A0(CPUState *cpu);   // tg_memcpy
void func_800101C8(CPUState *cpu);   // tg_checksum
void func_800101F0(CPUState *cpu);   // tg_matvec
void func_80010328(CPUState *cpu);   // tg_list
void func_80010360(CPUState *cpu);   // tg_transform

// The loading wait.
void func_80010400(CPUState *cpu);   // tg_vsync

// A BIOS routine in the OpenBIOS style with a resume entry, and a BIOS table of its own.
extern const PsxBiosDispatchRow psx_testgame_bios_rows[TG_BIOS_ROWS];
extern const PsxGeneratedTables psx_testgame_bios_tables;
void OpenBIOS_func_1FC00100(CPUState *cpu);
void OpenBIOS_func_1FC00100_cont_BFC00114(CPUState *cpu);
}

// The initializer shared by psx_testgame_tables and the variant's psx_generated_tables.
#define PSX_TESTGAME_TABLES_INIT                                                                  \
    {nullptr, 0, psx_testgame_game_rows, TG_GAME_ROWS, psx_testgame_code_ranges, TG_CODE_RANGES, \
     psx_testgame_game_index, TG_INDEX_WORDS, TG_TEXT_LO & 0x1FFFFFFFu, TG_TEXT_LO & 0x1FFFFFFFu,   \
     (TG_TEXT_LO & 0x1FFFFFFFu) + TG_TEXT_BYTES}
