// The "pfx 1" preset parser: one directive a line, the first error ends it with its line number.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gl_pfx.h"
#include "gl_pfx_chain.h"

namespace {

// Turns preset text into a PfxChain and a chain's passes into fragment programs. pfx_chain_parse
// clears the output and lets Parser walk the text, where LineScanner cuts each line into tokens
// and a directive changes the pass opened last. Checks that need the whole chain run after the
// last line, and a failure releases whatever had been stored. The chain owns its shader texts, so
// it must go through pfx_chain_free before being parsed into again. pfx_pass_fragment later relies
// on the counts and names stored here.
constexpr size_t kNameChars = 31, kShaderArgChars = 511, kWordChars = 15;

// One line's tokens: a token ends at a blank, CR, LF, "#" or the end; nothing follows a CR or "#".
struct LineScanner {
    // Points into the caller's text without copying it; end is exclusive and p only moves forward.
    const char *p, *end;

    // The next token cut to limit characters (the rest skipped); false when the line has none.
    bool next(char *out, size_t limit) {
        while (p < end && (*p == ' ' || *p == '\t')) p++;
        // p stays on the CR or "#", so further calls for this line also return false. The emptied
        // out lets callers skip the result check and have the empty word refused.
        if (p >= end || *p == '\r' || *p == '#') {
            out[0] = 0;
            return false;
        }
        size_t n = 0;
        // Characters past the limit are consumed too, so the tail of a long token is not taken for
        // the next one. out needs limit + 1 bytes.
        for (; p < end && *p != ' ' && *p != '\t' && *p != '\r' && *p != '#'; p++)
            if (n < limit) out[n++] = *p;
        out[n] = 0;
        return true;
    }
};

// The bound matches the 32-byte name fields of the chain structures.
void copy_name(char *dst, const char *src) { std::snprintf(dst, kNameChars + 1, "%s", src); }

bool complete_float(const char *s, float *v) {
    char *e = nullptr;
    *v = std::strtof(s, &e);
    // Requires the whole token to be a number: "1.5x" stops at the x and is refused, as are "nan"
    // and "1e99", which overflows to infinity.
    return e != s && *e == 0 && std::isfinite(*v);
}

// Writes straight into the caller's chain and borrows the other pointers, so they must outlive
// run. After a failure the chain may hold some passes, which pfx_chain_parse frees.
class Parser {
public:
    Parser(PfxChain *c, PfxShaderLoader loader, const char *base_dir, char *err, size_t err_size)
        : c_(c), loader_(loader), base_dir_(base_dir), err_(err), err_size_(err_size) {}

    int run(const char *text) {
        const char *p = text ? text : "";
        // The last line may lack its newline: p then lands on the terminating zero and the loop
        // ends.
        while (*p) {
            line_++;
            const char *eol = std::strchr(p, '\n');
            const char *end = eol ? eol : p + std::strlen(p);
            LineScanner s{p, end};
            if (!line(s)) return 0;
            p = eol ? eol + 1 : end;
        }
        if (!seen_) return pfx_fail(err_, err_size_, line_, "empty preset");
        if (c_->pass_count == 0) return pfx_fail(err_, err_size_, line_, "no passes");
        // A pass may name its shader on any of its lines, and which pass is last is known only
        // now, so both checks wait for the end of the text.
        for (int i = 0; i < c_->pass_count; i++) {
            const PfxPass &ps = c_->passes[i];
            if (!ps.shader) return plain_fail("pass '%s' has no shader", ps.name);
            if (ps.blend && i + 1 < c_->pass_count) return plain_fail("pass '%s': only the last pass may blend", ps.name);
        }
        PfxPass &last = c_->passes[c_->pass_count - 1];
        // The last pass is drawn into the window at full size on each present, so a scale or a
        // reuse written for it is overridden.
        last.scale = 1.0f;
        last.generated = 0;
        return 1;
    }

private:
    // For faults that belong to a pass rather than to one line, hence no line number.
    int plain_fail(const char *format, const char *name) {
        if (err_ && err_size_) std::snprintf(err_, err_size_, format, name);
        return 0;
    }
    int fail(const char *format, const char *arg = "") { return pfx_fail(err_, err_size_, line_, format, arg); }
    int fail_n(const char *format, int n) { return pfx_fail(err_, err_size_, line_, format, n); }
    // Valid only once a pass exists; line() checks that before it calls a directive that uses it.
    PfxPass &pass(void) { return c_->passes[c_->pass_count - 1]; }

