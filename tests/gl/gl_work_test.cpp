// The work count in front of an entry-point table whose entries do nothing: what counts as a
// draw, a pass over a whole target, bytes uploaded and read back, and a framebuffer switch.
#include <gtest/gtest.h>

#include "gl_api.h"
#include "gpu_renderer_contexts.h"

namespace {

// Declared but never defined, so an entry that is not a plain function pointer fails to compile
// instead of getting a wrong stub.
template <typename F>
struct Noop;
template <typename R, typename... A>
struct Noop<R (*)(A...)> {
    // R() gives zero for a number, null for a pointer, and is legal for void as well, so one body
    // fits entries of any return type.
    static R call(A...) { return R(); }
};

GlApi counted_table(void) {
    GlApi api{};
// decltype(api.n) selects the stub with exactly the signature of entry n. The table is filled
// before gl_work_wrap receives it.
#define PSX_GL_NOOP(n) api.n = &Noop<decltype(api.n)>::call;
    PSX_GL_SYSTEM_ENTRIES(PSX_GL_NOOP)
    PSX_GL_REQUIRED_ENTRIES(PSX_GL_NOOP)
    PSX_GL_OPTIONAL_ENTRIES(PSX_GL_NOOP)
#undef PSX_GL_NOOP
    gl_work_wrap(&api);
    return api;
}

// The counters are running totals, so a test takes a snapshot first and compares differences. What
// bind_target added before the snapshot drops out.
GpuRendererWork since(const GpuRendererWork &before) {
    GpuRendererWork now{};
    gl_renderer_work(&now);
    return GpuRendererWork{now.draws - before.draws, now.passes - before.passes,
                           now.upload_bytes - before.upload_bytes, now.readback_bytes - before.readback_bytes,
                           now.fb_switches - before.fb_switches};
}

// Framebuffer 5 drawing into texture 3, 64 x 32.
void bind_target(const GlApi &gl) {
    gl.BindTexture(GL_TEXTURE_2D, 3);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 5);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 3, 0);
    gl.Viewport(0, 0, 64, 32);
}

TEST(GlWork, APassCoversTheWholeTargetAndABatchOrAScissoredDrawDoesNot) {
    const GlApi gl = counted_table();
    bind_target(gl);
    GpuRendererWork w0{};
    gl_renderer_work(&w0);
    gl.DrawArrays(GL_TRIANGLES, 0, 3);      // a full-screen triangle
    gl.DrawArrays(GL_TRIANGLES, 0, 300);    // primitives
    gl.Enable(GL_SCISSOR_TEST);
    gl.Scissor(0, 0, 32, 32);
    gl.DrawArrays(GL_TRIANGLES, 0, 3);      // half of it
    gl.Clear(GL_COLOR_BUFFER_BIT);
    gl.Scissor(0, 0, 64, 32);
    gl.Clear(GL_COLOR_BUFFER_BIT);          // all of it again
    gl.Disable(GL_SCISSOR_TEST);
    gl.BlitFramebuffer(0, 0, 8, 8, 64, 32, 0, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);   // flipped, whole
    gl.BlitFramebuffer(0, 0, 8, 8, 0, 0, 63, 32, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gl.CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 64, 32);                      // the read side, whole
    const GpuRendererWork w = since(w0);
    // The three DrawArrays calls; the clears, blits and the copy are not draws.
    EXPECT_EQ(w.draws, 3u);
    // The unscissored triangle, the clear under a 64 x 32 scissor, the flipped blit and the whole
    // copy. The blit to 63 columns misses one column and does not count.
    EXPECT_EQ(w.passes, 4u);
}

TEST(GlWork, BytesFollowTheFormatAndOnlyDataThatIsGivenCounts) {
    const GlApi gl = counted_table();
    GpuRendererWork w0{};
    gl_renderer_work(&w0);
    static const uint8_t data[256] = {};
    gl.ReadPixels(0, 0, 16, 8, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);       // 512
    gl.ReadPixels(0, 0, 16, 8, GL_RED_INTEGER, GL_UNSIGNED_SHORT, nullptr);   // 256
    gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_SHORT_1_5_5_5_REV, data);   // 32
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);           // 32
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);      // storage only
    gl.BufferData(GL_ARRAY_BUFFER, 100, data, GL_STREAM_DRAW);                                     // 100
    gl.BufferData(GL_ARRAY_BUFFER, 4096, nullptr, GL_STREAM_DRAW);
    const GpuRendererWork w = since(w0);
    EXPECT_EQ(w.readback_bytes, 768u);
    // 4 x 4 texels at 2 bytes, 4 x 2 at 4 bytes, then 100 buffer bytes: 32 + 32 + 100. The two
    // calls with a null pointer add nothing.
    EXPECT_EQ(w.upload_bytes, 164u);
}

TEST(GlWork, ASwitchIsAChangeOfTheDrawFramebuffer) {
    const GlApi gl = counted_table();
    GpuRendererWork w0{};
    gl_renderer_work(&w0);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 2);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 2);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 7);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 4);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    // Binding 2, then 4, then 0. The repeated 2 changes nothing and the read binding is not the
    // draw framebuffer.
    EXPECT_EQ(since(w0).fb_switches, 3u);
}

}  // namespace
