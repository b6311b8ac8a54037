// On-screen messages, status and diagnostic lines, the volume bar and their images.
#include "host_osd.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>

#include "host_osd_font.h"
#include "host_time.h"
#include "psx_utf8.h"

namespace {

// Counted in bytes without the terminator, so non-ASCII text holds fewer characters.
constexpr int kTextMax = 63;
// Room for 64 characters by 3 lines in 16-pixel cells with a 4-pixel margin: 64 * 16 + 8 and 3 *
// 16 + 8.
constexpr int kImgMaxW = 1032, kImgMaxH = 56;
constexpr int kVolW = 32, kVolH = 240;
constexpr uint32_t kBack = 0xFF202020, kInk = 0xFFFFFFFF, kBorder = 0xFFE0E0E0;

// Guarded by s_mu. A message hides the status while it is active, but both are kept, so the status
// returns when the message expires.
struct OsdState {
    char message[kTextMax + 1];
    bool message_active;
    uint64_t message_expiry;
    char status[kTextMax + 1];
    bool status_active;
    char diag[2][kTextMax + 1];
    bool diag_active;
    // The dirty flags ask for an image rebuild. needs_clear means something has gone and one more
    // frame must be presented to erase it.
    bool text_dirty, volume_dirty, needs_clear;
    int bar_percent;
    bool bar_active;
    uint64_t bar_expiry;
};

std::mutex s_mu;
OsdState s_osd;
uint32_t s_img[kImgMaxW * kImgMaxH];       // built under the lock
int s_img_w, s_img_h;
// Callers read this after the lock is released. Only host_osd_image writes it, so a push from
// another thread cannot change pixels being drawn.
uint32_t s_img_out[kImgMaxW * kImgMaxH];   // the presenter's copy
uint32_t s_vol_img[kVolW * kVolH];
uint32_t s_vol_out[kVolW * kVolH];

struct SdlOverlay {
    SDL_Texture *texture;
    int w, h;
};
SDL_Renderer *s_sdl_ren;
SdlOverlay s_sdl_text, s_sdl_volume;

// A cut never splits a UTF-8 sequence: it goes back to the sequence's first byte.
void copy_text(char *dst, const char *src) {
    if (!src) src = "";
    size_t n = std::strlen(src);
    if (n > (size_t)kTextMax) {
        // If byte 63 is the second byte of a character begun at byte 62, the cut moves back to 62.
        n = kTextMax;
        while (n > 0 && ((unsigned char)src[n] & 0xC0) == 0x80) n--;
    }
    std::memcpy(dst, src, n);
    dst[n] = 0;
}

// The signed difference keeps the order right even if the counter wraps; the expiry instant itself
// counts as expired.
bool expired(uint64_t now, uint64_t expiry) { return (int64_t)(now - expiry) >= 0; }

// Under the lock: retires an expired message or bar.
void expire_locked(uint64_t now) {
    if (s_osd.message_active && expired(now, s_osd.message_expiry)) {
        s_osd.message_active = false;
        s_osd.message[0] = 0;
        s_osd.needs_clear = true;
        // The text image is rebuilt because a status or diagnostic line may now take the message's
        // place.
        s_osd.text_dirty = true;
    }
    if (s_osd.bar_active && expired(now, s_osd.bar_expiry)) {
        s_osd.bar_active = false;
        s_osd.needs_clear = true;
    }
}

bool any_active_locked(void) {
    return s_osd.message_active || s_osd.status_active || s_osd.diag_active || s_osd.bar_active;
}

void put_glyph(uint32_t code_point, int line, int pos) {
    const uint8_t *g = host_osd_glyph(code_point);
    if (!g) g = host_osd_glyph('?');
    for (int j = 0; j < 8; j++)
        for (int i = 0; i < 8; i++) {
            if (!((g[j] >> i) & 1)) continue;
            const int x = 4 + 16 * pos + 2 * i, y = 4 + 16 * line + 2 * j;
            for (int dy = 0; dy < 2; dy++)
                for (int dx = 0; dx < 2; dx++)
                    if (x + dx < s_img_w && y + dy < s_img_h) s_img[(y + dy) * s_img_w + x + dx] = kInk;
        }
}

// The characters of a line, UTF-8 decoded (a byte that begins no sequence is one character of
// its own, which the font does not have), at most 64.
int line_chars(std::string_view line, uint32_t out[64]) {
    int n = 0;
    for (size_t i = 0; i < line.size() && n < 64; n++) {
        const size_t len = psx_utf8_decode(line, i, &out[n]);
        if (len == 0) out[n] = 0xFFFD;
        // An invalid byte still advances by one, so the loop always ends.
        i += len ? len : 1;
    }
    return n;
}

// Under the lock: lays out up to 3 lines of up to 64 characters into s_img.
void build_text_image_locked(void) {
    const char *first = s_osd.message_active ? s_osd.message : s_osd.status_active ? s_osd.status : nullptr;
    const char *d1 = s_osd.diag_active ? s_osd.diag[0] : "";
    const char *d2 = s_osd.diag_active ? s_osd.diag[1] : "";
    // Three texts of 63 bytes, two newlines and the terminator need 192 bytes.
    char text[195];
    // A newline goes only between parts that have text, so an empty part leaves no blank line.
    std::snprintf(text, sizeof text, "%s%s%s%s%s", first ? first : "", first && d1[0] ? "\n" : "", d1,
                  d2[0] && (first || d1[0]) ? "\n" : "", d2);
    uint32_t chars[3][64];
    int lens[3], n = 0;
    // A newline inside a message also starts a line. The limit of three then drops what is left: a
    // two-line message shows only the first of two diagnostic lines.
    for (const char *p = text; n < 3;) {
        const char *e = std::strchr(p, '\n');
        lens[n] = line_chars(std::string_view(p, e ? (size_t)(e - p) : std::strlen(p)), chars[n]);
        n++;
        if (!e) break;
        p = e + 1;
    }
    int longest = 0;
    for (int i = 0; i < n; i++) longest = lens[i] > longest ? lens[i] : longest;
    // Rows are packed at this width, not at kImgMaxW. Two characters on one line give a 40x24
    // image.
    s_img_w = longest * 16 + 8;
    if (s_img_w > kImgMaxW) s_img_w = kImgMaxW;
    s_img_h = n * 16 + 8;
    for (int i = 0; i < s_img_w * s_img_h; i++) s_img[i] = kBack;
    for (int l = 0; l < n; l++)
        for (int c = 0; c < lens[l]; c++) put_glyph(chars[l][c], l, c);
}

void build_volume_image_locked(void) {
    for (int y = 0; y < kVolH; y++)
        for (int x = 0; x < kVolW; x++) {
            const bool border = x < 4 || x >= kVolW - 4 || y < 4 || y >= kVolH - 4;
            s_vol_img[y * kVolW + x] = border ? kBorder : kBack;
        }
    const int p = s_osd.bar_percent;
    // The inside of the border is 232 rows high. Zero percent draws nothing; 1 percent draws 2
    // rows; 50 percent gives f = 116 and fills rows 120 to 235, from the bottom up.
    if (p * 232 > 55) {
        const int f = (p * 232 + 50) / 100;
        for (int y = 236 - f; y <= 235; y++)
            for (int x = 4; x <= 27; x++) s_vol_img[y * kVolW + x] = kInk;
    }
}

int no_image(const uint32_t **pixels, int *w, int *h) {
    if (pixels) *pixels = nullptr;
    if (w) *w = 0;
    if (h) *h = 0;
    return 0;
}

}  // namespace

