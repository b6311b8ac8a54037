// The built-in presets, written in the same "pfx 1" format as user presets.
#include <cstdio>
#include <cstring>

#include "gl_pfx.h"
#include "gl_pfx_chain.h"

namespace {

// Holds the built-in presets as text, which pfx_chain_builtin finds by name and sends through the
// same parser as a preset file, with a loader limited to built-in shaders. The bloom chain takes a
// quarter-size bright pass through three horizontal and vertical blur pairs, with u_dir growing
// from 1 to 3, and blends the result onto the window. Its u_thr and u_strength are defaults that
// the runner overwrites by name before drawing, so those names must stay in step.
const char BLOOM_PFX[] = R"pfx(pfx 1
# Glow only from 3D and additive primitives: the bright pass and the composite read their mask.
# Generated frames reuse the real frame's glow and run only the masked composite.
# The bright pass reads the picture already scaled down; the composite blends onto the window.
pass bright
shader builtin:bloom_bright
input u_tex source_down
input u_mask mask
scale 0.25
format rgba16f
generated reuse
uniform u_thr 0.55
pass h1
shader builtin:blur
input u_tex previous
scale 0.25
format rgba16f
generated reuse
uniform u_dir 1 0
pass v1
shader builtin:blur
input u_tex previous
scale 0.25
format rgba16f
generated reuse
uniform u_dir 0 1
pass h2
shader builtin:blur
input u_tex previous
scale 0.25
format rgba16f
generated reuse
uniform u_dir 2 0
pass v2
shader builtin:blur
input u_tex previous
scale 0.25
format rgba16f
generated reuse
uniform u_dir 0 2
pass h3
shader builtin:blur
input u_tex previous
scale 0.25
format rgba16f
generated reuse
uniform u_dir 3 0
pass v3
shader builtin:blur
input u_tex previous
scale 0.25
format rgba16f
generated reuse
uniform u_dir 0 3
pass composite
shader builtin:bloom_composite
input u_bloom previous
input u_mask mask
blend screen
uniform u_strength 1.0
)pfx";

// Its only pass is also the last one, so it reads a copy of the window while drawing into the
// window.
const char FXAA_PFX[] = R"pfx(pfx 1
# Edge smoothing over the whole picture.
pass fxaa
shader builtin:fxaa
input u_tex source
uniform u_quality 0
)pfx";

// Shares the shader with FXAA_PFX; only u_quality differs.
const char FXAA_HQ_PFX[] = R"pfx(pfx 1
# Edge smoothing with the finer threshold and the longer edge search.
pass fxaa
shader builtin:fxaa
input u_tex source
uniform u_quality 1
)pfx";

}  // namespace

int pfx_chain_builtin(const char *name, PfxChain *out, char *err, size_t err_size) {
    static const struct {
        const char *name, *text;
    } kPresets[] = {{"bloom", BLOOM_PFX}, {"fxaa", FXAA_PFX}, {"fxaa_hq", FXAA_HQ_PFX}};
    if (!out) return 0;
    *out = PfxChain{};
    // A null name matches nothing and ends in the error below, with out left empty.
    for (const auto &p : kPresets)
        if (name && std::strcmp(name, p.name) == 0)
            return pfx_chain_parse(p.text, p.name, pfx_builtin_only, nullptr, out, err, err_size);
    if (err && err_size) std::snprintf(err, err_size, "unknown preset '%s'", name ? name : "");
    return 0;
}
