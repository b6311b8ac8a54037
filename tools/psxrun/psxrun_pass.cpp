// psxrun's render-pass plug-in, played from the per-VBlank step as a frame-rate plug-in would:
// every guest frame it plans passes (period 2, offset 1) over the whole VRAM, and each pass
// writes its phase into the scene's word and runs the scene's drawing span again.
#include <cinttypes>
#include <cstdio>

#include "debug_png.h"
#include "psxrun_pass.h"
#include "render_pass.h"

namespace {
PsxRunOptions::PassSpan s_span;
CPUState *s_cpu = nullptr;
bool s_report = false;

int run_span(CPUState *cpu, void *, uint32_t phase) {
    cpu->write_word(s_span.word, phase);
    return psx_mod_run_guest_span(cpu, s_span.start, s_span.stop);
}

void field(const char *name, uint64_t v, bool last = false) {
    std::fprintf(stderr, "\"%s\":%" PRIu64 "%s", name, v, last ? "" : ",");
}
}  // namespace

int psxrun_pass_arm(const PsxRunOptions &opt, CPUState *cpu) {
    s_span = opt.pass_span;
    s_cpu = cpu;
    s_report = s_span.on || !opt.pass_dump.empty();
    render_pass_reset_session();
    if (opt.pass_dump.empty()) return 1;
    return render_pass_dump_arm(opt.pass_dump.c_str(), debug_shots_dir().c_str(), 1000000);
}

void psxrun_pass_vblank(void) {
    if (!s_span.on || !s_cpu) return;
    const RenderPassFrameRequest frame{20, 2, 1, 0, 0, 1024, 512};
    psx_mod_render_pass_frame(s_cpu, &frame, run_span, nullptr);
}

void psxrun_pass_report(void) {
    if (!s_report) return;
    RenderPassStats st;
    render_pass_get_stats(&st);
    std::fprintf(stderr, "render_pass_stats {");
    field("plans", st.plans);
    field("planned", st.planned);
    field("wanted", st.wanted);
    field("refused", st.refused);
    field("pass_attempts", st.pass_attempts);
    field("argument_refused", st.argument_refused);
    field("status_refused", st.status_refused);
    field("begin_refused", st.begin_refused);
    field("checkpoint_refused", st.checkpoint_refused);
    std::fprintf(stderr, "\"last_failure\":{\"reason\":\"%s\",\"status\":%u},",
                 st.last_failure.reason ? st.last_failure.reason : "", st.last_failure.status);
    field("passes", st.passes);
    field("local_views", st.local_views);
    field("aborted", st.aborted);
    field("discarded", st.discarded);
    field("watchdog", st.watchdog);
    field("vram_leaks", st.vram_leaks);
    field("device_reads", st.device_reads);
    field("last_device_read", st.last_device_read);
    field("nesting_repairs", st.nesting_repairs);
    std::fprintf(stderr, "\"last_abort_detail\":\"%s\",", st.last_abort_detail);
    field("verify_checks", st.verify_checks);
    field("verify_mismatch", st.verify_mismatch);
    field("spans", st.spans);
    field("span_failures", st.span_failures);
    std::fprintf(stderr, "\"dropped\":{\"spu\":%" PRIu64 ",\"cd\":%" PRIu64 ",\"timer\":%" PRIu64 ",\"dma\":%" PRIu64
                         ",\"gpu\":%" PRIu64 ",\"other\":%" PRIu64 "},",
                 st.dropped[0], st.dropped[1], st.dropped[2], st.dropped[3], st.dropped[4], st.dropped[5]);
    std::fprintf(stderr, "\"avg_pass_ms\":%.4f,\"avg_begin_ms\":%.4f,\"avg_guest_ms\":%.4f,\"avg_end_ms\":%.4f,"
                         "\"avg_restore_ms\":%.4f,",
                 st.avg_pass_ms, st.avg_begin_ms, st.avg_guest_ms, st.avg_end_ms, st.avg_restore_ms);
    field("guest_cycles_last", st.guest_cycles_last);
    field("disabled", (uint64_t)st.disabled, true);
    std::fprintf(stderr, "}\n");
}