// Null or empty text leaves the current message alone; it does not clear it. A new message
// replaces the old one, and an ms of zero or less means 2000.
void host_osd_push(const char *text, int ms) {
    if (!text || !text[0]) return;
    const uint64_t now = psx_host_mono_ms();
    std::lock_guard<std::mutex> lock(s_mu);
    copy_text(s_osd.message, text);
    s_osd.message_active = true;
    s_osd.message_expiry = now + (uint64_t)(ms > 0 ? ms : 2000);
    s_osd.text_dirty = true;
    // An active message already forces presents, and its expiry sets the flag again.
    s_osd.needs_clear = false;
    std::printf("psxzorvek: osd: %s (%d ms)\n", s_osd.message, ms > 0 ? ms : 2000);
}

// The result depends on the call: clearing returns whether a status was shown, setting returns the
// byte length of the text before any cut.
int host_osd_set_status(const char *text) {
    std::lock_guard<std::mutex> lock(s_mu);
    if (!text || !text[0]) {
        const bool was = s_osd.status_active;
        if (was) {
            s_osd.status_active = false;
            s_osd.status[0] = 0;
            s_osd.needs_clear = true;
            s_osd.text_dirty = true;
        }
        return was;
    }
    // Setting the same status again avoids a rebuild; the limit lets text cut at exactly 63 bytes
    // still match its stored copy.
    if (!s_osd.status_active || std::strncmp(s_osd.status, text, kTextMax) != 0) s_osd.text_dirty = true;
    copy_text(s_osd.status, text);
    s_osd.status_active = true;
    return (int)std::strlen(text);
}

