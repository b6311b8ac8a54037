// The "pfx 1" preset parser: its messages with their line numbers, the limits, the built-in
// presets as the chain runs them, the assembled pass programs and the uniform setter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gl_pfx.h"
#include "gl_renderer.h"

namespace {

// A loader that knows every name: the body is the name itself.
char *echo_loader(const char *name, const char *, char *, size_t) {
    // The name is appended as a GLSL comment, so a test can tell from the body which shader a pass
    // was given.
    const std::string body = std::string("void main() { o = vec4(0.0); } // ") + name;
    return strdup(body.c_str());
}

// Parses a text on construction and frees the chain on destruction, so a test can hold several
// results and leave early through an ASSERT. Frees happen after refusals too.
struct Parsed {
    int ok;
    std::string err;
    PfxChain chain;
    Parsed(const std::string &text, PfxShaderLoader loader = echo_loader) {
        char buf[256];
        // Filling the buffer with 'x' leaves no terminator in it, so a message that the parser
        // failed to end would not match the expected text.
        std::memset(buf, 'x', sizeof buf);
        ok = pfx_chain_parse(text.c_str(), "test.pfx", loader, "/presets", &chain, buf, sizeof buf);
        err = ok ? "" : buf;
    }
    ~Parsed() { pfx_chain_free(&chain); }
};

std::string repeat(const std::string &line, int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += line;
    return s;
}

std::string numbered_passes(int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += "pass p" + std::to_string(i) + "\nshader a\n";
    return s;
}

TEST(PfxParse, EveryMessageCarriesItsLine) {
    const std::string head = "pfx 1\npass a\nshader s\n";
    // Blank and comment lines count towards the line number. The last two cases carry no number,
    // because a missing shader or a misplaced blend is a fault of a whole pass. A pass that is
    // defined later is as unknown as one that never appears.
    const struct {
        std::string text, message;
    } cases[] = {
        {"", "line 0: empty preset"},
        {"# only\n\n   # comments\n", "line 3: empty preset"},
        {"pfx 2\n", "line 1: expected 'pfx 1' first"},
        {"\npass a\n", "line 2: expected 'pfx 1' first"},
        {"pfx 1\n# no pass\n", "line 2: no passes"},
        {"pfx 1\nshader s\n", "line 2: 'shader' outside a pass"},
        {"pfx 1\nsepia on\n", "line 2: unknown directive 'sepia'"},
        {"pfx 1\npass\n", "line 2: pass needs a name"},
        {"pfx 1\npass a # comment\nshader s\npass a\n", "line 4: duplicate pass 'a'"},
        {"pfx 1\n" + numbered_passes(16) + "pass extra\n", "line 34: more than 16 passes"},
        {head + "shader\n", "line 4: shader needs an argument"},
        {head + repeat("input t source\n", 4) + "input t source\n", "line 8: more than 4 inputs"},
        {head + "input t\n", "line 4: input <sampler> <source>"},
        {head + "input t previous\n", "line 4: the first pass has no previous"},
        {head + "input t a\n",
         "line 4: unknown input 'a' (source, mask, depth, history, previous or an earlier pass)"},
        {head + "pass b\nshader s\ninput t c\npass c\nshader s\n",
         "line 6: unknown input 'c' (source, mask, depth, history, previous or an earlier pass)"},
        {head + "scale 0\n", "line 4: scale must be in (0, 4]"},
        {head + "scale 4.5\n", "line 4: scale must be in (0, 4]"},
        {head + "scale\n", "line 4: scale must be in (0, 4]"},
        {head + "format rgb565\n", "line 4: format must be rgba8 or rgba16f"},
        {head + "filter cubic\n", "line 4: filter must be linear or nearest"},
        {head + "blend add\n", "line 4: blend must be replace or screen"},
        {head + "generated skip\n", "line 4: generated must be reuse or run"},
        {head + "uniform\n", "line 4: uniform needs a name"},
        {head + "uniform u_k\n", "line 4: uniform 'u_k' needs 1..4 values"},
        {head + "uniform u_k 1e\n", "line 4: bad number '1e'"},
        {head + "uniform u_k 1 nan\n", "line 4: bad number 'nan'"},
        {head + repeat("uniform u 1\n", 8) + "uniform u 1\n", "line 12: more than 8 uniforms"},
        {"pfx 1\npass a\n", "pass 'a' has no shader"},
        {head + "blend screen\npass b\nshader s\n", "pass 'a': only the last pass may blend"},
    };
    for (const auto &c : cases) {
        // Prints the preset text with any failure, as all cases share the same checks.
        SCOPED_TRACE(c.text);
        Parsed p(c.text);
        EXPECT_EQ(p.ok, 0);
        EXPECT_EQ(p.err, c.message);
        EXPECT_EQ(p.chain.pass_count, 0) << "nothing is left of a refused preset";
    }
}

TEST(PfxParse, ShaderLoadersAndTheirRefusals) {
    // A null loader stands for built-in presets: a plain file name is refused outright, while a
    // "builtin:" name is looked up and may be unknown.
    Parsed builtin_only("pfx 1\npass a\nshader /tmp/x.glsl\n", nullptr);
    EXPECT_EQ(builtin_only.err, "line 3: built-in presets take built-in shaders only: '/tmp/x.glsl'");
    Parsed unknown("pfx 1\npass a\nshader builtin:sepia\n", nullptr);
    EXPECT_EQ(unknown.err, "line 3: unknown built-in shader 'sepia'");
    // The file loader joins the name to the directory that Parsed passes in, and its own message
    // gets the line number put in front.
    Parsed missing("pfx 1\npass a\nshader glow.glsl\n", pfx_file_loader);
    EXPECT_EQ(missing.err, "line 3: cannot open '/presets/glow.glsl'");
}

TEST(PfxParse, TokensDefaultsAndCuts) {
    const std::string long_name(40, 'n');
    // One text packs in the lenient cases: a comment before the header, CRLF line ends, words
    // after "pfx 1", a '#' inside a token and a fifth uniform value that is not even a number.
    // Both passes ask for scale 2 and reuse, to show that only the first keeps them.
    Parsed p("\t# comment\r\npfx 1 trailing words\r\npass first#x\nshader s\nuniform u_five 1 2 3 4 zzz\n"
             "input u_src source\ninput u_m mask\nscale 2\nformat rgba16f\nfilter nearest\ngenerated reuse\n"
             "pass " + long_name + "\nshader s\ninput u_prev previous\ninput u_first first\ninput u_d depth\n"
             "input u_h history\nscale 2\ngenerated reuse\nblend screen\n");
    ASSERT_EQ(p.ok, 1) << p.err;
    const PfxChain &c = p.chain;
    ASSERT_EQ(c.pass_count, 2);
    EXPECT_STREQ(c.name, "test.pfx");
    // The flags cover the whole chain: the mask is read by the first pass and depth by the second.
    EXPECT_EQ(c.uses_mask, 1);
    EXPECT_EQ(c.uses_depth, 1);
    const PfxPass &a = c.passes[0], &b = c.passes[1];
    EXPECT_STREQ(a.name, "first") << "# ends a token";
    EXPECT_EQ(a.uniform_count, 1);
    EXPECT_EQ(a.uniforms[0].count, 4) << "numbers after the fourth are ignored";
    EXPECT_EQ(a.uniforms[0].v[3], 4.0f);
    EXPECT_EQ(a.scale, 2.0f);
    // The value 1 here stands for rgba16f, and in the next two checks for nearest and for reuse.
    EXPECT_EQ(a.format, 1);
    EXPECT_EQ(a.filter, 1);
    EXPECT_EQ(a.generated, 1);
    EXPECT_EQ(a.inputs[0].source, PFX_SOURCE);
    EXPECT_EQ(a.inputs[1].source, PFX_MASK);
    EXPECT_EQ(std::string(b.name), std::string(31, 'n')) << "names keep 31 characters";
    // "previous" and the pass name "first" both resolve to index 0, since the pass before the
    // second one is the first.
    EXPECT_EQ(b.inputs[0].source, 0);
    EXPECT_EQ(b.inputs[1].source, 0);
    EXPECT_EQ(b.inputs[2].source, PFX_DEPTH);
    EXPECT_EQ(b.inputs[3].source, PFX_HISTORY);
    EXPECT_EQ(b.scale, 1.0f) << "the last pass is drawn at the window's size";
    EXPECT_EQ(b.generated, 0) << "and always runs";
    EXPECT_EQ(b.blend, 1);
    EXPECT_NE(std::strstr(b.shader, "// s"), nullptr);
}

TEST(PfxParse, BuiltInPresetsAreTheChainsTheRendererRuns) {
    PfxChain c;
    char err[256];
    ASSERT_EQ(pfx_chain_builtin("bloom", &c, err, sizeof err), 1) << err;
    ASSERT_EQ(c.pass_count, 8);
    EXPECT_EQ(c.uses_mask, 1);
    EXPECT_EQ(c.uses_depth, 0);
    const char *names[] = {"bright", "h1", "v1", "h2", "v2", "h3", "v3", "composite"};
    // The first seven passes work at quarter size in rgba16f and may be reused on generated
    // frames. The composite runs at full size every time and is blended over the picture.
    for (int i = 0; i < 8; i++) {
        const PfxPass &p = c.passes[i];
        EXPECT_STREQ(p.name, names[i]);
        EXPECT_EQ(p.scale, i < 7 ? 0.25f : 1.0f);
        EXPECT_EQ(p.format, i < 7 ? 1 : 0);
        EXPECT_EQ(p.generated, i < 7 ? 1 : 0);
        EXPECT_EQ(p.blend, i == 7 ? 1 : 0);
    }
    EXPECT_EQ(c.passes[0].inputs[0].source, PFX_SOURCE_DOWN);
    EXPECT_EQ(c.passes[4].uniforms[0].v[1], 2.0f) << "v2 blurs two texels down";
    const float strength[4] = {1.5f};
    // The result tells whether a pass in the chain has a uniform of that name. It is 1 for the
    // composite's strength and 0 for the unknown name below.
    EXPECT_EQ(pfx_chain_set_uniform(&c, "u_strength", 1, strength), 1);
    EXPECT_EQ(c.passes[7].uniforms[0].v[0], 1.5f);
    EXPECT_EQ(pfx_chain_set_uniform(&c, "u_none", 1, strength), 0);

    // Uniform lines the body declares itself are left out; samplers never are.
    const std::string fs = pfx_pass_fragment(c, 7);
    // Searching backwards from position 0 can only match at the start, so this checks that the
    // text begins with the header.
    EXPECT_EQ(fs.rfind("#version 330\nin vec2 v_uv; out vec4 o;\n", 0), 0u);
    EXPECT_NE(fs.find("uniform sampler2D u_bloom;\nuniform sampler2D u_mask;\nuniform float u_strength;\n"),
              std::string::npos);
    // The same variable is filled again below, so the chain is freed first.
    pfx_chain_free(&c);
    EXPECT_EQ(c.pass_count, 0);

    ASSERT_EQ(pfx_chain_builtin("fxaa_hq", &c, err, sizeof err), 1) << err;
    EXPECT_EQ(c.passes[0].uniforms[0].v[0], 1.0f);
    pfx_chain_free(&c);
    EXPECT_EQ(pfx_chain_builtin("sepia", &c, err, sizeof err), 0);
    EXPECT_STREQ(err, "unknown preset 'sepia'");

    // The lambda captures nothing, so it can be passed as a plain loader function. Its body
    // declares u_k itself, and the two values in the preset call for the same vec2 type.
    Parsed declared("pfx 1\npass a\nshader s\nuniform u_k 1 2\n",
                    [](const char *, const char *, char *, size_t) -> char * {
                        return strdup("uniform vec2 u_k;\nvoid main() { o = vec4(u_k, 0.0, 1.0); }");
                    });
    ASSERT_EQ(declared.ok, 1);
    const std::string fa = pfx_pass_fragment(declared.chain, 0);
    // The first and last match are at the same place only if the declaration was not added a
    // second time.
    EXPECT_EQ(fa.find("uniform vec2 u_k;"), fa.rfind("uniform vec2 u_k;")) << "declared once";
}

}  // namespace

