// What a render pass may do to memory: where a guest store goes, which device registers it may
// write, and whether a VRAM write is free, must be journaled first or is refused; the journal
// itself.
#include <cstdlib>
#include <cstring>

#include "render_pass.h"
#include "render_pass_vram.h"

namespace {
constexpr uint32_t kGp0 = 0x1F801810, kGp1 = 0x1F801814;
constexpr uint32_t kScratchpad = 0x1F800000;

bool in(uint32_t a, uint32_t lo, uint32_t hi) { return a >= lo && a <= hi; }

bool inside(int x, int y, int w, int h, int rx, int ry, int rw, int rh) {
    return x >= rx && y >= ry && x + w <= rx + rw && y + h <= ry + rh;
}
}  // namespace

int render_pass_mmio_class(uint32_t address, uint32_t value, int width) {
    const uint32_t p = address & 0x1FFFFFFF;
    if (p == kGp0) return width == 4 ? RENDER_PASS_STORE_HANDLED : RENDER_PASS_STORE_GPU;
    if (p == kGp1) {
        const uint32_t command = value >> 24;
        return width == 4 && (command == 0x04 || command == 0x10) ? RENDER_PASS_STORE_HANDLED : RENDER_PASS_STORE_GPU;
    }
    // Interrupt acknowledge, GPU DMA, the ordering-table clear and the DMA control registers:
    // what drawing needs, all checkpointed.
    if (in(p, 0x1F801070, 0x1F801077) || in(p, 0x1F8010A0, 0x1F8010AF) || in(p, 0x1F8010E0, 0x1F8010F7))
        return RENDER_PASS_STORE_HANDLED;
    if (in(p, 0x1F801080, 0x1F8010FF)) return RENDER_PASS_STORE_DMA;
    if (in(p, 0x1F801C00, 0x1F801FFF)) return RENDER_PASS_STORE_SPU;
    if (in(p, 0x1F801800, 0x1F801803)) return RENDER_PASS_STORE_CD;
    if (in(p, 0x1F801100, 0x1F80112F)) return RENDER_PASS_STORE_TIMER;
    return RENDER_PASS_STORE_OTHER;
}

int render_pass_store_to(RenderPassMemoryContext *context, uint32_t address, uint32_t value, int width) {
    if (address > 0xBFFFFFFFu) return RENDER_PASS_STORE_OTHER;
    if (context->isolated) return RENDER_PASS_STORE_HANDLED;
    const uint32_t p = address & 0x1FFFFFFF;
    if ((address & 0x1F800000) == 0) {
        // Each byte's offset is masked on its own: a word at the last bytes of RAM wraps to its
        // start as the mirrors do, and never lands past the copy.
        const uint32_t mask = context->ram_size - 1;
        for (int i = 0; i < width; i++) context->ram[(p + (uint32_t)i) & mask] = (uint8_t)(value >> (8 * i));
        return RENDER_PASS_STORE_HANDLED;
    }
    if (p < kScratchpad) return RENDER_PASS_STORE_OTHER;
    if (p < kScratchpad + context->scratchpad_size) {
        for (uint32_t i = 0; i < (uint32_t)width && p - kScratchpad + i < context->scratchpad_size; i++)
            context->scratchpad[p - kScratchpad + i] = (uint8_t)(value >> (8 * i));
        return RENDER_PASS_STORE_HANDLED;
    }
    if (!in(p, 0x1F801000, 0x1F803FFF)) return RENDER_PASS_STORE_OTHER;
    const int r = render_pass_mmio_class(p, value, width);
    if (r == RENDER_PASS_STORE_HANDLED && context->register_store) context->register_store(p, value, width);
    return r;
}

int render_pass_vram_policy(RenderPassJournal *journal, int pass_x, int pass_y, int pass_w, int pass_h, int limit_w,
                            int limit_h, int journaling, int *x, int *y, int *w, int *h) {
    if (*w <= 0 || *h <= 0) return 0;
    if (*x < 0) {
        *w += *x;
        *x = 0;
    }
    if (*y < 0) {
        *h += *y;
        *y = 0;
    }
    if (*x + *w > limit_w) *w = limit_w - *x;
    if (*y + *h > limit_h) *h = limit_h - *y;
    if (*w <= 0 || *h <= 0) return 0;
    if (inside(*x, *y, *w, *h, pass_x, pass_y, pass_w, pass_h)) return 0;
    if (!journaling || !journal) return 2;
    if (journal->count == 0) return 1;
    for (int i = 0; i < journal->count; i++)
        if (inside(*x, *y, *w, *h, journal->x[i], journal->y[i], journal->w[i], journal->h[i])) return 0;
    if (journal->count >= RENDER_PASS_JOURNAL_ENTRIES) return 2;
    if (journal->count == RENDER_PASS_JOURNAL_ENTRIES - 1) {
        // The last entry saves all of VRAM, so nothing later can be refused.
        *x = 0;
        *y = 0;
        *w = limit_w;
        *h = limit_h;
    }
    return 1;
}

int render_pass_journal_count(const RenderPassJournal *journal) { return journal ? journal->count : 0; }

int render_pass_journal_add(RenderPassJournal *journal, const uint16_t *vram, int stride, int x, int y, int w, int h) {
    if (!journal || w <= 0 || h <= 0 || journal->count >= RENDER_PASS_JOURNAL_ENTRIES) return -1;
    const int i = journal->count;
    const uint64_t need = (uint64_t)w * (uint64_t)h;
    if (journal->capacity[i] < need) {
        auto *grown = static_cast<uint16_t *>(std::realloc(journal->pixels[i], need * sizeof(uint16_t)));
        if (!grown) return -1;
        journal->pixels[i] = grown;
        journal->capacity[i] = need;
    }
    for (int row = 0; row < h; row++)
        std::memcpy(journal->pixels[i] + (size_t)row * (size_t)w, vram + (size_t)(y + row) * (size_t)stride + (size_t)x,
                    (size_t)w * sizeof(uint16_t));
    journal->x[i] = x;
    journal->y[i] = y;
    journal->w[i] = w;
    journal->h[i] = h;
    journal->count = i + 1;
    return i;
}

void render_pass_journal_rollback(RenderPassJournal *journal, uint16_t *vram, int stride) {
    if (!journal) return;
    // Last entry first, so where entries overlap the oldest content is what stays.
    for (int i = journal->count - 1; i >= 0; i--)
        for (int row = 0; row < journal->h[i]; row++)
            std::memcpy(vram + (size_t)(journal->y[i] + row) * (size_t)stride + (size_t)journal->x[i],
                        journal->pixels[i] + (size_t)row * (size_t)journal->w[i],
                        (size_t)journal->w[i] * sizeof(uint16_t));
    journal->count = 0;
}

void render_pass_journal_free(RenderPassJournal *journal) {
    if (!journal) return;
    for (int i = 0; i < RENDER_PASS_JOURNAL_ENTRIES; i++) {
        std::free(journal->pixels[i]);
        journal->pixels[i] = nullptr;
        journal->capacity[i] = 0;
    }
    journal->count = 0;
}