// Returns 1 only when the lines changed and at least one has text. A 0 can therefore mean
// unchanged lines that are still shown.
int host_osd_set_diagnostics(const char *line1, const char *line2) {
    char a[kTextMax + 1], b[kTextMax + 1];
    copy_text(a, line1);
    copy_text(b, line2);
    std::lock_guard<std::mutex> lock(s_mu);
    // The shortened copies are compared, so an overlong line that repeats counts as unchanged.
    if (!std::strcmp(a, s_osd.diag[0]) && !std::strcmp(b, s_osd.diag[1])) return 0;
    std::memcpy(s_osd.diag[0], a, sizeof a);
    std::memcpy(s_osd.diag[1], b, sizeof b);
    s_osd.text_dirty = true;
    const bool active = a[0] || b[0];
    if (!active && s_osd.diag_active) s_osd.needs_clear = true;
    s_osd.diag_active = active;
    return active;
}

void host_osd_show_volume(int percent, int ms) {
    const uint64_t now = psx_host_mono_ms();
    std::lock_guard<std::mutex> lock(s_mu);
    s_osd.bar_percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    s_osd.bar_active = true;
    s_osd.bar_expiry = now + (uint64_t)(ms > 0 ? ms : 2000);
    s_osd.volume_dirty = true;
}

int host_osd_needs_present(void) {
    const uint64_t now = psx_host_mono_ms();
    std::lock_guard<std::mutex> lock(s_mu);
    // The rewind strip and the save-state menu draw no images in this build.
    if (s_osd.message_active && !expired(now, s_osd.message_expiry)) return 1;
    // A message that has expired under a visible status or diagnostic line is retired later, by
    // host_osd_image.
    if (s_osd.status_active || s_osd.diag_active) return 1;
    if (s_osd.bar_active) {
        // The call that finds the bar expired still returns 1, so the frame that removes it gets
        // presented.
        if (expired(now, s_osd.bar_expiry)) {
            s_osd.bar_active = false;
            s_osd.needs_clear = true;
        }
        return 1;
    }
    expire_locked(now);
    return s_osd.needs_clear;
}

// To be called after a present. needs_clear survives while anything is active, since only a
// present with nothing active ends the need to erase.
int host_osd_present_done(void) {
    std::lock_guard<std::mutex> lock(s_mu);
    const bool any = any_active_locked();
    if (!any) s_osd.needs_clear = false;
    return any;
}

int host_osd_image(const uint32_t **pixels, int *w, int *h) {
    const uint64_t now = psx_host_mono_ms();
    std::lock_guard<std::mutex> lock(s_mu);
    expire_locked(now);
    if (!s_osd.message_active && !s_osd.status_active && !s_osd.diag_active) return no_image(pixels, w, h);
    // A zero width means no image has been built yet, which forces the first build even if no text
    // is marked dirty.
    if (s_osd.text_dirty || !s_img_w) {
        build_text_image_locked();
        std::memcpy(s_img_out, s_img, sizeof(uint32_t) * (size_t)(s_img_w * s_img_h));
        s_osd.text_dirty = false;
    }
    // Points to static storage: the caller must not free it, and its pixels hold until a later
    // call rebuilds the text.
    if (pixels) *pixels = s_img_out;
    if (w) *w = s_img_w;
    if (h) *h = s_img_h;
    return 1;
}

int host_osd_volume_image(const uint32_t **pixels, int *w, int *h) {
    const uint64_t now = psx_host_mono_ms();
    std::lock_guard<std::mutex> lock(s_mu);
    expire_locked(now);
    if (!s_osd.bar_active) return no_image(pixels, w, h);
    if (s_osd.volume_dirty) {
        build_volume_image_locked();
        std::memcpy(s_vol_out, s_vol_img, sizeof s_vol_img);
        s_osd.volume_dirty = false;
    }
    if (pixels) *pixels = s_vol_out;
    if (w) *w = kVolW;
    if (h) *h = kVolH;
    return 1;
}

