// Mutated "pfx 1" presets against the parser, for a bounded time: every text either parses into a
// chain within the limits or is refused with one message and nothing left behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "gl_pfx_chain.h"
#include "psx_test_fuzz.h"

namespace {

// Names starting with 'x' fail with a message in err, as a missing file would. Any other name
// gives a fresh heap copy of a small valid body, so both outcomes can be reached without touching
// the disk.
char *fixed_loader(const char *name, const char *, char *err, size_t err_size) {
    if (name[0] == 'x') {
        std::snprintf(err, err_size, "cannot open '%s'", name);
        return nullptr;
    }
    return strdup("void main() { o = vec4(1.0); }");
}

// The first seed uses nearly every directive, the second has CRLF line ends, a tab and a built-in
// shader, and the third names a shader that fixed_loader refuses.
const char *const kSeeds[] = {
    "pfx 1\n# two passes\npass a\nshader s\ninput u_tex source\ninput u_m mask\nscale 0.5\nformat rgba16f\n"
    "filter nearest\ngenerated reuse\nuniform u_k 1 2 3 4\npass b\nshader t\ninput u_prev previous\n"
    "input u_a a\ninput u_h history\ninput u_d depth\nblend screen\nuniform u_s 0.5\n",
    "pfx 1\r\npass one\t# tab\r\nshader builtin:fxaa\r\ninput u_tex source_down\r\n",
    "pfx 1\npass a\nshader x\n",
};

// Makes one to six random edits in place. The loop stops once the text is empty, since there is no
// position left to pick.
void mutate(std::string &t, PsxFuzzRng &r) {
    static const char pieces[][12] = {"\n", "\r", " ", "\t", "#", "pass ", "input ", "uniform ", "1e",
                                      "previous", "4.0001", "screen", "pfx 1\n"};
    const int edits = 1 + (int)r.below(6);
    for (int e = 0; e < edits && !t.empty(); e++) {
        const size_t at = r.below((uint32_t)t.size());
        switch (r.below(4)) {
        // This can write a zero byte, which ends the text early for the parser because it is
        // passed as a C string.
        case 0: t[at] = (char)r.next(); break;
        case 1: t.erase(at, 1 + r.below(8)); break;
        case 2: t.insert(at, pieces[r.below(sizeof pieces / sizeof pieces[0])]); break;
        // Copies up to 63 characters of the text back into it, which can yield repeated passes,
        // inputs or names.
        default: t.insert(at, t.substr(r.below((uint32_t)t.size()), r.below(64))); break;
        }
    }
}

TEST(PfxParseFuzz, MutatedPresetsParseWithinTheLimitsOrFailCleanly) {
    // The fixed seed makes the random sequence the same on every run.
    PsxFuzzRng r{0x9e3779b97f4a7c15ull};
    int parsed = 0, refused = 0;
    psx_fuzz_for_a_while(1.5, 200000, [&](int i) {
        std::string text = kSeeds[i % 3];
        mutate(text, r);
        PfxChain c;
        char err[256];
        // Odd rounds use the loader and even ones allow built-in shaders only. Seeds change with i
        // % 3, so six rounds in a row pair every seed with both modes.
        const int ok = pfx_chain_parse(text.c_str(), "fuzz", (i & 1) ? fixed_loader : nullptr, "", &c, err, sizeof err);
        if (ok) {
            parsed++;
            ASSERT_GE(c.pass_count, 1);
            ASSERT_LE(c.pass_count, kPfxMaxPasses);
            const PfxPass &last = c.passes[c.pass_count - 1];
            ASSERT_EQ(last.scale, 1.0f);
            for (int p = 0; p < c.pass_count; p++) {
                const PfxPass &ps = c.passes[p];
                ASSERT_NE(ps.shader, nullptr);
                ASSERT_LE(ps.input_count, kPfxMaxInputs);
                ASSERT_LE(ps.uniform_count, kPfxMaxUniforms);
                ASSERT_TRUE(ps.scale > 0.0f && ps.scale <= 4.0f);
                // A pass may read only what comes before it. Special sources such as the window
                // image pass this test even for pass 0, so their values lie below zero.
                for (int k = 0; k < ps.input_count; k++) ASSERT_LT(ps.inputs[k].source, p);
                ASSERT_FALSE(pfx_pass_fragment(c, p).empty());
            }
        } else {
            refused++;
            // A refusal must leave no passes behind and a message that fits err with its
            // terminator.
            ASSERT_EQ(c.pass_count, 0);
            ASSERT_GT(std::strlen(err), 0u);
            ASSERT_LT(std::strlen(err), sizeof err);
        }
        pfx_chain_free(&c);
    });
    // Both counts must move, or one branch above would never have been checked.
    EXPECT_GT(parsed, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace
