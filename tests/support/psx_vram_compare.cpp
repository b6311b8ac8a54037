#include "psx_vram_compare.h"

#include <cstdio>

namespace {

constexpr int kW = 1024, kH = 512;

std::string where(const char *what, int p, uint16_t ref, uint16_t out, const GpuOp *op) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s at (%d, %d): software 0x%04X, renderer 0x%04X", what, p % kW, p / kW, ref, out);
    return op ? gpu_op_text(*op) + ": " + buf : std::string(buf);
}

// The 5 x 3 pixels around p as before / software / renderer words, for a failure message.
std::string neighbourhood(int p, const uint16_t *before, const uint16_t *ref, const uint16_t *out) {
    std::string s = "; around it (before/software/renderer):";
    char buf[48];
    for (int dy = -1; dy <= 1; dy++) {
        s += "\n ";
        for (int dx = -2; dx <= 2; dx++) {
            const int x = p % kW + dx, y = p / kW + dy;
            if (x < 0 || x >= kW || y < 0 || y >= kH) {
                s += " ----/----/----";
                continue;
            }
            const int q = y * kW + x;
            std::snprintf(buf, sizeof buf, " %04X/%04X/%04X", before[q], ref[q], out[q]);
            s += buf;
        }
    }
    return s;
}

bool in_box(const int box[4], int p) {
    const int x = p % kW, y = p / kW;
    return x >= box[0] && x <= box[2] && y >= box[1] && y <= box[3];
}

bool is_end(const GpuOp &op, int p) {
    const int *a = op.a;
    const int x0 = a[0], y0 = a[1];
    const int x1 = op.kind == GOP_LINE ? a[2] : a[3], y1 = op.kind == GOP_LINE ? a[3] : a[4];
    const int x = p % kW, y = p / kW;
    return (x == x0 && y == y0) || (x == x1 && y == y1);
}

// The pixel one side drew (and the other did not) has its counterpart one off across the walk:
// drawn by the other side only. Values are not compared there, since a blended line takes the
// pixel beneath.
bool shifted(const GpuOp &op, int p, const uint16_t *before, const uint16_t *ref, const uint16_t *out) {
    const int *a = op.a;
    const int dx = (op.kind == GOP_LINE ? a[2] : a[3]) - a[0], dy = (op.kind == GOP_LINE ? a[3] : a[4]) - a[1];
    const int across = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy) ? kW : 1;
    const bool ref_drew = ref[p] != before[p], out_drew = out[p] != before[p];
    if (ref_drew == out_drew) return false;
    const uint16_t *mine = ref_drew ? ref : out, *other = ref_drew ? out : ref;
    for (int q : {p - across, p + across}) {
        const int qx = across == 1 ? p % kW + (q - p) : p % kW, qy = across == 1 ? p / kW : p / kW + (q - p) / kW;
        // Clipped away by the draw area or the VRAM edge: the other side's pixel is not seen.
        if (qx < op.clip[0] || qx > op.clip[2] || qy < op.clip[1] || qy > op.clip[3]) return true;
        if (other[q] != before[q] && mine[q] == before[q]) return true;
    }
    return false;
}

}  // namespace

int vram_word_steps(uint16_t a, uint16_t b) {
    if ((a ^ b) & 0x8000) return 99;
    int worst = 0;
    for (int s = 0; s < 15; s += 5) {
        const int d = ((a >> s) & 31) - ((b >> s) & 31);
        worst = d < 0 ? (-d > worst ? -d : worst) : (d > worst ? d : worst);
    }
    return worst;
}

std::string vram_check_call(const GpuOp &op, const uint16_t *before, const uint16_t *ref, const uint16_t *out,
                            VramTally *tally) {
    tally->calls[op.cls]++;
    uint64_t texel = 0, covered = 0;
    for (int p = 0; p < kW * kH; p++) {
        if (ref[p] != before[p]) covered++;
        if (ref[p] == out[p]) continue;
        if (op.feedback && in_box(op.box, p)) continue;
        if (op.cls == GCLASS_STATE) return where("a state call changed a pixel", p, ref[p], out[p], &op);
        if (op.cls == GCLASS_EXACT || op.feedback) return where("differs", p, ref[p], out[p], &op);
        const bool ref_drew = ref[p] != before[p], out_drew = out[p] != before[p];
        if (vram_word_steps(ref[p], out[p]) <= 1) {
            tally->step++;
            continue;
        }
        if (op.cls == GCLASS_TEXEL && ref_drew && out_drew) {
            texel++;
            continue;
        }
        if (op.cls == GCLASS_LINE && !is_end(op, p) && shifted(op, p, before, ref, out)) {
            tally->shift++;
            continue;
        }
        return where(ref_drew != out_drew ? "coverage differs" : "colour differs", p, ref[p], out[p], &op) +
               neighbourhood(p, before, ref, out);
    }
    if (op.feedback) tally->feedback++;
    tally->texel += texel;
    const uint64_t limit = covered / 100 > 1 ? covered / 100 : 1;
    if (texel > limit) {
        char buf[96];
        std::snprintf(buf, sizeof buf, ": %llu of %llu pixels from another texel", (unsigned long long)texel,
                      (unsigned long long)covered);
        return gpu_op_text(op) + buf;
    }
    return "";
}

std::string vram_check_dump(const uint16_t *ref, const uint16_t *out, VramTally *tally) {
    for (int p = 0; p < kW * kH; p++) {
        if (ref[p] == out[p]) continue;
        if (vram_word_steps(ref[p], out[p]) <= 1) {
            tally->step++;
            continue;
        }
        const int x = p % kW, y = p / kW;
        bool near = false;
        for (int dy = -1; dy <= 1 && !near; dy++)
            for (int dx = -1; dx <= 1 && !near; dx++) {
                const int nx = x + dx, ny = y + dy;
                if ((dx || dy) && nx >= 0 && nx < kW && ny >= 0 && ny < kH)
                    near = vram_word_steps(ref[ny * kW + nx], out[p]) <= 1;
            }
        if (!near) return where("differs beyond the allowances", p, ref[p], out[p], nullptr);
        tally->neighbour++;
    }
    return "";
}

std::string vram_tally_text(const VramTally &t) {
    char buf[512];
    int n = 0;
    const uint64_t calls = t.calls[GCLASS_EXACT] + t.calls[GCLASS_STEP] + t.calls[GCLASS_TEXEL] + t.calls[GCLASS_LINE];
    if (calls)
        n += std::snprintf(buf + n, sizeof buf - (size_t)n, "allowance table (calls: %llu exact, %llu step, %llu texel, %llu line)\n",
                           (unsigned long long)t.calls[GCLASS_EXACT], (unsigned long long)t.calls[GCLASS_STEP],
                           (unsigned long long)t.calls[GCLASS_TEXEL], (unsigned long long)t.calls[GCLASS_LINE]);
    else
        n += std::snprintf(buf + n, sizeof buf - (size_t)n, "allowance table\n");
    std::snprintf(buf + n, sizeof buf - (size_t)n,
                  "  step      colour one 5-bit step off   %llu pixels\n"
                  "  texel     a neighbouring texel        %llu pixels\n"
                  "  shift     line pixel one off across   %llu pixels\n"
                  "  neighbour texel or line shift (dump)  %llu pixels\n"
                  "  feedback  samples where it draws      %llu calls\n",
                  (unsigned long long)t.step, (unsigned long long)t.texel, (unsigned long long)t.shift,
                  (unsigned long long)t.neighbour, (unsigned long long)t.feedback);
    return buf;
}
