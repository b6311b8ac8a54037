// The specialised command forms of translated code against the general entry, on register files
// drawn toward the limits (0, +-1, the 16- and 32-bit bounds, values just past each saturation
// bound, depths that make the divide overflow, negative depths). Every one of the 64 words and
// the GPU notes must come out the same.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "gte_compiled.h"
#include "gte_gpu_hooks.h"
#include "gte_hooks.h"
#include "gte_precision.h"
#include "gte_projection.h"
#include "pgxp.h"
#include "pgxp_internal.h"
#include "psx_core_hooks.h"
#include "psx_cpu_context.h"
#include "render_pass.h"

namespace {

constexpr uint32_t SF = 1u << 19, LM = 1u << 10;

template <uint32_t I> void run_form(CPUState *cpu) { gte_compiled<I>(cpu); }
template <uint32_t I> void run_canonical(CPUState *cpu) { gte_compiled<I, false>(cpu); }

// A command word's form with the repair, and the one that relies on canonical words (run on
// files repaired first).
struct Form {
    uint32_t instruction;
    void (*run)(CPUState *);
    void (*run_canonical)(CPUState *);
};
template <uint32_t I> constexpr Form form() { return {I, &run_form<I>, &run_canonical<I>}; }

template <uint32_t Op> std::vector<Form> flag_forms() {
    return {form<Op>(), form<Op | SF>(), form<Op | LM>(), form<Op | SF | LM>()};
}

constexpr uint32_t mvmva_word(size_t k) {
    return GTE_OP_MVMVA | uint32_t((k & 3) << 13) | uint32_t(((k >> 2) & 3) << 15) | uint32_t(((k >> 4) & 3) << 17) |
           uint32_t(((k >> 6) & 1) << 19) | uint32_t(((k >> 7) & 1) << 10);
}
template <size_t... K> std::vector<Form> mvmva_forms(std::index_sequence<K...>) {
    return {form<mvmva_word(K)>()...};
}

std::vector<Form> all_forms() {
    std::vector<Form> forms;
    for (auto part : {flag_forms<GTE_OP_RTPS>(), flag_forms<GTE_OP_RTPT>(), flag_forms<GTE_OP_SQR>(),
                      flag_forms<GTE_OP_OP>(), flag_forms<GTE_OP_GPF>(), flag_forms<GTE_OP_GPL>(),
                      mvmva_forms(std::make_index_sequence<256>())})
        forms.insert(forms.end(), part.begin(), part.end());
    forms.push_back(form<GTE_OP_NCLIP>());
    forms.push_back(form<GTE_OP_AVSZ3>());
    forms.push_back(form<GTE_OP_AVSZ4>());
    forms.push_back(form<GTE_OP_NCDS | SF>());   // no form of its own
    return forms;
}

// Register files weighted toward the limits the commands test.
class Files {
public:
    explicit Files(uint32_t seed) : rng_(seed) {}

    uint32_t half() {
        static const int32_t edges[] = {0, 1, -1, 2, 0x7FFF, -0x8000, 0x7FFE, -0x7FFF, 0x1000, 0x1001, 0xFFF,
                                        0x3FF, 0x400, -0x400, -0x401, 0xFF, 0x100, 0xFF0, 0x7F, 0x80};
        switch (rng_() % 4) {
        case 0: return uint32_t(edges[rng_() % std::size(edges)]) & 0xFFFF;
        case 1: return uint32_t(int32_t(rng_() % 2001) - 1000) & 0xFFFF;
        default: return rng_() & 0xFFFF;
        }
    }
    uint32_t pair() { return half() | (half() << 16); }
    uint32_t word() {
        static const uint32_t edges[] = {0, 1, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0x7FFF, 0xFFFF8000, 0x8000,
                                         0x3FF0000, 0x4000000, 0xFC000000, 0xFBFF0000, 0x1000000, 0x1001000,
                                         0x80000, 0x7FFFF, 0xFFF80000, 0x10000, 0xFFFF, 0x7FF8000, 0x8000000};
        switch (rng_() % 4) {
        case 0: return edges[rng_() % std::size(edges)];
        case 1: return uint32_t(int32_t(rng_() % 0x400001) - 0x200000);
        case 2: return half();
        default: return rng_();
        }
    }