namespace {

TEST(PfxSettings, LiveUniformsAndTheDebugText) {
    // The live uniforms are shared by the whole process, so the test clears them before it starts
    // and again when it is done.
    pfx_live_clear();
    psx_host_set_post_uniform("u_glow", 1.0f, 2.0f, 3.0f, 4.0f);
    psx_host_set_post_uniform("u_glow", 0.5f, 0.0f, 0.0f, 0.0f);   // replaced, not added
    psx_host_set_post_uniform("u_bad", INFINITY, 0, 0, 0);
    psx_host_set_post_uniform(std::string(32, 'n').c_str(), 0, 0, 0, 0);
    psx_host_set_post_uniform("", 0, 0, 0, 0);
    float v[4];
    ASSERT_EQ(pfx_live_value("u_glow", v), 1);
    EXPECT_EQ(v[0], 0.5f);
    EXPECT_EQ(pfx_live_value("u_bad", v), 0) << "not finite";
    // u_glow holds one place and u_1 to u_15 take the other fifteen, which leaves none for u_16.
    // That u_15 still fits also shows that the infinite value, the 32 character name and the empty
    // name took no place.
    for (int i = 1; i < 17; i++) psx_host_set_post_uniform(("u_" + std::to_string(i)).c_str(), 1, 1, 1, 1);
    EXPECT_EQ(pfx_live_value("u_15", v), 1);
    EXPECT_EQ(pfx_live_value("u_16", v), 0) << "the 17th name";

    pfx_live_clear();
    // The quotes in the name must come out escaped in the JSON text, and 1e-9f shows the nine
    // digits that a float is printed with.
    psx_host_set_post_uniform("u_\"q\"", 0.25f, 1e-9f, 0, 0);
    char buf[256];
    ASSERT_GT(gl_renderer_post_shader_debug(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "\"path\":\"\",\"status\":\"\",\"uniforms\":{\"u_\\\"q\\\"\":[0.25,9.99999972e-10,0,0]}");
    // A buffer that is too small gives 0 and an empty string, not a JSON text cut in the middle.
    EXPECT_EQ(gl_renderer_post_shader_debug(buf, 20), 0);
    EXPECT_STREQ(buf, "");
    pfx_live_clear();
}

TEST(PfxSettings, BloomStrengthIsClampedAndTheEnvironmentWins) {
    // Values are held to the range 0 to 2. NAN needs its own case because it compares false with
    // both limits, and it must be stored as 0.
    const struct {
        float in, stored;
    } cases[] = {{1.5f, 1.5f}, {3.0f, 2.0f}, {-1.0f, 0.0f}, {NAN, 0.0f}};
    for (const auto &c : cases) {
        gl_renderer_set_bloom(c.in);
        EXPECT_EQ(gl_renderer_get_bloom(), c.stored) << c.in;
    }
    // The variable wins over the argument but is clamped as well: 5 becomes 2, not the 0.5 passed
    // in. It is removed again so that the next call takes its own argument.
    setenv("PSX_BLOOM", "5", 1);
    gl_renderer_set_bloom(0.5f);
    EXPECT_EQ(gl_renderer_get_bloom(), 2.0f);
    unsetenv("PSX_BLOOM");
    gl_renderer_set_bloom(0.0f);
    // A mode outside the known ones is accepted by the call but stored as 0, which is off.
    EXPECT_EQ(gl_renderer_set_post_aa(7), 1);
    EXPECT_EQ(gl_renderer_post_aa(), 0);
}

}  // namespace
