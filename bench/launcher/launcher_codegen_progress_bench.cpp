// The Generate run's progress reading: a mixed stream of protocol lines (phases, logs, errors,
// plain text, an unknown event) cut from 511-byte pipe chunks, each line through the progress
// handler and the failure notes, as the run does.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "codegen_progress.h"

namespace {

void sink(void *user, float fraction, const char *text) {
    benchmark::DoNotOptimize(fraction);
    benchmark::DoNotOptimize(text);
    ++*static_cast<long *>(user);
}

struct Reading {
    codegen::CliTailNote note;
    long reports = 0, lines = 0;
};

void on_line(void *ctx, const char *line, size_t len) {
    Reading *r = static_cast<Reading *>(ctx);
    codegen::handle_progress_line(line, sink, &r->reports);
    codegen::cli_tail_note_take(&r->note, line, len);
    ++r->lines;
}

std::string mixed_stream(int lines) {
    const char *kinds[] = {
        "{\"event\":\"phase\",\"phase\":\"translate\",\"pct\": 0.4125,\"message\":\"Translating overlay 12 of 40\"}\r\n",
        "{\"event\":\"log\",\"message\":\"wrote src/generated/ZKRN_418.05_dispatch.c (\\\"dispatch\\\")\"}\n",
        "{\"event\":\"phase\",\"phase\":\"verify\",\"pct\":0.05}\n",
        "  compiling function 0x80012345 .. 0x800123f0\n",
        "{\"event\":\"progress_detail\",\"message\":\"ignored kind\"}\n",
        "{\"event\":\"error\",\"message\":\"sector 1234: bad EDC\"}\n",
    };
    std::string s;
    for (int i = 0; i < lines; ++i) s += kinds[i % 6];
    return s;
}

void BM_ProgressLines(benchmark::State &state) {
    const int lines = 6000;
    const std::string stream = mixed_stream(lines);
    static codegen::CliLineReader reader;
    Reading r;
    codegen::cli_tail_note_reset(&r.note);
    codegen::cli_reader_init(&reader, on_line, &r);
    for (auto _ : state) {
        for (size_t i = 0; i < stream.size(); i += 511)
            codegen::cli_reader_feed(&reader, stream.data() + i, std::min<size_t>(511, stream.size() - i));
        benchmark::DoNotOptimize(r.reports);
    }
    state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_ProgressLines);

}  // namespace
