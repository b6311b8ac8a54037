// One HD movie "index.bin" behind a flag byte (bit 0: PSX_FMV_HD_LEGACY=1). An accepted index
// must hold what its header promises (signature bytes, a strictly increasing LBA table within
// range), and the signature of a small picture at several offsets, cut as the header says, must
// stay inside the picture and compare against every stored frame.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "gpu_fmv_hd_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    FmvHdIndex ix;
    if (!fmv_hd_parse_index(data + 1, size - 1, data[0] & 1, 0x4000000, &ix)) return 0;
    const size_t cells = (size_t)ix.grid_w * ix.grid_h;
    if (ix.frames < 1 || cells < 1 || cells > 4096 || ix.signatures.size() != ix.frames * cells) abort();
    if (ix.v3 != (ix.lbas.size() == ix.frames) || (!ix.v3 && !ix.lbas.empty())) abort();
    for (size_t j = 1; j < ix.lbas.size(); j++)
        if (ix.lbas[j] <= ix.lbas[j - 1] || ix.lbas[j] > 0x40000000) abort();
    // A picture narrower than its rows, as a display with an active width is.
    const int width = 72, active = 64, height = 48;
    std::vector<uint8_t> luma((size_t)width * height);
    for (size_t i = 0; i < luma.size(); i++) luma[i] = (uint8_t)(i * 37);
    std::vector<uint8_t> sig(cells);
    for (int dy : {0, -8, 8, -16, 16, -4, 4, -9000, 9000}) {
        if (!fmv_hd_signature(ix, luma.data(), width, active, height, dy, sig.data())) continue;
        for (uint32_t j = 0; j < ix.frames && j < 64; j++) {
            const uint8_t *frame = ix.signatures.data() + (size_t)j * cells;
            if (fmv_hd_sad(sig.data(), frame, cells) != fmv_hd_sad_scalar(sig.data(), frame, cells)) abort();
        }
    }
    return 0;
}
