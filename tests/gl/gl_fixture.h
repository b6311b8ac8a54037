// The OpenGL renderer on an EGL surfaceless context (Mesa's llvmpipe, no display server), one
// set-up per test, with every enhancement off so that the software rasteriser's VRAM is its
// oracle: no filter, no dithering, accurate blending, GL holding VRAM.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gl_internal.h"
#include "gl_renderer.h"
#include "gpu.h"
#include "psx_gpu_stream.h"
#include "psx_vram_compare.h"
#include "sw_renderer.h"

constexpr int kVramWords = 1024 * 512;

class GlTest : public ::testing::Test {
protected:
    void TearDown() override {
        gl_renderer_shutdown();
        gl_api_set_filter(nullptr);
        g_glr.hd_native_authority = 0;
        gl_renderer_set_cpu_auth_dual(0);
    }

    // Set-up at the requested scale; false (with the test failed) when no context is made.
    bool start(int scale = 1) {
        gl_renderer_set_dithering(0);
        gl_renderer_set_accurate_blending(1);
        gl_renderer_set_texture_lod(0, 1);
        GL_BACKEND.set_scale(scale);
        if (!gl_renderer_init_surfaceless()) {
            ADD_FAILURE() << "no OpenGL context on the surfaceless EGL platform";
            return false;
        }
        vram = gpu_get_vram();
        std::memset(vram, 0, kVramWords * 2);
        GL_BACKEND.init(vram);
        GL_BACKEND.set_texture_filter(0);
        return true;
    }

    // The exact calls of a seeded stream of count calls (none sampling where it draws) into the
    // software oracle ref and through the renderer.
    void draw_exact_stream(uint64_t seed, int count, std::vector<uint16_t> &ref) {
        GpuStreamSpec spec;
        spec.seed = gpu_stream_seed(seed);
        spec.count = count;
        spec.exact_only = true;
        for (const GpuOp &op : gpu_stream_make(spec)) {
            if (op.feedback) continue;
            sw_renderer_rebind_vram(ref.data());
            gpu_op_apply(SW_BACKEND, op);
            sw_renderer_rebind_vram(vram);
            gpu_op_apply(GL_BACKEND, op);
        }
    }

    // VRAM as the back end gives it back (GL's read-back when GL drew).
    std::vector<uint16_t> read_vram(void) {
        std::vector<uint16_t> out(kVramWords);
        GL_BACKEND.vram_transfer_out(0, 0, 1024, 512, out.data());
        return out;
    }

    uint16_t *vram = nullptr;
};

// A driver whose depth-stencil storage refuses one width (0: none), put in place by
// gl_api_set_filter(refusing_renderbuffers) before set-up; the width may change while a render
// thread allocates.
inline std::atomic<int> g_refuse_renderbuffer_width;
inline decltype(g_gl.RenderbufferStorage) g_real_renderbuffer_storage;
inline void refusing_storage(GLenum target, GLenum format, GLsizei w, GLsizei h) {
    g_real_renderbuffer_storage(target, format, w == g_refuse_renderbuffer_width ? -1 : w, h);   // -1: refused
}
inline void *refusing_renderbuffers(const char *name, void *loaded) {
    if (std::string(name) != "RenderbufferStorage") return loaded;
    g_real_renderbuffer_storage = reinterpret_cast<decltype(g_real_renderbuffer_storage)>(loaded);
    return reinterpret_cast<void *>(&refusing_storage);
}

// "" when the two VRAMs are equal, else the first word that differs.
inline std::string vram_first_difference(const std::vector<uint16_t> &ref, const std::vector<uint16_t> &out) {
    for (size_t i = 0; i < ref.size() && i < out.size(); i++)
        if (ref[i] != out[i]) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "(%zu, %zu): software 0x%04X, renderer 0x%04X", i % 1024, i / 1024, ref[i],
                          out[i]);
            return buf;
        }
    return "";
}

// Draws one call into the software oracle (ref) and through the renderer; state calls go
// through the renderer, which hands them on to the software rasteriser.
inline void gl_apply_both(const GpuOp &op, std::vector<uint16_t> &ref, uint16_t *vram) {
    if (op.cls == GCLASS_STATE) {
        gpu_op_apply(GL_BACKEND, op);
        return;
    }
    sw_renderer_rebind_vram(ref.data());
    gpu_op_apply(SW_BACKEND, op);
    sw_renderer_rebind_vram(vram);
    gpu_op_apply(GL_BACKEND, op);
}
