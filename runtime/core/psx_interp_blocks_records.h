// The decoded records of the straight-line runs: how each word runs, its fields, and the
// run that holds them. Internal to the decoded runs (psx_interp_blocks.cpp).
#pragma once
#include <cstdint>

#include "psx_interp_blocks.h"

namespace interp_blocks {

// How a decoded word runs: the common ALU forms, the word, halfword and byte loads and
// stores, and the multiply/divide unit's words, with their fields taken out once; every other
// straight-line word through the interpreter's own step.
enum Kind : uint8_t {
    K_STEP,
    K_ADDU, K_SUBU, K_AND, K_OR, K_XOR, K_NOR, K_SLT, K_SLTU,
    K_SLL, K_SRL, K_SRA, K_SLLV, K_SRLV, K_SRAV,
    K_ADDIU, K_SLTI, K_SLTIU, K_ANDI, K_ORI, K_XORI, K_LUI,
    K_LW, K_SW,
    K_LH, K_LHU, K_SB, K_SH,
    K_LB, K_LBU, K_SWL, K_SWR,   // the last of the loads and stores
    K_MULT, K_MULTU, K_DIV, K_DIVU, K_MFHI, K_MFLO, K_MTHI, K_MTLO,
    K_NOP,      // word 0 in a delay slot
    K_SYSCALL,  // the critical-section services in place, any other code through the full step
    K_BRANCH,   // a control transfer that ends the run, its delay slot through the full step
    // Control transfers whose delay slot is decoded with them (Block::slot); JAL resolves its
    // call after the slot.
    K_BEQ, K_BNE, K_BLEZ, K_BGTZ, K_BLTZ, K_BGEZ, K_BLTZAL, K_BGEZAL, K_J, K_JR, K_JAL,
};

struct Rec {
    uint8_t kind, rs, rt, rd;
    uint8_t cost;    // most cycles its step charges on the local path; kSlowPath: never there
    uint32_t clear;  // bit k: its timing step clears load-delay slot k (never slot 0)
    uint32_t imm;    // sign- or zero-extended immediate, shift amount, or the LUI value
    uint32_t word;
};

constexpr uint8_t kSlowPath = 0xFF;

// What a pass of a loop of one run over itself does from the load-delay fields it names:
// kPassSteady, it ends with them again, charging `cycles` (psx_interp_blocks_loop.h).
enum PassVerdict : uint8_t { kPassUnknown, kPassSteady, kPassRefused };
struct LoopPass {
    uint32_t latency, cycles;
    uint16_t need;   // the room the pass needs: the sum of its records' most cycles
    uint8_t index, count, pending, last, calm;
    uint8_t verdict;
};

struct Block {
    uint32_t pc;      // start pc (where the table lists the slot as holding a run)
    uint32_t count;   // straight-line words from pc (0: the word at pc needs the full step)
    uint32_t span;    // words compared on entry: the run and the word that ended it
    uint32_t busy;    // runs of it executing (a handler called out may interpret again)
    uint32_t local;   // leading records the local path can take
    uint32_t tags_words;   // leading words the instruction cache held at tags_at (0: none known)
    uint64_t tags_at;      // g_psx_icache.tag_writes when they were found
    uint32_t marks_words;  // leading words marked executed, page too, at marks_at (0: none known)
    uint32_t marks_at;     // g_dirty_marks.code_writes when they were found
    uint32_t words[kInterpBlockWords + 1];
    Rec recs[kInterpBlockWords];
    Rec slot;         // the delay slot of a final K_BEQ..K_JAL
    LoopPass pass;    // its last pass over itself, as a loop of one run
};

static_assert(sizeof(Block) == 848, "the table's bound stated in psx_interp_blocks.h");

}  // namespace interp_blocks
