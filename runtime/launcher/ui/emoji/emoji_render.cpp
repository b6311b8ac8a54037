// The picture of one sequence: a flag from the sheet when the sheet has it, else the colour
// emoji font, whose availability the probe finds once per process.
#include <cstdlib>

#include "launcher_emoji.h"

namespace {

struct Probe {
    bool probed = false, available = false;
};
Probe s_probe;

void probe(void) {
    if (s_probe.probed) return;
    s_probe.probed = true;
    EmojiImage img{};
    s_probe.available = zorvek_emoji_render_freetype("\xF0\x9F\x98\x80", 4, 16, &img) != 0;
    zorvek_emoji_free(&img);
}

}  // namespace

int zorvek_emoji_render(const char *seq, size_t len, int px, EmojiImage *out) {
    if (out) *out = EmojiImage{};
    if (!seq || !len || px <= 0 || !out) return 0;
    char a = 0, b = 0;
    if (zorvek_emoji_flags_code(seq, len, &a, &b) && zorvek_emoji_flags_has(a, b))
        return zorvek_emoji_flags_render(a, b, px, out);
    probe();
    if (!s_probe.available) return 0;
    return zorvek_emoji_render_freetype(seq, len, px, out);
}

void zorvek_emoji_free(EmojiImage *img) {
    if (!img) return;
    std::free(img->pixels);
    *img = EmojiImage{};
}

bool zorvek_emoji_backend_available(void) {
    probe();
    return s_probe.available;
}

const char *zorvek_emoji_backend_name(void) { return zorvek_emoji_backend_available() ? "freetype" : "none"; }

void zorvek_emoji_probe_reset(void) { s_probe = Probe{}; }