    // Raw words, not all canonical, marked so: the forms repair them as the general entry does.
    void fill(CPUState *cpu) {
        g_gte_words_raw = 1;
        uint32_t *d = cpu->gte_data, *c = cpu->gte_ctrl;
        for (int n = 0; n < 32; ++n) d[n] = rng_() % 3 ? pair() : word();
        for (int n = 0; n < 32; ++n) c[n] = rng_() % 3 ? pair() : word();
        // Depths and H both large and small, so that H < 2 * SZ3 goes both ways.
        for (int n = 16; n < 20; ++n) d[n] = rng_() % 2 ? half() : rng_() % 0x200;
        c[26] = rng_() % 2 ? half() : rng_() % 0x400;
        cpu->gpr[R_RA] = rng_();
        if (rng_() % 4 == 0) tame(d, c);
    }

private:
    int32_t signed_small(int32_t span) { return int32_t(rng_() % uint32_t(2 * span + 1)) - span; }
    uint32_t small(int32_t span) { return uint32_t(signed_small(span)) & 0xFFFF; }

    // A camera in front of small vertices, so that some commands saturate nothing.
    void tame(uint32_t *d, uint32_t *c) {
        for (int n = 0; n < 6; ++n) d[n] = small(300) | (small(300) << 16);
        for (int n = 8; n < 12; ++n) d[n] = uint32_t(signed_small(0x7FF));
        for (int n : {0, 1, 2, 3, 8, 9, 10, 11, 16, 17, 18, 19}) c[n] = small(0xFFF) | (small(0xFFF) << 16);
        for (int n : {4, 12, 20}) c[n] = uint32_t(signed_small(0xFFF));
        c[5] = uint32_t(signed_small(100)), c[6] = uint32_t(signed_small(100)), c[7] = 3000 + rng_() % 2000;
        c[24] = 160u << 16, c[25] = 120u << 16, c[26] = 200 + rng_() % 300;
        c[27] = uint32_t(signed_small(0x100)), c[28] = 0x1000000 + rng_() % 0x100000;
        c[29] = rng_() % 0x200, c[30] = rng_() % 0x200;
    }

