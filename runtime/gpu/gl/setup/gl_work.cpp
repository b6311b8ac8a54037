// The renderer's work as the driver sees it, counted in the entry-point table: draw calls,
// passes over a whole target, bytes uploaded and read back, and framebuffer switches. The
// counting entries stand in the table in front of the driver's; each context's bindings (which
// framebuffer a draw goes to, its viewport and scissor) are followed per thread, as each thread
// draws on a context of its own, and the sizes of textures and renderbuffers process-wide, as
// shared contexts share them.
#include <atomic>
#include <mutex>
#include <unordered_map>

#include "gl_api.h"
#include "gpu_renderer_contexts.h"

namespace {

// Counts GL work by standing between the renderer and the driver. gl_work_wrap saves the loaded
// table in s_driver and puts counting functions in its place; each one updates the thread's
// bindings, the size maps or the totals, then forwards the call with the same arguments. Whether a
// draw, clear, blit or copy is a pass is decided by comparing its rectangle with the tracked size
// of the framebuffer. gl_renderer_work reads the totals, which need only relaxed atomics because
// no other data depends on their order.
constexpr auto kRelaxed = std::memory_order_relaxed;

GlApi s_driver;   // the entries the counting ones call

// Shared by all threads, hence atomic. Static storage starts them at zero, and they only grow.
struct Counters {
    std::atomic<uint64_t> draws, passes, upload_bytes, readback_bytes, fb_switches;
} s_n;

void add(std::atomic<uint64_t> &c, uint64_t n) { c.fetch_add(n, kRelaxed); }

struct Size {
    int w = 0, h = 0;
};

// Level-0 sizes of 2D textures and renderbuffers, by name.
std::mutex s_sizes_lock;
// Entries stay when an object is deleted; a name that GL hands out again is overwritten once it
// gets new storage.
std::unordered_map<GLuint, Size> s_tex_sizes, s_rb_sizes;

// Copies the size out while the lock is held, since another thread's insert may rehash the map. An
// unknown name gives 0x0, which covers() never accepts.
Size size_of(std::unordered_map<GLuint, Size> &map, GLuint name) {
    std::lock_guard<std::mutex> lock(s_sizes_lock);
    auto it = map.find(name);
    return it == map.end() ? Size{} : it->second;
}
void set_size(std::unordered_map<GLuint, Size> &map, GLuint name, Size s) {
    std::lock_guard<std::mutex> lock(s_sizes_lock);
    map[name] = s;
}

// The current context's bindings. A framebuffer's size is its colour attachment's.
struct Bindings {
    // The start values match a fresh context's. Framebuffer sizes live here and not in the shared
    // maps because framebuffer objects are not shared between contexts, so the same name can mean
    // different ones.
    GLuint unit = 0, tex2d[32] = {}, rb = 0, draw_fb = 0, read_fb = 0;
    int viewport[4] = {}, scissor[4] = {};
    bool scissor_on = false;
    std::unordered_map<GLuint, Size> fb_sizes;
};
thread_local Bindings t_b;

// The draw framebuffer's rectangle; the window's (framebuffer 0) is taken as the viewport.
Size draw_target(void) {
    // With this, a small draw to the window counts as a pass whenever the scissor does not cut it,
    // as the viewport is compared with its own size.
    if (t_b.draw_fb == 0) return Size{t_b.viewport[2], t_b.viewport[3]};
    auto it = t_b.fb_sizes.find(t_b.draw_fb);
    return it == t_b.fb_sizes.end() ? Size{} : it->second;
}

// The rectangle may reach past the target: x = -8 with width 1040 ends at 1032 and covers a width
// of 1024. A 1024x511 rectangle does not cover 1024x512. A 0x0 target is never covered.
bool covers(int x, int y, int w, int h, Size t) { return t.w > 0 && t.h > 0 && x <= 0 && y <= 0 && x + w >= t.w && y + h >= t.h; }

// A rectangle drawn with the scissor, when it is on, cut out of it.
bool covers_target(int x, int y, int w, int h) {
    const Size t = draw_target();
    if (!covers(x, y, w, h, t)) return false;
    const int *s = t_b.scissor;
    return !t_b.scissor_on || covers(s[0], s[1], s[2], s[3], t);
}

uint64_t pixel_bytes(GLenum format, GLenum type) {
    // Packed types hold a whole pixel in one value, so they return before the channels are
    // counted.
    switch (type) {
    case GL_UNSIGNED_SHORT_5_6_5: case GL_UNSIGNED_SHORT_5_6_5_REV: case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_4_4_4_4_REV: case GL_UNSIGNED_SHORT_5_5_5_1: case GL_UNSIGNED_SHORT_1_5_5_5_REV:
        return 2;
    case GL_UNSIGNED_INT_8_8_8_8: case GL_UNSIGNED_INT_8_8_8_8_REV: case GL_UNSIGNED_INT_10_10_10_2:
    case GL_UNSIGNED_INT_2_10_10_10_REV: case GL_UNSIGNED_INT_24_8: case GL_UNSIGNED_INT_10F_11F_11F_REV:
        return 4;
    default: break;
    }
    // Four is the answer for the formats not listed, such as GL_RGBA. Examples: GL_RGB with
    // GL_UNSIGNED_SHORT is 2 * 3 = 6 bytes, GL_RGBA with GL_UNSIGNED_BYTE falls to the last
    // default and is 4.
    uint64_t channels = 4;
    switch (format) {
    case GL_RED: case GL_RED_INTEGER: case GL_GREEN: case GL_BLUE: case GL_ALPHA: case GL_DEPTH_COMPONENT:
    case GL_STENCIL_INDEX: case GL_DEPTH_STENCIL:
        channels = 1;
        break;
    case GL_RG: case GL_RG_INTEGER: channels = 2; break;
    case GL_RGB: case GL_BGR: case GL_RGB_INTEGER: case GL_BGR_INTEGER: channels = 3; break;
    default: break;
    }
    switch (type) {
    case GL_UNSIGNED_SHORT: case GL_SHORT: case GL_HALF_FLOAT: return 2 * channels;
    case GL_UNSIGNED_INT: case GL_INT: case GL_FLOAT: return 4 * channels;
    default: return channels;
    }
}

// The sign test comes before the casts, as a negative size would turn into a huge unsigned number.
// Row padding is not counted: 1024x512 in GL_RGBA bytes is 2,097,152.
uint64_t area_bytes(GLsizei w, GLsizei h, GLenum format, GLenum type) {
    return w > 0 && h > 0 ? (uint64_t)w * (uint64_t)h * pixel_bytes(format, type) : 0;
}

void APIENTRY count_active_texture(GLenum unit) {
    // The mask keeps the index inside tex2d's 32 slots; unit 33 would share slot 1.
    t_b.unit = (unit - GL_TEXTURE0) & 31;
    s_driver.ActiveTexture(unit);
}

void APIENTRY count_bind_texture(GLenum target, GLuint tex) {
    if (target == GL_TEXTURE_2D) t_b.tex2d[t_b.unit] = tex;
    s_driver.BindTexture(target, tex);
}

void APIENTRY count_tex_image(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border,
                              GLenum format, GLenum type, const void *pixels) {
    if (target == GL_TEXTURE_2D && level == 0) set_size(s_tex_sizes, t_b.tex2d[t_b.unit], Size{w, h});
    // Null pixels only reserve storage, so nothing is added.
    if (pixels) add(s_n.upload_bytes, area_bytes(w, h, format, type));
    s_driver.TexImage2D(target, level, internal, w, h, border, format, type, pixels);
}

void APIENTRY count_tex_sub_image(GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format,
                                  GLenum type, const void *pixels) {
    add(s_n.upload_bytes, area_bytes(w, h, format, type));
    s_driver.TexSubImage2D(target, level, x, y, w, h, format, type, pixels);
}

void APIENTRY count_buffer_data(GLenum target, GLsizeiptr size, const void *data, GLenum usage) {
    if (data && size > 0) add(s_n.upload_bytes, (uint64_t)size);
    s_driver.BufferData(target, size, data, usage);
}

void APIENTRY count_read_pixels(GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, void *pixels) {
    add(s_n.readback_bytes, area_bytes(w, h, format, type));
    s_driver.ReadPixels(x, y, w, h, format, type, pixels);
}

void APIENTRY count_bind_renderbuffer(GLenum target, GLuint rb) {
    t_b.rb = rb;
    s_driver.BindRenderbuffer(target, rb);
}

void APIENTRY count_renderbuffer_storage(GLenum target, GLenum format, GLsizei w, GLsizei h) {
    set_size(s_rb_sizes, t_b.rb, Size{w, h});
    s_driver.RenderbufferStorage(target, format, w, h);
}

void APIENTRY count_bind_framebuffer(GLenum target, GLuint fb) {
    if (target == GL_FRAMEBUFFER || target == GL_DRAW_FRAMEBUFFER) {
        // Binding the framebuffer that is already bound is no switch, and neither is a change of
        // the read binding alone.
        if (fb != t_b.draw_fb) add(s_n.fb_switches, 1);
        t_b.draw_fb = fb;
    }
    if (target == GL_FRAMEBUFFER || target == GL_READ_FRAMEBUFFER) t_b.read_fb = fb;
    s_driver.BindFramebuffer(target, fb);
}

// GL_FRAMEBUFFER means the draw binding when something is attached, as in GL itself.
GLuint bound_fb(GLenum target) { return target == GL_READ_FRAMEBUFFER ? t_b.read_fb : t_b.draw_fb; }

void APIENTRY count_framebuffer_texture(GLenum target, GLenum attachment, GLenum textarget, GLuint tex, GLint level) {
    // The size is taken at the moment of attaching, so the texture needs its storage first; giving
    // it new storage later does not change this entry. Detaching with name 0 stores 0x0.
    if (attachment == GL_COLOR_ATTACHMENT0) t_b.fb_sizes[bound_fb(target)] = tex ? size_of(s_tex_sizes, tex) : Size{};
    s_driver.FramebufferTexture2D(target, attachment, textarget, tex, level);
}

void APIENTRY count_framebuffer_renderbuffer(GLenum target, GLenum attachment, GLenum rbtarget, GLuint rb) {
    if (attachment == GL_COLOR_ATTACHMENT0) t_b.fb_sizes[bound_fb(target)] = rb ? size_of(s_rb_sizes, rb) : Size{};
    s_driver.FramebufferRenderbuffer(target, attachment, rbtarget, rb);
}

void APIENTRY count_viewport(GLint x, GLint y, GLsizei w, GLsizei h) {
    t_b.viewport[0] = x, t_b.viewport[1] = y, t_b.viewport[2] = w, t_b.viewport[3] = h;
    s_driver.Viewport(x, y, w, h);
}

void APIENTRY count_scissor(GLint x, GLint y, GLsizei w, GLsizei h) {
    t_b.scissor[0] = x, t_b.scissor[1] = y, t_b.scissor[2] = w, t_b.scissor[3] = h;
    s_driver.Scissor(x, y, w, h);
}

void APIENTRY count_enable(GLenum cap) {
    if (cap == GL_SCISSOR_TEST) t_b.scissor_on = true;
    s_driver.Enable(cap);
}

void APIENTRY count_disable(GLenum cap) {
    if (cap == GL_SCISSOR_TEST) t_b.scissor_on = false;
    s_driver.Disable(cap);
}

// A draw of a few vertices over the whole target is a pass (a full-screen triangle or quad); the
// batches of the game's primitives are clipped to its drawing area.
void APIENTRY count_draw_arrays(GLenum mode, GLint first, GLsizei count) {
    add(s_n.draws, 1);
    const int *v = t_b.viewport;
    // The viewport stands for the area drawn. Three vertices with a 1024x512 viewport on a target
    // of that size make a pass; with a 320x240 viewport they count only as a draw.
    if (count <= 6 && covers_target(v[0], v[1], v[2], v[3])) add(s_n.passes, 1);
    s_driver.DrawArrays(mode, first, count);
}

void APIENTRY count_clear(GLbitfield mask) {
    // Clears ignore the viewport, so the whole target is passed and only the scissor can make this
    // fail.
    if (covers_target(0, 0, draw_target().w, draw_target().h)) add(s_n.passes, 1);
    s_driver.Clear(mask);
}

void APIENTRY count_blit(GLint sx0, GLint sy0, GLint sx1, GLint sy1, GLint dx0, GLint dy0, GLint dx1, GLint dy1,
                         GLbitfield mask, GLenum filter) {
    // Blit corners may be given in reverse to mirror the image. With dx0 = 1024 and dx1 = 0 this
    // gives x = 0 and width 1024.
    const int x = dx0 < dx1 ? dx0 : dx1, y = dy0 < dy1 ? dy0 : dy1;
    if (covers_target(x, y, dx0 < dx1 ? dx1 - dx0 : dx0 - dx1, dy0 < dy1 ? dy1 - dy0 : dy0 - dy1)) add(s_n.passes, 1);
    s_driver.BlitFramebuffer(sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1, mask, filter);
}

// A copy of the whole read framebuffer into a texture.
void APIENTRY count_copy_tex(GLenum target, GLint level, GLint xo, GLint yo, GLint x, GLint y, GLsizei w, GLsizei h) {
    auto it = t_b.fb_sizes.find(t_b.read_fb);
    // The scissor does not affect copies, so plain covers() is used. A framebuffer with no
    // recorded size is not counted.
    if (it != t_b.fb_sizes.end() && covers(x, y, w, h, it->second)) add(s_n.passes, 1);
    s_driver.CopyTexSubImage2D(target, level, xo, yo, x, y, w, h);
}

}  // namespace

