// The OpenGL entry points the renderer calls, in one table of function pointers. The OpenGL 1.1
// functions are the system library's; every later one is loaded through the context's look-up
// when a context is made. Tests reach the driver through the same table: a filter sees each
// entry point as it is loaded and may hand back another (a failing wrapper) or none (missing).
#pragma once
#include <cstddef>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

// OpenGL 1.1: textures, clears, pixel stores, read-back, viewport, enable and disable.
#define PSX_GL_SYSTEM_ENTRIES(X)                                                                   \
    X(GetString) X(GetIntegerv) X(GetError) X(Enable) X(Disable) X(Viewport) X(Scissor)           \
    X(ClearColor) X(ClearStencil) X(Clear) X(StencilMask) X(StencilFunc) X(StencilOp) X(ColorMask) \
    X(GenTextures) X(DeleteTextures) X(BindTexture) X(TexImage2D) X(TexSubImage2D)                 \
    X(TexParameteri) X(PixelStorei) X(ReadPixels) X(Finish) X(Flush) X(DrawArrays) X(LineWidth)   \
    X(DepthMask) X(DepthFunc) X(ClearDepth) X(CopyTexSubImage2D) X(IsEnabled) X(GetTexLevelParameteriv)  \
    X(ReadBuffer) X(GetTexParameteriv)

// Set-up fails when one of these is missing.
#define PSX_GL_REQUIRED_ENTRIES(X)                                                                 \
    X(CreateShader) X(ShaderSource) X(CompileShader) X(GetShaderiv) X(GetShaderInfoLog)            \
    X(DeleteShader) X(CreateProgram) X(AttachShader) X(LinkProgram) X(GetProgramiv)                \
    X(GetProgramInfoLog) X(UseProgram) X(GetUniformLocation) X(Uniform1i) X(Uniform1f)            \
    X(Uniform2i) X(Uniform4i) X(Uniform2f) X(Uniform4f) X(Uniform3f) X(Uniform4fv) X(BlendColor)   \
    X(BlendFuncSeparate) X(BlendEquationSeparate) X(GenVertexArrays) X(BindVertexArray)           \
    X(ActiveTexture) X(GenBuffers) X(GenerateMipmap) X(DeleteBuffers) X(DeleteVertexArrays)        \
    X(BindBuffer) X(BufferData) X(VertexAttribPointer) X(EnableVertexAttribArray)                  \
    X(BindFragDataLocationIndexed) X(GenFramebuffers) X(BindFramebuffer) X(DeleteFramebuffers)     \
    X(FramebufferTexture2D) X(CheckFramebufferStatus) X(BlitFramebuffer) X(GenRenderbuffers)       \
    X(DeleteRenderbuffers) X(BindRenderbuffer) X(RenderbufferStorage) X(FramebufferRenderbuffer)   \
    X(ClearBufferuiv)

// Stored as loaded; null when the driver lacks them.
#define PSX_GL_OPTIONAL_ENTRIES(X)                                                                 \
    X(GenQueries) X(BeginQuery) X(EndQuery) X(GetQueryObjectui64v) X(QueryCounter) X(DeleteProgram) \
    X(FenceSync) X(WaitSync) X(DeleteSync) X(DeleteQueries) X(GetFramebufferAttachmentParameteriv)

struct GlApi {
#define PSX_GL_MEMBER(n) decltype(&::gl##n) n;
    PSX_GL_SYSTEM_ENTRIES(PSX_GL_MEMBER)
    PSX_GL_REQUIRED_ENTRIES(PSX_GL_MEMBER)
    PSX_GL_OPTIONAL_ENTRIES(PSX_GL_MEMBER)
#undef PSX_GL_MEMBER
};

extern GlApi g_gl;
// The loaded framebuffer bind; the table's slot holds the redirect.
extern decltype(&::glBindFramebuffer) p_glBindFramebuffer_raw;

// Sees each entry point by name (without the "gl" prefix) as it is loaded; answers the pointer
// to store (the loaded one, another, or null for a missing one).
typedef void *(*GlApiFilter)(const char *name, void *loaded);
void gl_api_set_filter(GlApiFilter filter);   // null: none

// Fills the table through lookup; 1, or 0 with the first missing required name in err. The
// entries the work count follows are its counting ones (gl_work_wrap), in front of the driver's.
int gl_api_load(void *(*lookup)(const char *name), char *err, size_t err_size);
// Puts the counting entries in front of the table's (gl_renderer_work reads their counts).
void gl_work_wrap(GlApi *api);
// Binds framebuffer fb; binding the default framebuffer while the present thread runs binds
// its target instead.
void gl_bind_fb_redirect(GLenum target, GLuint fb);