    std::mt19937 rng_;
};

struct Note {
    uint32_t kind, a, b;
    bool operator==(const Note &) const = default;
};
std::vector<Note> s_notes;

// Records what the GPU hears from the GTE, and restores its table afterwards.
class GpuNotes {
public:
    GpuNotes() : saved_(gte_gpu_hooks()) {
        GteGpuHooks h{};
        h.note_project = [](uint32_t n) { s_notes.push_back({0, n, 0}); };
        h.note_screen_xy = [](int32_t x, int32_t y) { s_notes.push_back({1, uint32_t(x), uint32_t(y)}); };
        gte_set_gpu_hooks(&h);
        s_notes.clear();
    }
    ~GpuNotes() { gte_set_gpu_hooks(&saved_); }

private:
    GteGpuHooks saved_;
};

// Runs one form and the general entry on the same file; returns the FLAG both left.
uint32_t expect_same_as(void (*run)(CPUState *), uint32_t instruction, const CPUState &file) {
    const Form f{instruction, run, nullptr};
    CPUState ref = file, got = file;
    s_notes.clear();
    psx_hle_gte_execute(&ref, f.instruction);
    const std::vector<Note> ref_notes = s_notes;
    s_notes.clear();
    g_gte_words_raw = 1;   // the file may be raw; the general entry's repair cleared the mark
    f.run(&got);
    for (int n = 0; n < 32; ++n) {
        EXPECT_EQ(got.gte_data[n], ref.gte_data[n]) << std::hex << "command 0x" << f.instruction << " data " << std::dec << n;
        EXPECT_EQ(got.gte_ctrl[n], ref.gte_ctrl[n]) << std::hex << "command 0x" << f.instruction << " ctrl " << std::dec << n;
    }
    EXPECT_TRUE(s_notes == ref_notes) << std::hex << "command 0x" << f.instruction << ": GPU notes differ";
    return ref.gte_ctrl[31];
}

// Both forms of a command word: the one with the repair on the file as it is, the other on the
// file made canonical.
uint32_t expect_same(const Form &f, const CPUState &file) {
    CPUState canonical = file;
    gte_repair_words(&canonical);
    expect_same_as(f.run_canonical, f.instruction, canonical);
    return expect_same_as(f.run, f.instruction, file);
}

TEST(GteCompiled, EveryFormMatchesTheGeneralEntryOnBoundaryFiles) {
    GpuNotes notes;
    Files files(0x6E7E);
    const std::vector<Form> forms = all_forms();
    // FLAG bits seen set and clear per command, so the files are known to reach each limit.
    uint32_t set[64] = {}, clear[64] = {};
    for (const Form &f : forms) {
        const int rounds = (f.instruction & 0x3F) == GTE_OP_MVMVA ? 400 : 4000;
        for (int k = 0; k < rounds; ++k) {
            CPUState file{};
            files.fill(&file);
            const uint32_t flag = expect_same(f, file);
            set[f.instruction & 0x3F] |= flag;
            clear[f.instruction & 0x3F] |= ~flag;
            if (testing::Test::HasFailure()) return;
        }
    }
    const std::pair<uint32_t, uint32_t> reach[] = {
        {GTE_OP_RTPS, 0xFFC7F000}, {GTE_OP_RTPT, 0xFFC7F000}, {GTE_OP_NCLIP, 0x80018000},
        {GTE_OP_AVSZ3, 0x80058000}, {GTE_OP_AVSZ4, 0x80058000}, {GTE_OP_SQR, 0x81C00000},
        {GTE_OP_OP, 0x81C00000},    {GTE_OP_GPF, 0x81F80000},   {GTE_OP_GPL, 0x81F80000},
        {GTE_OP_MVMVA, 0xFFC00000},
    };
    for (auto [op, bits] : reach) {
        EXPECT_EQ(set[op] & bits, bits) << std::hex << "opcode 0x" << op << " never set 0x" << (bits & ~set[op]);
        EXPECT_EQ(clear[op] & bits, bits) << std::hex << "opcode 0x" << op << " always set 0x" << (bits & ~clear[op]);
    }
}

// Files whose sums land on each limit, one below and one past it: the 44-bit sums (every
// matrix's first column times V0 against every translation), IR1 and IR3 at 0x7FFF, SZ3 at
// 0 and 0xFFFF, H against 2 * SZ3, the screen bounds and IR0 at 0x1000.
std::vector<CPUState> limit_files() {
    std::vector<CPUState> files;
    for (int64_t delta : {-1, 0, 1}) {
        auto file = [&](auto &&setup) {
            CPUState f{};
            f.gte_ctrl[26] = 1000;
            f.gte_data[16 + 3] = 2000;
            setup(f.gte_data, f.gte_ctrl);
            files.push_back(f);
        };
        for (uint32_t t : {0x7FFFFFFFu, 0x80000000u})
            file([&](uint32_t *d, uint32_t *c) {
                for (int base : {0, 8, 16}) {
                    c[base] = 1;               // M11
                    c[base + 1] = 1u << 16;    // M21
                    c[base + 3] = 1;           // M31
                    for (int k = 5; k < 8; ++k) c[base + k] = t;
                }
                // (T << 12) + VX lands on 2^43 - 1 + delta or -2^43 - 1 + delta.
                d[0] = uint32_t(t == 0x7FFFFFFFu ? 4095 + delta : delta - 1) & 0xFFFF;
            });
        file([&](uint32_t *d, uint32_t *c) {   // MAC1 = 0x7FFF + delta unshifted
            c[0] = 1;
            c[5] = 8;
            d[0] = uint32_t(delta - 1) & 0xFFFF;
        });
        for (int32_t z : {0x7FFF, -0x8000 - 1, 0xFFFF, -1})
            file([&](uint32_t *, uint32_t *c) { c[7] = uint32_t(z + delta); });   // the third sum >> 12
        file([&](uint32_t *, uint32_t *c) {   // H against 2 * SZ3
            c[7] = 150;
            c[26] = uint32_t(300 + delta);
        });
        file([&](uint32_t *, uint32_t *c) {   // the largest H over SZ3 = 0x8000
            c[7] = 0x8000;
            c[26] = uint32_t(0xFFFF + delta) & 0xFFFF;
        });
        file([&](uint32_t *, uint32_t *c) {   // the screen bounds
            c[7] = 1000;
            c[24] = uint32_t((0x3FF + delta) << 16);
            c[25] = uint32_t((-0x400 + delta) << 16);
        });
        file([&](uint32_t *, uint32_t *c) {   // IR0 at 0x1000 + delta
            c[7] = 1000;
            c[28] = uint32_t((0x1000 + delta) << 12);
        });
    }
    return files;
}

TEST(GteCompiled, EveryFormMatchesTheGeneralEntryOnEachLimit) {
    GpuNotes notes;
    const std::vector<Form> forms = all_forms();
    for (const CPUState &file : limit_files())
        for (const Form &f : forms) {
            expect_same(f, file);
            if (testing::Test::HasFailure()) return;
        }
}

// Files where every row of the rotation times every vertex gives the same three products P,
// at the edges of the quiet projection's 32-bit sums: the first two products' pair at 2^31
// (all four -0x8000) and at its lowest, P at both ends, both parities of the pair and the third
// product, P next to multiples of 4096. The translation T = t - (P >> 12) brings row i's sum
// >> 12 to t_i (with sf the MAC, without it the depth, the low word being (P & 4095) + 4096 t_i):
// inside the limits, on them, past them and 2^20 away; then narrow and wide translations.
TEST(GteCompiled, EveryFormMatchesTheGeneralEntryOnTheQuietSumsEdges) {
    struct Products {
        int16_t m[3], v[3];
    };
    static const Products products[] = {
        {{-0x8000, -0x8000, 0}, {-0x8000, -0x8000, 0}},                    // the pair at 2^31
        {{-0x8000, -0x8000, -0x8000}, {-0x8000, -0x8000, -0x8000}},        // P = 3 * 2^30
        {{-0x8000, -0x8000, -0x8000}, {0x7FFF, 0x7FFF, 0x7FFF}},           // the lowest P
        {{0x7FFF, 0x7FFF, 0x7FFF}, {0x7FFF, 0x7FFF, 0x7FFF}},
        {{-0x8000, -0x8000, -0x8000}, {-0x8000, -0x8000, 0x7FFF}},         // 2^31 and the lowest third
        {{-0x8000, 0x7FFF, -0x8000}, {-0x8000, 0x7FFF, 0x7FFF}},
        {{1, 0, 1}, {-1, 0, -1}},                                          // both odd
        {{1, 0, 1}, {0x7FF, 0, 0x800}},                                    // P = 4095
        {{1, 0, 1}, {0x800, 0, 0x800}},                                    // P = 4096
        {{1, 0, 1}, {0xFFF, 0, 1}},                                        // the same, both odd
        {{1, 0, 1}, {-0xFFF, 0, -1}},                                      // P = -4096, both odd
        {{1, 0, 1}, {-1, 0, 0}},                                           // P = -1
        {{1, 0, 1}, {-0x800, 0, -0x800}},                                  // P = -4096
        {{1, 0, 1}, {-0x800, 0, -0x801}},                                  // P = -4097
    };
    struct Targets {
        int32_t t[3];
        uint32_t quiet;   // the command word that raises no flag on it, or 0
    };
    static const Targets targets[] = {
        {{5, -5, 1000}, GTE_OP_RTPT | SF},
        {{1, 2, 1}, GTE_OP_RTPT | SF | LM},
        {{0x7FFF, -0x8000, 0x7FFF}, GTE_OP_RTPT | SF},
        {{0, 0, 7}, GTE_OP_RTPT | LM},
        {{0x8000, -0x8001, 0x8000}, 0},
        {{0x100005, 0xFFFFB, 0x1003E8}, 0},      // 2^20 off a quiet one: a 32-bit wrap of the
        {{-0xFFFFB, -0x100005, -0xFFC18}, 0},    // pair or of 2S lands there
        {{0x7FFF, 0, 0x8000}, 0},
        {{-1, 0, 0}, 0},
        {{0, 0, -1}, 0},
    };
    static const uint32_t raw_translations[][3] = {
        {0x3FFFFFFF, 0xC0000000, 0x100},   // the narrowest bounds still narrow
        {0x40000000, 0xBFFFFFFF, 0x100},
        {0x7FFFFFFF, 0x80000000, 0x3FFFFFFF},
        {0x7FFFFFFF, 0x40000000, 6},   // with P = 4096 the low words and depth inside, MAC1 past 2^43
    };
    GpuNotes notes;
    const std::vector<Form> forms = all_forms();
    for (const Products &p : products) {
        CPUState file{};
        uint32_t *d = file.gte_data, *c = file.gte_ctrl;
        auto pair = [](int16_t lo, int16_t hi) { return uint32_t(uint16_t(lo)) | uint32_t(uint16_t(hi)) << 16; };
        c[0] = c[3] = pair(p.m[0], p.m[1]);
        c[1] = pair(p.m[2], p.m[0]);
        c[2] = pair(p.m[1], p.m[2]);
        c[4] = uint32_t(int32_t(p.m[2]));
        for (int k = 0; k < 3; ++k) d[2 * k] = pair(p.v[0], p.v[1]), d[2 * k + 1] = uint32_t(int32_t(p.v[2]));
        c[26] = 1;   // H
        const int64_t sum = int64_t(p.m[0]) * p.v[0] + int64_t(p.m[1]) * p.v[1] + int64_t(p.m[2]) * p.v[2];
        auto check = [&](const char *what, uint32_t quiet) {
            for (const Form &f : forms) {
                const uint32_t flag = expect_same(f, file);
                if (f.instruction == quiet) {
                    EXPECT_EQ(flag, 0u) << what << " P " << sum << " not quiet";
                }
                if (testing::Test::HasFailure()) return;
            }
        };
        for (const Targets &t : targets) {
            for (int i = 0; i < 3; ++i) c[5 + i] = uint32_t(int32_t(t.t[i] - (sum >> 12)));
            check("target", t.quiet);
        }
        for (const auto &t : raw_translations) {
            for (int i = 0; i < 3; ++i) c[5 + i] = t[i];
            check("translation", 0);
        }
        if (testing::Test::HasFailure()) return;
    }
}

// A projection hook and a field-of-view scale: the forms hand the command to the general entry.
int shift_translation(CPUState *cpu, uint32_t) {
    cpu->gte_ctrl[7] += 0x100;
    return 1;
}

TEST(GteCompiled, ProjectionsWatchedMoreCloselyMatchTheGeneralEntry) {
    GpuNotes notes;
    Files files(0xF0F);
    const Form forms[] = {form<GTE_OP_RTPS | SF>(), form<GTE_OP_RTPT | SF | LM>()};
    for (int setting = 0; setting < 2; ++setting) {
        if (setting == 0) gte_set_projection_command(shift_translation);
        else gte_set_fov_scale(3, 4);
        for (const Form &f : forms)
            for (int k = 0; k < 500; ++k) {
                CPUState file{};
                files.fill(&file);
                expect_same(f, file);
            }
        gte_set_projection_command(nullptr);
        gte_set_fov_scale(1, 1);
    }
}

// A setter of what changes a projection, armed and put back.
struct Bender {
    const char *what;
    void (*arm)();
    void (*reset)();
};

// The adjustments: field of view, squeeze, dome, render pose and view.
const Bender kAdjusters[] = {
    {"field of view", [] { gte_set_fov_scale(3, 4); }, [] { gte_set_fov_scale(1, 1); }},
    {"widescreen squeeze", [] { gte_set_display_aspect(16, 9); }, [] { gte_set_display_aspect(4, 3); }},
    {"dome expansion",
     [] { gte_ws_set_dome_expand(1, 16, 9); },
     [] { gte_ws_set_dome_expand(0, 1, 1); }},
    {"pose projection",
     [] {
         VAVUveRenderView pose{};
         pose.mode = 1;
         gte_render_pose_set(&pose);
     },
     [] {
         const VAVUveRenderView none{};
         gte_render_pose_set(&none);
     }},
    {"rotating pose",
     [] {
         VAVUveRenderView pose{};
         pose.size = sizeof pose;
         pose.rotation[0] = pose.rotation[4] = pose.rotation[8] = 2048;
         gte_render_pose_set(&pose);
     },
     [] {
         const VAVUveRenderView none{};
         gte_render_pose_set(&none);
     }},
    {"render view", [] {
         const int32_t xyz[3] = {0, 5, 0};
         gte_render_view_set(xyz);
     },
     [] {
         const int32_t zero[3] = {};
         gte_render_view_set(zero);
     }},
};

// Each adjustment's setter, armed and put back: the plain projection's answer follows it, so
// that a command never takes the plain path past an adjustment.
TEST(GteCompiled, EveryAdjustmentSetterKeepsThePlainAnswer) {
    ASSERT_TRUE(gte_projection_vertex_plain());
    for (const Bender &r : kAdjusters) {
        r.arm();
        EXPECT_FALSE(gte_projection_vertex_plain()) << r.what;
        r.reset();
        EXPECT_TRUE(gte_projection_vertex_plain()) << r.what;
    }
}

// Three small vertices in front of an unrotated camera: on screen, each recordable, a plain
// projection's quiet case.
CPUState plain_triangle(std::mt19937 &rng) {
    CPUState file{};
    for (int n = 0; n < 6; n += 2) {
        file.gte_data[n] = (rng() % 600 - 300) & 0xFFFF;
        file.gte_data[n] |= ((rng() % 600 - 300) & 0xFFFF) << 16;
        file.gte_data[n + 1] = (rng() % 600 - 300) & 0xFFFF;
    }
    uint32_t *c = file.gte_ctrl;
    c[0] = c[2] = c[4] = 0x1000, c[7] = 4000;
    c[24] = 160u << 16, c[25] = 120u << 16, c[26] = 300, c[27] = 0xFFFF0000u, c[28] = 0x1400000;
    gte_repair_words(&file);
    return file;
}

// What an RTPT leaves besides its words: the GPU notes, the depth probe's slots and the
// post-effect publication.
struct Trace {
    CPUState file;
    std::vector<Note> notes;
    int32_t probe_counts[48];
    int published;
    uint32_t publication[3];
};

Trace trace_of(void (*run)(CPUState *), const CPUState &file) {
    Trace t{file, {}, {}, 0, {}};
    s_notes.clear();
    run(&t.file);
    t.notes = s_notes;
    gte_dome_probe_dump(nullptr, t.probe_counts, nullptr, 48);
    t.published = gte_postfx_projection_read(t.publication);
    return t;
}

// Each setter of what bends or watches a projection beyond PGXP (the render pass's command, the
// depth probe, the post-effect publication, the adjustments), armed and put back: the
// projection word follows it, and while it is armed an RTPT leaves the words, the notes, the
// probe's slots and the publication as the general entry leaves them.
TEST(GteCompiled, EveryBenderOfAProjectionSendsItToTheGeneralEntry) {
    static const Bender kOthers[] = {
        {"render pass command", [] { gte_set_projection_command(shift_translation); },
         [] { gte_set_projection_command(nullptr); }},
        {"depth probe", [] { gte_dome_probe(1, 1); }, [] { gte_dome_probe(0, 4000); }},
        {"post-effect publication", [] { gte_postfx_projection_enable(1); }, [] { gte_postfx_projection_enable(0); }},
    };
    std::vector<Bender> rows(std::begin(kOthers), std::end(kOthers));
    rows.insert(rows.end(), std::begin(kAdjusters), std::end(kAdjusters));
    GpuNotes notes;
    std::mt19937 rng(0xBE27);
    ASSERT_TRUE(gte_projection_unbent());
    for (const Bender &r : rows)
        for (int k = 0; k < 20; ++k) {
            const CPUState file = plain_triangle(rng);
            r.arm();
            EXPECT_FALSE(gte_projection_unbent()) << r.what;
            const Trace got = trace_of([](CPUState *cpu) { gte_compiled<GTE_OP_RTPT | SF>(cpu); }, file);
            r.reset();
            r.arm();
            const Trace ref = trace_of([](CPUState *cpu) { psx_hle_gte_execute(cpu, GTE_OP_RTPT | SF); }, file);
            r.reset();
            EXPECT_TRUE(gte_projection_unbent()) << r.what;
            EXPECT_EQ(0, std::memcmp(ref.file.gte_data, got.file.gte_data, sizeof ref.file.gte_data)) << r.what;
            EXPECT_EQ(0, std::memcmp(ref.file.gte_ctrl, got.file.gte_ctrl, sizeof ref.file.gte_ctrl)) << r.what;
            EXPECT_TRUE(ref.notes == got.notes) << r.what << ": GPU notes differ";
            EXPECT_EQ(0, std::memcmp(ref.probe_counts, got.probe_counts, sizeof ref.probe_counts)) << r.what;
            EXPECT_EQ(ref.published, got.published) << r.what;
            EXPECT_EQ(0, std::memcmp(ref.publication, got.publication, sizeof ref.publication)) << r.what;
            if (testing::Test::HasFailure()) return;
        }
}

// NCLIP while the widescreen engine wants precise latches: the compiled form takes the precise
// path as the general entry does (each a fallback here, without PGXP) and leaves the same words.
TEST(GteCompiled, NclipForPreciseLatchesMatchesTheGeneralEntry) {
    const GteGpuHooks saved = gte_gpu_hooks();
    GteGpuHooks h{};
    h.precise_nclip = [] { return 1; };
    gte_set_gpu_hooks(&h);
    Files files(0xC11B);
    for (int k = 0; k < 200; ++k) {
        CPUState file{};
        files.fill(&file);
        gte_repair_words(&file);
        CPUState ref = file, got = file;
        uint64_t hits0, fallbacks0, dis0, hits1, fallbacks1, dis1, hits2, fallbacks2, dis2;
        gte_nclip_precise_stats(&hits0, &fallbacks0, &dis0);
        psx_hle_gte_execute(&ref, GTE_OP_NCLIP);
        gte_nclip_precise_stats(&hits1, &fallbacks1, &dis1);
        gte_compiled<GTE_OP_NCLIP>(&got);
        gte_nclip_precise_stats(&hits2, &fallbacks2, &dis2);
        EXPECT_EQ(fallbacks1 - fallbacks0, 1u);
        EXPECT_EQ(fallbacks2 - fallbacks1, 1u);
        EXPECT_EQ(0, std::memcmp(ref.gte_data, got.gte_data, sizeof ref.gte_data));
        EXPECT_EQ(0, std::memcmp(ref.gte_ctrl, got.gte_ctrl, sizeof ref.gte_ctrl));
        if (testing::Test::HasFailure()) break;
    }
    gte_set_gpu_hooks(&saved);
}

template <uint32_t N> void write_repairing(CPUState *cpu, uint32_t v) { gte_compiled_write_data<N>(cpu, v); }
template <uint32_t N> void write_canonical(CPUState *cpu, uint32_t v) { gte_compiled_write_data<N, false>(cpu, v); }
template <uint32_t N> uint32_t read_in_place(const CPUState *cpu) { return gte_compiled_read_data<N>(cpu); }

struct Move {
    void (*write)(CPUState *, uint32_t);
    void (*write_canonical)(CPUState *, uint32_t);
    uint32_t (*read)(const CPUState *);
};
template <size_t... N> std::vector<Move> moves(std::index_sequence<N...>) {
    return {Move{&write_repairing<N>, &write_canonical<N>, &read_in_place<N>}...};
}

TEST(GteCompiled, MovesToAKnownRegisterMatchTheGeneralMoves) {
    Files files(0x3A3A);
    const std::vector<Move> table = moves(std::make_index_sequence<32>());
    for (int k = 0; k < 200; ++k)
        for (uint32_t n = 0; n < 32; ++n) {
            CPUState file{};
            files.fill(&file);
            const uint32_t value = files.word();
            CPUState ref = file, got = file;
            EXPECT_EQ(table[n].read(&file), gte_read_data(&file, n)) << "read " << n;
            gte_write_data(&ref, n, value);
            g_gte_words_raw = 1;
            table[n].write(&got, value);
            EXPECT_EQ(0, std::memcmp(ref.gte_data, got.gte_data, sizeof ref.gte_data)) << "write " << n;
            EXPECT_EQ(0, std::memcmp(ref.gte_ctrl, got.gte_ctrl, sizeof ref.gte_ctrl)) << "write " << n;
            CPUState canonical = file;
            gte_repair_words(&canonical);
            ref = got = canonical;
            gte_write_data(&ref, n, value);
            table[n].write_canonical(&got, value);
            EXPECT_EQ(0, std::memcmp(ref.gte_data, got.gte_data, sizeof ref.gte_data)) << "canonical write " << n;
            if (testing::Test::HasFailure()) return;
        }
}

// Every path that writes GTE words, followed by a translated command that repairs only while
// g_gte_words_raw is set: the words come out as the general entry leaves them. The paths that
// store words without the register rules must set the mark; the moves keep the words canonical.
struct Writer {
    const char *name;
    void (*write)(CPUState *cpu);
};

// The core's moves as they stand without the GTE installed, and back.
template <typename F> void with_core_moves(F &&f) {
    const PsxCop2Hooks saved = g_psx_hooks.cop2;
    psx_set_cop2_hooks(nullptr);
    f();
    psx_set_cop2_hooks(&saved);
}

const Writer kWriters[] = {
    {"context reset", [](CPUState *cpu) { psx_cpu_context_init(cpu); }},   // LZCR of the zero LZCS
    {"snapshot load",
     [](CPUState *cpu) {
         CPUState saved = *cpu;
         saved.gte_data[1] = 0x00018001;   // VZ0 not sign-extended
         saved.gte_ctrl[26] = 0x0000FFF0;  // H not sign-extended
         uint8_t section[PSX_CPU_SECTION_BYTES];
         std::memcpy(section, &saved, sizeof section);
         char err[96];
         with_core_moves([&] { ASSERT_TRUE(psx_cpu_snapshot_read(cpu, section, sizeof section, err, sizeof err)) << err; });
     }},
    {"core MTC2 without the GTE",
     [](CPUState *cpu) { with_core_moves([&] { g_psx_hooks.cop2.write_data(cpu, 7, 0x00017FFF); }); }},
    {"core CTC2 without the GTE",
     [](CPUState *cpu) { with_core_moves([&] { g_psx_hooks.cop2.write_ctrl(cpu, 29, 0x00008123); }); }},
    {"MTC2 and LWC2", [](CPUState *cpu) { gte_write_data(cpu, 3, 0x00018002); }},
    {"CTC2", [](CPUState *cpu) { gte_write_ctrl(cpu, 30, 0x00009000); }},
    {"translated LWC2", [](CPUState *cpu) { gte_compiled_write_data<5>(cpu, 0x00018003); }},
    {"translated LWC2 after a move", [](CPUState *cpu) { gte_compiled_write_data<11, false>(cpu, 0x00018004); }},
};

TEST(GteCompiled, EveryWriterOfTheWordsLeavesTheRepairToTheMark) {
    GpuNotes notes;
    Files files(0x5EED);
    for (const Writer &w : kWriters)
        for (int k = 0; k < 50; ++k) {
            CPUState file{};
            files.fill(&file);
            gte_repair_words(&file);   // canonical, and the mark cleared
            ASSERT_EQ(g_gte_words_raw, 0u);
            w.write(&file);
            CPUState ref = file, got = file;
            gte_compiled<GTE_OP_RTPT | SF>(&got);   // first: the general entry clears the mark
            psx_hle_gte_execute(&ref, GTE_OP_RTPT | SF);
            EXPECT_EQ(0, std::memcmp(ref.gte_data, got.gte_data, sizeof ref.gte_data)) << w.name;
            EXPECT_EQ(0, std::memcmp(ref.gte_ctrl, got.gte_ctrl, sizeof ref.gte_ctrl)) << w.name;
            if (testing::Test::HasFailure()) return;
        }
}

// Each setter of what watches a projection (the replay sandbox, the frame-generation sources,
// geometry correction with its position fallback, speculation and the rollback that restores
// it), in turn: the compiled projection's mark follows it, and an RTPT leaves the words, the
// GPU notes, the geometry-correction records and the sources as the general entry leaves them.
struct Sight {
    CPUState file;
    std::vector<Note> notes;
    int recorded[3], sources[3];
};

Sight project_through(void (*run)(CPUState *), const CPUState &file) {
    Sight s{file, {}, {}, {}};
    gte_geometry_generation_bump();   // no record of an earlier run
    s_notes.clear();
    run(&s.file);
    s.notes = s_notes;
    for (int k = 0; k < 3; ++k) {
        GteFgSource found[2];
        s.recorded[k] = gte_geometry_correction_lookup_probe(s.file.gte_data[12 + k], nullptr, nullptr);
        s.sources[k] = gte_fg_source_find(s.file.gte_data[12 + k], found);
    }
    return s;
}

TEST(GteCompiled, EverySetterOfTheWatchersKeepsTheProjectionMark) {
    struct Step {
        const char *what;
        void (*apply)();
        uint32_t watched;
    };
    static const Step steps[] = {
        {"geometry correction on", [] { gte_geometry_correction_set(1); }, 1},
        {"position fallback off", [] { pgxp_set_position_fallback(0); }, 0},
        {"position fallback on", [] { pgxp_set_position_fallback(1); }, 1},
        {"speculation begins", [] { gte_precision_speculative_begin(); }, 0},
        {"speculation ends", [] { gte_precision_speculative_end(); }, 1},
        {"a rollback restores the depth before speculation",
         [] {
             gte_precision_checkpoint_begin();
             gte_precision_speculative_begin();
             gte_precision_checkpoint_rollback();
         },
         1},
        {"geometry correction off", [] { gte_geometry_correction_set(0); }, 0},
        {"frame-generation sources on", [] { gte_fg_source_switch(1); }, 1},
        {"frame-generation sources off", [] { gte_fg_source_switch(0); }, 0},
        {"replay sandbox begins", [] { gte_replay_side_effects_begin(); }, 1},
        {"replay sandbox ends", [] { gte_replay_side_effects_end(); }, 0},
    };
    const GteGpuHooks saved = gte_gpu_hooks();
    GteGpuHooks h{};
    h.note_project = [](uint32_t n) { s_notes.push_back({0, n, 0}); };
    h.note_screen_xy = [](int32_t x, int32_t y) { s_notes.push_back({1, uint32_t(x), uint32_t(y)}); };
    h.pgxp_rederive = [] {};   // geometry correction leaves PGXP off
    gte_set_gpu_hooks(&h);
    ASSERT_EQ(pgxp_projection_watched(), 0u);
    std::mt19937 rng(0x3A7C);
    for (const Step &step : steps) {
        step.apply();
        ASSERT_EQ(g_pgxp_active, 0u) << step.what;
        EXPECT_EQ(pgxp_projection_watched(), step.watched) << step.what;
        const CPUState file = plain_triangle(rng);
        const Sight got = project_through([](CPUState *cpu) { gte_compiled<GTE_OP_RTPT | SF>(cpu); }, file);
        const Sight ref = project_through([](CPUState *cpu) { psx_hle_gte_execute(cpu, GTE_OP_RTPT | SF); }, file);
        EXPECT_EQ(0, std::memcmp(ref.file.gte_data, got.file.gte_data, sizeof ref.file.gte_data)) << step.what;
        EXPECT_EQ(0, std::memcmp(ref.file.gte_ctrl, got.file.gte_ctrl, sizeof ref.file.gte_ctrl)) << step.what;
        EXPECT_TRUE(ref.notes == got.notes) << step.what << ": GPU notes differ";
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(ref.recorded[k], got.recorded[k]) << step.what << ": vertex " << k << " recorded";
            EXPECT_EQ(ref.sources[k], got.sources[k]) << step.what << ": vertex " << k << " sources";
        }
    }
    gte_set_gpu_hooks(&saved);
}

}  // namespace
