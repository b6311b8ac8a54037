// Post-effect presets in the "pfx 1" text format: the parsed chain of full-screen passes, the
// built-in presets and shaders, and the fragment program a pass is assembled into. Plain data,
// no GL: the chain runner (gl_pfx_run.cpp) builds and draws them.
#pragma once
#include <cstddef>
#include <string>

constexpr int kPfxMaxPasses = 16, kPfxMaxInputs = 4, kPfxMaxUniforms = 8;

// Input sources besides an earlier pass's index (0 and up).
enum PfxSource {
    PFX_SOURCE = -1,        // the picture as drawn
    PFX_MASK = -2,          // glowing primitives
    PFX_SOURCE_DOWN = -3,   // the picture scaled to the pass's output size
    PFX_DEPTH = -4,         // guest screen depth
    PFX_HISTORY = -5,       // the pass's own output of the previous real frame
};

struct PfxInput {
    char sampler[32];
    int source;
};
struct PfxUniform {
    char name[32];
    float v[4];
    int count;   // 1..4
};
struct PfxPass {
    char name[32];
    char *shader;      // owned
    float scale;       // (0, 4]; 1 on the last pass
    int format;        // 0 rgba8, 1 rgba16f
    int filter;        // 0 linear, 1 nearest
    int generated;     // 0 run, 1 reuse the last real frame's output
    int blend;         // 0 replace, 1 screen (last pass only)
    int input_count, uniform_count;
    PfxInput inputs[kPfxMaxInputs];
    PfxUniform uniforms[kPfxMaxUniforms];
};
struct PfxChain {
    char name[32];
    int pass_count;
    int uses_mask, uses_depth;
    PfxPass passes[kPfxMaxPasses];
};

// A shader argument's body: a newly allocated text, or null with err set.
using PfxShaderLoader = char *(*)(const char *name, const char *base_dir, char *err, size_t err_size);

// Parses text into out (whose earlier contents are not freed); 1, or 0 with the message in err and
// no pass left. A null loader takes built-in shaders only.
int pfx_chain_parse(const char *text, const char *name, PfxShaderLoader loader, const char *base_dir, PfxChain *out,
                    char *err, size_t err_size);
// The preset file at path, its shaders read from its folder.
int pfx_chain_load_file(const char *path, PfxChain *out, char *err, size_t err_size);
// "bloom", "fxaa" or "fxaa_hq".
int pfx_chain_builtin(const char *name, PfxChain *out, char *err, size_t err_size);
const char *pfx_builtin_shader(const char *name);   // a built-in body, or null
// Sets every uniform called name in every pass (count at most 4; values when positive); how many.
int pfx_chain_set_uniform(PfxChain *chain, const char *name, int count, const float v[4]);
void pfx_chain_free(PfxChain *chain);

// The fragment program of pass i: prologue, a sampler line per input, a line per uniform the
// body does not declare itself, then the body.
std::string pfx_pass_fragment(const PfxChain &chain, int i);
