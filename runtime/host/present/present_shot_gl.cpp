// The present shots of the OpenGL window, taken before each swap once every layer is drawn: a
// single shot, or with PSX_PRESENT_SHOT_BURST=N a burst of the next N presents, written
// together when the last is captured, each file published whole or not at all.
#include "present_shot_gl.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "debug_png.h"
#include "frame_present.h"
#include "gl_renderer_frame_gen.h"

namespace {

constexpr int kMaxBurst = 240;
constexpr uint64_t kBurstByteLimit = 1ull << 30;

struct Burst {
    std::string prefix;
    int w = 0, h = 0, next = 0;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<char> kinds;
    std::vector<unsigned long long> flips;
};
Burst s_burst;
int s_burst_len = -1;   // PSX_PRESENT_SHOT_BURST, read on first use
int s_generated_only = -1;

int burst_len(void) {
    if (s_burst_len < 0) s_burst_len = present_shot_burst_parse(std::getenv("PSX_PRESENT_SHOT_BURST"));
    return s_burst_len;
}

int generated_only(void) {
    if (s_generated_only < 0) {
        const char *v = std::getenv("PSX_PRESENT_SHOT_GENERATED");
        s_generated_only = v && v[0] && v[0] != '0';
    }
    return s_generated_only;
}

// The window as top-down RGB rows; empty when it cannot be read.
std::vector<uint8_t> read_rgb(int W, int H, PresentShotReadFn read) {
    std::vector<uint8_t> rgba((size_t)W * H * 4), rgb((size_t)W * H * 3);
    if (!read(rgba.data())) return {};
    for (size_t i = 0; i < (size_t)W * H; i++)
        for (int c = 0; c < 3; c++) rgb[3 * i + c] = rgba[4 * i + c];
    return rgb;
}

void burst_reset(void) { s_burst = Burst{}; }

void burst_finish(int ok) {
    present_shot_done(ok);
    burst_reset();
}

// Every name first, so that a name that does not fit writes none of the burst.
void burst_write(void) {
    const int n = (int)s_burst.frames.size();
    std::vector<std::string> names;
    for (int t = 0; t < n; t++) {
        char name[512];
        const int len = std::snprintf(name, sizeof name, "%s_%02d_%c_f%llu.png", s_burst.prefix.c_str(), t,
                                      s_burst.kinds[t], s_burst.flips[t]);
        if (len < 0 || len >= (int)sizeof name) {
            std::fprintf(stderr, "psxzorvek: present shot burst name '%s_%02d...' is too long; nothing written\n",
                         s_burst.prefix.c_str(), t);
            burst_finish(0);
            return;
        }
        names.push_back(name);
    }
    int ok = 1;
    const std::string dir = debug_shots_dir() + "/";
    for (int t = 0; t < n; t++) {
        std::vector<uint8_t> &px = s_burst.frames[t];
        if (px.empty() || debug_png_publish(dir + names[t], px.data(), (uint32_t)s_burst.w, (uint32_t)s_burst.h))
            ok = 0;
        std::vector<uint8_t>().swap(px);
    }
    burst_finish(ok);
}

void burst_capture(int W, int H, PresentShotReadFn read) {
    const int t = s_burst.next++;
    s_burst.frames[t] = read_rgb(W, H, read);
    uint64_t flips = 0;
    s_burst.kinds[t] = gl_renderer_frame_gen_presenting(&flips) ? 'g' : 'r';
    s_burst.flips[t] = flips;
    if (s_burst.next == (int)s_burst.frames.size()) burst_write();
}

void burst_start(const char *prefix, int W, int H, PresentShotReadFn read) {
    const int n = burst_len();
    if (W < 1 || H < 1) {
        present_shot_done(0);
        return;
    }
    // Linux overcommits: the size is refused up front rather than left to the allocator.
    if ((uint64_t)n * (uint64_t)W * (uint64_t)H * 3 > kBurstByteLimit) {
        std::fprintf(stderr, "psxzorvek: present shot burst of %d frames at %d x %d would hold more than 1 GiB; refused\n",
                     n, W, H);
        present_shot_done(0);
        return;
    }
    s_burst.prefix = prefix;
    s_burst.w = W;
    s_burst.h = H;
    s_burst.frames.assign((size_t)n, {});
    s_burst.kinds.assign((size_t)n, 'r');
    s_burst.flips.assign((size_t)n, 0);
    burst_capture(W, H, read);
}

}  // namespace

int present_shot_burst_parse(const char *text) {
    if (!text || !*text) return 0;
    char *end = nullptr;
    const long v = std::strtol(text, &end, 10);
    return v <= 0 ? 0 : v > kMaxBurst ? kMaxBurst : (int)v;
}

void present_shot_step(int W, int H, PresentShotReadFn read) {
    // A real frame that frame generation holds back is not shown yet; its shot comes when it is.
    if (gl_frame_gen_holding(nullptr, nullptr)) return;
    if (burst_len() > 0 && s_burst.next > 0) {
        if (W != s_burst.w || H != s_burst.h) {
            std::fprintf(stderr, "psxzorvek: present shot burst ended by a window resize after %d of %zu frames\n",
                         s_burst.next, s_burst.frames.size());
            burst_finish(0);
            return;
        }
        burst_capture(W, H, read);
        return;
    }
    // A single shot of a generated frame waits for one while frame generation is on.
    if (burst_len() == 0 && generated_only() && gl_renderer_frame_generation_ready() &&
        !gl_renderer_frame_gen_presenting(nullptr))
        return;
    char path[512];
    if (!present_shot_take(path, sizeof path)) return;
    if (burst_len() == 0 && generated_only() && !gl_renderer_frame_gen_presenting(nullptr)) {
        std::fprintf(stderr,
                     "psxzorvek: present shot '%s' refused: PSX_PRESENT_SHOT_GENERATED asks for a generated frame, "
                     "and frame generation is off\n",
                     path);
        present_shot_done(0);
        return;
    }
    if (burst_len() > 0) {
        burst_start(path, W, H, read);
        return;
    }
    int ok = 0;
    if (W > 0 && H > 0) {
        const std::vector<uint8_t> rgb = read_rgb(W, H, read);
        ok = !rgb.empty() && debug_png_publish(debug_shots_dir() + "/" + path, rgb.data(), (uint32_t)W, (uint32_t)H) == nullptr;
    }
    present_shot_done(ok);
}

void present_shot_gl_reset_for_test(int burst_len) {
    burst_reset();
    s_burst_len = burst_len;
    s_generated_only = -1;
}
