#include "tgame_loops.h"

#include <utility>
#include <vector>

#include "gte.h"
#include "psx_loadstore.h"
#include "testgame.h"

namespace {
// A fixed sequence of pseudo-random words, so that every call of one size sees the same data.
struct Words {
    uint32_t x = 0x9E3779B9u;
    uint32_t next() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }
    // A value in [-range, range].
    int32_t within(int32_t range) { return (int32_t)(next() % (uint32_t)(2 * range + 1)) - range; }
};

void fill(uint32_t address, uint32_t words, Words &w) {
    for (uint32_t i = 0; i < words; i++) psx_host_write_word(address + 4 * i, w.next());
}

void args(TgMachine &m, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3) {
    m.cpu.gpr[R_A0] = a0;
    m.cpu.gpr[R_A1] = a1;
    m.cpu.gpr[R_A2] = a2;
    m.cpu.gpr[R_A3] = a3;
    m.cpu.gpr[R_RA] = 0;   // the call is the whole program
}

void setup_memset(TgMachine &m, uint32_t words) { args(m, TG_BUF_B, 0x5A5AA5A5u, words, 0); }

void setup_memcpy(TgMachine &m, uint32_t words) {
    Words w;
    fill(TG_BUF_A, words, w);
    args(m, TG_BUF_B, TG_BUF_A, words, 0);
}

void setup_checksum(TgMachine &m, uint32_t words) {
    Words w;
    fill(TG_BUF_A, words, w);
    args(m, TG_BUF_A, words, 0, 0);
}

// A 4.12 matrix with entries up to +-1.0 and vectors of 16-bit components.
void setup_matvec(TgMachine &m, uint32_t vectors) {
    Words w;
    for (uint32_t i = 0; i < 16; i++) psx_host_write_word(TG_MATRIX + 4 * i, (uint32_t)w.within(0x1000));
    for (uint32_t i = 0; i < 4 * vectors; i++) psx_host_write_word(TG_BUF_A + 4 * i, (uint32_t)w.within(0x7FFF));
    args(m, TG_MATRIX, TG_BUF_A, TG_BUF_B, vectors);
}

// Nodes scattered over the buffer in a shuffled order, walked in eight passes.
void setup_list(TgMachine &m, uint32_t nodes) {
    Words w;
    std::vector<uint32_t> slot(nodes);
    for (uint32_t i = 0; i < nodes; i++) slot[i] = i;
    for (uint32_t i = nodes; i > 1; i--) std::swap(slot[i - 1], slot[w.next() % i]);
    for (uint32_t i = 0; i < nodes; i++) {
        uint32_t at = TG_BUF_A + 8 * slot[i];
        psx_host_write_word(at, i + 1 < nodes ? TG_BUF_A + 8 * slot[i + 1] : 0);
        psx_host_write_word(at + 4, w.next() & 0xFFFFu);
    }
    args(m, TG_BUF_A + 8 * slot[0], 8, 0, 0);
}

// A camera 4000 units away looking at triangles of small random vertices, about half of
// them facing it.
void setup_transform(TgMachine &m, uint32_t triangles) {
    Words w;
    const uint32_t ctrl[][2] = {{0, 0x00000FA0}, {1, 0x01000000}, {2, 0x00000F80}, {3, 0xFF000100},
                                {4, 0x0FC0},     {5, 12},         {6, -30u},      {7, 4000},
                                {24, 160u << 16}, {25, 120u << 16}, {26, 300},    {27, 0xFF00},
                                {28, 0x01400000}, {29, 0x555},     {30, 0x400}};
    for (const auto &c : ctrl) gte_write_ctrl(&m.cpu, c[0], c[1]);
    for (uint32_t i = 0; i < 3 * triangles; i++) {
        uint32_t x = (uint32_t)w.within(500) & 0xFFFFu, y = (uint32_t)w.within(500) & 0xFFFFu;
        psx_host_write_word(TG_BUF_A + 8 * i, (y << 16) | x);
        psx_host_write_word(TG_BUF_A + 8 * i + 4, (uint32_t)w.within(500));
    }
    args(m, TG_BUF_A, triangles, TG_BUF_B, 0);
}
}  // namespace

const TgLoop kTgLoops[6] = {
    {"memset", TG_MEMSET, setup_memset, 32768},
    {"memcpy", TG_MEMCPY, setup_memcpy, 32768},
    {"checksum", TG_CHECKSUM, setup_checksum, 32768},
    {"matvec", TG_MATVEC, setup_matvec, 2048},
    {"list", TG_LIST, setup_list, 4096},
    {"transform", TG_TRANSFORM, setup_transform, 6000},
};