// Keeps one streaming texture per caller-owned slot and remakes it only when the image size or the
// renderer changes. A dw or dh of zero or less draws at the image's own size.
void sdl_blit_argb(SDL_Renderer *renderer, SDL_Texture **texture, int *tex_w, int *tex_h, const uint32_t *pixels,
                   int w, int h, int x, int y, int dw, int dh) {
    if (!renderer || !pixels || w < 1 || h < 1) return;
    if (*texture && (*tex_w != w || *tex_h != h || SDL_GetRendererFromTexture(*texture) != renderer)) {
        SDL_DestroyTexture(*texture);
        *texture = nullptr;
    }
    if (!*texture) {
        *texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
        // The slot stays null after a failure, so the next call tries again.
        if (!*texture) return;
        SDL_SetTextureBlendMode(*texture, SDL_BLENDMODE_BLEND);
        *tex_w = w;
        *tex_h = h;
    }
    void *dst;
    int pitch;
    if (!SDL_LockTexture(*texture, nullptr, &dst, &pitch)) return;
    // Copied row by row because the texture's pitch may be larger than w * 4.
    for (int row = 0; row < h; row++)
        std::memcpy((uint8_t *)dst + (size_t)row * pitch, pixels + (size_t)row * w, (size_t)w * 4);
    SDL_UnlockTexture(*texture);
    const SDL_FRect to = {(float)x, (float)y, (float)(dw > 0 ? dw : w), (float)(dh > 0 ? dh : h)};
    SDL_RenderTexture(renderer, *texture, nullptr, &to);
}

void host_osd_draw_sdl(SDL_Renderer *renderer) {
    if (!renderer) return;
    // The old handles are dropped without being destroyed: SDL frees textures together with their
    // renderer, so they may already be invalid.
    if (renderer != s_sdl_ren) {
        // Textures of another renderer are remade on first use.
        s_sdl_text = SdlOverlay{};
        s_sdl_volume = SdlOverlay{};
        s_sdl_ren = renderer;
    }
    int W = 0, H = 0;
    SDL_RendererLogicalPresentation mode;
    // Positions are in logical coordinates when a logical size is set, otherwise in output pixels,
    // with 640x480 as the last resort.
    if (!SDL_GetRenderLogicalPresentation(renderer, &W, &H, &mode) || W <= 0 || H <= 0)
        SDL_GetCurrentRenderOutputSize(renderer, &W, &H);
    if (W <= 0) W = 640;
    if (H <= 0) H = 480;
    // One step per 480 rows, from 1 to 8: a height of 1080 gives 2, 2160 gives 4.
    const int k = H < 480 ? 1 : H < 4320 ? H / 480 : 8;
    const int m = 8 * k;
    const uint32_t *px;
    int w, h;
    if (host_osd_image(&px, &w, &h))
        sdl_blit_argb(renderer, &s_sdl_text.texture, &s_sdl_text.w, &s_sdl_text.h, px, w, h, m, m, k * w, k * h);
    if (host_osd_volume_image(&px, &w, &h)) {
        // Right edge, vertically centred: at 1920x1080 the scale is 2 and the margin 16, so the
        // 64x480 bar lands at x 1840, y 300. A bar that does not fit starts at the margin.
        const int x = m + k * w < W ? W - k * w - m : m;
        const int y = k * h < H ? (H - k * h) / 2 : m;
        sdl_blit_argb(renderer, &s_sdl_volume.texture, &s_sdl_volume.w, &s_sdl_volume.h, px, w, h, x, y, k * w, k * h);
    }
    // Taken only now because both image calls lock s_mu themselves and std::mutex is not
    // recursive.
    std::lock_guard<std::mutex> lock(s_mu);
    if (!any_active_locked()) s_osd.needs_clear = false;
}

// Returns 1 for a live message even when out is null, so it also serves as a plain query.
int host_osd_message_text(char *out, int size) {
    const uint64_t now = psx_host_mono_ms();
    std::lock_guard<std::mutex> lock(s_mu);
    expire_locked(now);
    if (!s_osd.message_active) return 0;
    if (out && size > 0) std::snprintf(out, (size_t)size, "%s", s_osd.message);
    return 1;
}

void host_osd_reset_for_test(void) {
    std::lock_guard<std::mutex> lock(s_mu);
    s_osd = OsdState{};
    // The zero width makes the next host_osd_image rebuild, as the cleared state has text_dirty
    // off.
    s_img_w = s_img_h = 0;
}
