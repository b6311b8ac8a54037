/*
 * Saves as a PNG the last HD picture that the lookup returned during the run. Each VBlank copies
 * the displayed picture, records the stream and decoder counters beside it and looks the pair up;
 * a hit replaces the stored HD image. The finish call repeats the last lookup after waiting for
 * the decoders, then encodes the result, or writes the plain display if there was never a hit. All
 * of it is skipped when no output path is set.
 */
#include "psxrun_fmv_hd.h"

#include <cstdint>
#include <vector>

#include <stb/stb_image_write.h>

#include "cdrom.h"
#include "frame_present.h"
#include "gpu.h"
#include "gpu_fmv_hd.h"
#include "mdec.h"
#include "psx_atomic_file.h"
#include "psx_clock.h"
#include "psx_irq.h"
#include "psx_log.h"

namespace {

std::vector<uint32_t> s_display;   // the picture of the last lookup, ARGB
int s_display_w, s_display_h;
FmvHdQuery s_query;
std::vector<uint32_t> s_hd;        // the last HD image returned
int s_hd_w, s_hd_h;

// With an empty display it returns false and keeps the earlier picture and size, which the finish
// call may still look up.
bool grab_display() {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    const int w = (int)info.width, h = (int)info.visible_height;
    if (w <= 0 || h <= 0) return false;
    s_display.resize((size_t)w * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t r, g, b;
            gpu_display_pixel_rgb(&info, (uint32_t)x, info.first_source_line + (uint32_t)y, &r, &g, &b);
            s_display[(size_t)y * w + x] = 0xFF000000u | (uint32_t)r << 16 | (uint32_t)g << 8 | b;
        }
    s_display_w = w, s_display_h = h;
    return true;
}

void lookup() {
    FmvHdFrame frame{};
    // A miss leaves the previous HD image in place, so the one finally written may belong to an
    // earlier picture.
    if (!gpu_fmv_hd_lookup(s_display.data(), s_display_w, s_display_h, 0, &s_query, &frame)) return;
    // The pixels are copied, so the stored image doesn't depend on how long the lookup's buffer
    // lives.
    s_hd.assign(frame.pixels, frame.pixels + (size_t)frame.width * frame.height);
    s_hd_w = frame.width, s_hd_h = frame.height;
}

void append(void *context, void *data, int size) {
    // stb hands over encoded bytes through this callback; appending keeps them in order however
    // many calls it makes.
    auto *out = static_cast<std::vector<uint8_t> *>(context);
    out->insert(out->end(), (const uint8_t *)data, (const uint8_t *)data + size);
}

}  // namespace

void psxrun_fmv_hd_vblank(const PsxRunOptions &opt) {
    if (opt.png_fmv_hd.empty() || !grab_display()) return;
    // Captured in the same VBlank as the picture and kept with it, so the final lookup asks with
    // matching counters instead of later ones.
    s_query = FmvHdQuery{psx_get_cycle_count(), g_irq_counts.vblank_raised, g_fmv_timeline_epoch,
                         cdrom_get_stream_generation(), cdrom_get_stream_start_lba(), cdrom_get_delivered_lba(),
                         mdec_get_decode_count()};
    lookup();
}

int psxrun_fmv_hd_finish(const PsxRunOptions &opt, char *err, size_t err_size) {
    if (opt.png_fmv_hd.empty()) return 1;
    // The run outpaces the workers: once they have decoded what the last picture asked for, that
    // picture is looked up once more, as a real-time present would have seen it.
    if (!s_display.empty() && gpu_fmv_hd_wait_decodes(10000)) lookup();
    if (s_hd.empty()) return gpu_write_png_display(opt.png_fmv_hd.c_str(), err, err_size);
    // The PNG has three channels, so alpha is dropped: 0xFF102030 becomes the bytes 10 20 30.
    std::vector<uint8_t> rgb((size_t)s_hd_w * s_hd_h * 3), png;
    for (size_t i = 0; i < s_hd.size(); i++)
        rgb[3 * i] = (uint8_t)(s_hd[i] >> 16), rgb[3 * i + 1] = (uint8_t)(s_hd[i] >> 8), rgb[3 * i + 2] = (uint8_t)s_hd[i];
    if (!stbi_write_png_to_func(append, &png, s_hd_w, s_hd_h, 3, rgb.data(), s_hd_w * 3) || png.empty())
        return psx_fail(err, err_size, "psxrun: PNG encoding of %dx%d failed", s_hd_w, s_hd_h);
    return psx_atomic_write_file(opt.png_fmv_hd.c_str(), png.data(), png.size(), err, err_size);
}