void gl_work_wrap(GlApi *api) {
    // Taken before any entry is replaced. The table must hold the driver's own entries: wrapping
    // one that is already wrapped would make the counting functions call themselves.
    s_driver = *api;
    // Resets only the calling thread's bindings, as t_b is thread-local.
    t_b = Bindings{};
// An entry the driver lacks stays null, so callers that test for null still see that it is
// missing.
#define PSX_GL_COUNT(entry, counting) \
    if (api->entry) api->entry = counting;
    PSX_GL_COUNT(ActiveTexture, count_active_texture)
    PSX_GL_COUNT(BindTexture, count_bind_texture)
    PSX_GL_COUNT(TexImage2D, count_tex_image)
    PSX_GL_COUNT(TexSubImage2D, count_tex_sub_image)
    PSX_GL_COUNT(BufferData, count_buffer_data)
    PSX_GL_COUNT(ReadPixels, count_read_pixels)
    PSX_GL_COUNT(BindRenderbuffer, count_bind_renderbuffer)
    PSX_GL_COUNT(RenderbufferStorage, count_renderbuffer_storage)
    PSX_GL_COUNT(BindFramebuffer, count_bind_framebuffer)
    PSX_GL_COUNT(FramebufferTexture2D, count_framebuffer_texture)
    PSX_GL_COUNT(FramebufferRenderbuffer, count_framebuffer_renderbuffer)
    PSX_GL_COUNT(Viewport, count_viewport)
    PSX_GL_COUNT(Scissor, count_scissor)
    PSX_GL_COUNT(Enable, count_enable)
    PSX_GL_COUNT(Disable, count_disable)
    PSX_GL_COUNT(DrawArrays, count_draw_arrays)
    PSX_GL_COUNT(Clear, count_clear)
    PSX_GL_COUNT(BlitFramebuffer, count_blit)
    PSX_GL_COUNT(CopyTexSubImage2D, count_copy_tex)
#undef PSX_GL_COUNT
}

// The totals are read one by one, so work counted by another thread meanwhile may show in some and
// not in others. They run since the start; work over a span is the difference between two
// readings.
void gl_renderer_work(GpuRendererWork *out) {
    out->draws = s_n.draws.load(kRelaxed);
    out->passes = s_n.passes.load(kRelaxed);
    out->upload_bytes = s_n.upload_bytes.load(kRelaxed);
    out->readback_bytes = s_n.readback_bytes.load(kRelaxed);
    out->fb_switches = s_n.fb_switches.load(kRelaxed);
}