    int line(LineScanner &s) {
        char word[kNameChars + 1];
        // Blank and comment lines succeed here, so they may also stand before the "pfx 1" header.
        if (!s.next(word, kNameChars)) return 1;
        if (!seen_) {
            char version[kWordChars + 1];
            if (std::strcmp(word, "pfx") != 0 || !s.next(version, kWordChars) || std::strcmp(version, "1") != 0)
                return fail("expected 'pfx 1' first");
            seen_ = true;
            return 1;
        }
        if (std::strcmp(word, "pfx") == 0) return 1;
        if (std::strcmp(word, "pass") == 0) return new_pass(s);
        static const char *const kInPass[] = {"shader", "input", "scale", "format", "filter", "blend", "generated",
                                              "uniform"};
        int which = -1;
        // The position in kInPass is the case number below, so the table and the switch must
        // change together.
        for (int i = 0; i < 8; i++)
            if (std::strcmp(word, kInPass[i]) == 0) which = i;
        if (which < 0) return fail("unknown directive '%s'", word);
        if (c_->pass_count == 0) return fail("'%s' outside a pass", word);
        switch (which) {
        case 0: return shader(s);
        case 1: return input(s);
        case 2: return scale(s);
        case 3: return choice(s, "rgba8", "rgba16f", &pass().format, "format must be rgba8 or rgba16f");
        case 4: return choice(s, "linear", "nearest", &pass().filter, "filter must be linear or nearest");
        case 5: return choice(s, "replace", "screen", &pass().blend, "blend must be replace or screen");
        case 6: return choice(s, "run", "reuse", &pass().generated, "generated must be reuse or run");
        default: return uniform(s);
        }
    }

    int new_pass(LineScanner &s) {
        char name[kNameChars + 1];
        if (c_->pass_count >= kPfxMaxPasses) return fail_n("more than %d passes", kPfxMaxPasses);
        if (!s.next(name, kNameChars)) return fail("pass needs a name");
        // Names are compared after the cut to 31 characters, so two long names that differ only
        // later count as duplicates. Unique names keep input lookups unambiguous.
        if (find_pass(name, c_->pass_count) >= 0) return fail("duplicate pass '%s'", name);
        PfxPass &ps = c_->passes[c_->pass_count++];
        ps = PfxPass{};
        copy_name(ps.name, name);
        ps.scale = 1.0f;
        return 1;
    }

    // before limits the search to the passes in front of that index.
    int find_pass(const char *name, int before) const {
        for (int i = 0; i < before; i++)
            if (std::strcmp(c_->passes[i].name, name) == 0) return i;
        return -1;
    }

    int shader(LineScanner &s) {
        char arg[kShaderArgChars + 1];
        if (!s.next(arg, kShaderArgChars)) return fail("shader needs an argument");
        char msg[200] = "";
        // The loader writes to a local buffer, so that its message can be reported again with the
        // line number in front.
        char *body = loader_ ? loader_(arg, base_dir_, msg, sizeof msg) : pfx_builtin_only(arg, nullptr, msg, sizeof msg);
        if (!body) return fail("%s", msg);
        // A second shader line replaces the first; freeing the null of a new pass does nothing.
        std::free(pass().shader);
        pass().shader = body;
        return 1;
    }

    int input(LineScanner &s) {
        PfxPass &ps = pass();
        if (ps.input_count >= kPfxMaxInputs) return fail_n("more than %d inputs", kPfxMaxInputs);
        char sampler[kNameChars + 1], src[kNameChars + 1];
        if (!s.next(sampler, kNameChars) || !s.next(src, kNameChars)) return fail("input <sampler> <source>");
        static const struct {
            const char *word;
            int source;
        } kSources[] = {{"source", PFX_SOURCE}, {"source_down", PFX_SOURCE_DOWN}, {"mask", PFX_MASK},
                        {"depth", PFX_DEPTH},   {"history", PFX_HISTORY}};
        const int self = c_->pass_count - 1;
        // Only earlier passes are searched, so a pass cannot name itself and sample the target it
        // draws into.
        int source = find_pass(src, self);
        // Reserved words are matched after the pass names and win over a pass of the same name.
        for (const auto &k : kSources)
            if (std::strcmp(src, k.word) == 0) source = k.source;
        if (std::strcmp(src, "previous") == 0) {
            if (self == 0) return fail("the first pass has no previous");
            source = self - 1;
        }
        // -1 means both "no such pass" and PFX_SOURCE, so the word itself tells them apart.
        if (source == -1 && std::strcmp(src, "source") != 0)
            return fail("unknown input '%s' (source, mask, depth, history, previous or an earlier pass)", src);
        PfxInput &in = ps.inputs[ps.input_count++];
        copy_name(in.sampler, sampler);
        in.source = source;
        // These flags tell the runner which maps the chain needs before any of its passes run.
        if (source == PFX_MASK) c_->uses_mask = 1;
        if (source == PFX_DEPTH) c_->uses_depth = 1;
        return 1;
    }

    int scale(LineScanner &s) {
        char num[kNameChars + 1];
        s.next(num, kNameChars);
        const float v = std::strtof(num, nullptr);
        // Written as a negated range so that NaN is refused as well. A missing number leaves num
        // empty, which reads as 0 and fails too.
        if (!(v > 0.0f && v <= 4.0f)) return fail("scale must be in (0, 4]");
        pass().scale = v;
        return 1;
    }

    // A missing word arrives empty, matches neither choice and gives the message; *out then keeps
    // its value.
    int choice(LineScanner &s, const char *zero, const char *one, int *out, const char *message) {
        char w[kWordChars + 1];
        s.next(w, kWordChars);
        if (std::strcmp(w, zero) == 0) *out = 0;
        else if (std::strcmp(w, one) == 0) *out = 1;
        else return fail("%s", message);
        return 1;
    }

