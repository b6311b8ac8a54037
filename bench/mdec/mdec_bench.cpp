// MDEC 24-bit decode through the DMA entry points, one 320x240 frame (300 macroblocks) of a
// seeded stream of typical density per iteration; items_per_second = macroblocks per second.
// Reference: the scalar integer model; Fast: the DC shortcut, SSE2 IDCT and row converter.
#include <benchmark/benchmark.h>

#include <vector>

#include "cpu_state.h"
#include "mdec.h"
#include "mdec_internal.h"
#include "mdec_stream.h"
#include "psx_install.h"
#include "psx_machine.h"

namespace {

constexpr int kMacroblocks = 300;

void load_tables(void) {
    mdec_dma_write_word(0x40000001);
    for (int i = 0; i < 32; i++) {
        const int t = i / 16, k = 4 * (i % 16);
        mdec_dma_write_word(mdec_stream_quant(t, k) | mdec_stream_quant(t, k + 1) << 8 | mdec_stream_quant(t, k + 2) << 16 |
                            (uint32_t)mdec_stream_quant(t, k + 3) << 24);
    }
    mdec_dma_write_word(0x60000000);
    for (int i = 0; i < 32; i++)
        mdec_dma_write_word((uint16_t)mdec_stream_scale[2 * i] | (uint32_t)(uint16_t)mdec_stream_scale[2 * i + 1] << 16);
}

void decode_frames(benchmark::State &state, const MdecKernels &kernels) {
    static CPUState cpu;
    PsxMachineConfig cfg{};
    char err[256];
    psx_runtime_install();
    if (!psx_machine_start(&cfg, &cpu, err, sizeof err)) {
        state.SkipWithError(err);
        return;
    }
    g_mdec_kernels = kernels;
    load_tables();
    std::vector<uint16_t> h((size_t)kMacroblocks * 6 * 48 + 64);
    h.resize((size_t)mdec_stream_make(h.data(), kMacroblocks * 6, 0x1234567u));
    const uint32_t words = (uint32_t)h.size() / 2;
    const uint8_t *bytes = (const uint8_t *)h.data();   // the host is little-endian, like RAM
    std::vector<uint32_t> out((size_t)kMacroblocks * 192);
    for (auto _ : state) {
        mdec_dma_write_word(0x30000000 | words);
        mdec_dma_write_words(bytes, words);
        if (mdec_dma_read_words(out.data(), (uint32_t)out.size()) != out.size()) state.SkipWithError("short output");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kMacroblocks);
    g_mdec_kernels = g_mdec_fast_kernels;
}

void BM_Decode24Reference(benchmark::State &state) { decode_frames(state, g_mdec_reference_kernels); }
void BM_Decode24Fast(benchmark::State &state) { decode_frames(state, g_mdec_fast_kernels); }

BENCHMARK(BM_Decode24Reference);
BENCHMARK(BM_Decode24Fast);

}  // namespace