    int uniform(LineScanner &s) {
        PfxPass &ps = pass();
        if (ps.uniform_count >= kPfxMaxUniforms) return fail_n("more than %d uniforms", kPfxMaxUniforms);
        char name[kNameChars + 1], num[kNameChars + 1];
        if (!s.next(name, kNameChars)) return fail("uniform needs a name");
        // Filled aside and stored only when complete, so a bad value leaves the pass's uniform
        // list as it was.
        PfxUniform u{};
        copy_name(u.name, name);
        // The count is tested first, so nothing after a fourth value is read.
        while (u.count < 4 && s.next(num, kNameChars))
            if (!complete_float(num, &u.v[u.count++])) return fail("bad number '%s'", num);
        if (u.count == 0) return fail("uniform '%s' needs 1..4 values", name);
        ps.uniforms[ps.uniform_count++] = u;
        return 1;
    }

    PfxChain *c_;
    PfxShaderLoader loader_;
    const char *base_dir_;
    char *err_;
    size_t err_size_;
    int line_ = 0;
    bool seen_ = false;
};

const char *const kUniformTypes[] = {"float", "vec2", "vec3", "vec4"};

}  // namespace

int pfx_chain_parse(const char *text, const char *name, PfxShaderLoader loader, const char *base_dir, PfxChain *out,
                    char *err, size_t err_size) {
    if (!out) return 0;
    *out = PfxChain{};
    copy_name(out->name, name ? name : "");
    if (err && err_size) err[0] = 0;
    if (Parser(out, loader, base_dir, err, err_size).run(text)) return 1;
    // Frees the shaders loaded before the error and sets the pass count to 0; the chain's name
    // stays.
    pfx_chain_free(out);
    out->uses_mask = out->uses_depth = 0;
    return 0;
}

int pfx_chain_set_uniform(PfxChain *chain, const char *name, int count, const float v[4]) {
    if (!chain || !name) return 0;
    if (count > 4) count = 4;
    int set = 0;
    for (int i = 0; i < chain->pass_count; i++) {
        PfxPass &ps = chain->passes[i];
        for (int j = 0; j < ps.uniform_count; j++) {
            PfxUniform &u = ps.uniforms[j];
            if (std::strcmp(u.name, name) != 0) continue;
            // The count is replaced along with the values. It selects the GLSL type in
            // pfx_pass_fragment and the upload call in the runner, so it should agree with the
            // program already built.
            u.count = count;
            for (int k = 0; k < count && v; k++) u.v[k] = v[k];
            set++;
        }
    }
    return set;
}

void pfx_chain_free(PfxChain *chain) {
    if (!chain) return;
    // Goes through the whole array, not just pass_count entries, so the chain must have been
    // initialised. Cleared pointers make a second call harmless.
    for (PfxPass &ps : chain->passes) {
        std::free(ps.shader);
        ps.shader = nullptr;
    }
    chain->pass_count = 0;
}

int pfx_chain_load_file(const char *path, PfxChain *out, char *err, size_t err_size) {
    if (!out) return 0;
    *out = PfxChain{};
    char *text = pfx_read_file(path, err, err_size);
    if (!text) return 0;
    // path is not null here: pfx_read_file turns null into an empty path, which cannot be opened.
    const std::string p = path;
    const size_t cut = p.find_last_of("/\\");
    // "fx/warm.pfx" gives the folder "fx"; a bare "warm.pfx" gives an empty one, and its shaders
    // are then looked up from the working directory.
    const std::string dir = cut == std::string::npos ? std::string() : p.substr(0, cut);
    const int ok = pfx_chain_parse(text, path, pfx_file_loader, dir.c_str(), out, err, err_size);
    std::free(text);
    return ok;
}

std::string pfx_pass_fragment(const PfxChain &chain, int i) {
    static const char kPrologue[] =
        "#version 330\nin vec2 v_uv; out vec4 o;\nuniform vec2 u_rcp; uniform vec2 u_size; uniform ivec2 u_org;\n"
        "uniform float u_time; uniform vec4 u_proj;\n";
    if (i < 0 || i >= chain.pass_count) return std::string();
    const PfxPass &ps = chain.passes[i];
    const char *body = ps.shader ? ps.shader : "";
    std::string fs = kPrologue;
    for (int k = 0; k < ps.input_count; k++) fs += std::string("uniform sampler2D ") + ps.inputs[k].sampler + ";\n";
    for (int k = 0; k < ps.uniform_count; k++) {
        const PfxUniform &u = ps.uniforms[k];
        // Two values pick index 1, "vec2"; a count below 1 is treated as one float.
        const std::string decl = std::string(kUniformTypes[(u.count < 1 ? 1 : u.count) - 1]) + " " + u.name + ";";
        // Looks for the exact text, such as "vec2 u_dir;", so that a uniform the body declares
        // itself is not declared twice. Different spacing in the body does not match.
        if (!std::strstr(body, decl.c_str())) fs += "uniform " + decl + "\n";
    }
    return fs + body;
}
