// The chat filter over lines of 1024 and 4096 code points with the whole list, timed in turns in
// one run (x_1024: the long line should stay within 6x, linear across its windows), and a chat
// report of 16 ids. Each in ns per call, with its heap allocations (none expected).
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "bench_malloc_count.h"
#include "bench_operator_new.h"
#include "psx_bench.h"
#include "znet_chat_filter.h"
#include "znet_chat_report.h"

namespace {

constexpr int kBatch = 64;

uint64_t allocations(void) { return bench_malloc_calls() + bench_operator_new_calls(); }

// A chat line of `cps` code points: ordinary words, accented and Cyrillic ones, and a few listed
// words in their evasive forms.
std::string chat_line(size_t cps) {
    static const char *const words[] = {"good", "game", "well", "played", "caf\xC3\xA9", "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
                                        "gg", "rematch?", "sh1t", "lag", "F.U.C.K", "nice", "combo", "again"};
    std::string out;
    size_t n = 0, i = 0;
    while (n < cps) {
        const char *w = words[i++ % (sizeof words / sizeof words[0])];
        for (const unsigned char *p = (const unsigned char *)w; *p && n < cps; p++) {
            out += (char)*p;
            if ((*p & 0xC0) != 0x80) n++;
            // A multi-byte character is copied whole.
            while ((p[1] & 0xC0) == 0x80) out += (char)*++p;
        }
        if (n < cps) out += ' ', n++;
    }
    return out;
}

double filter_batch(const std::string &line, std::vector<char> &buf) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; i++) {
        memcpy(buf.data(), line.c_str(), line.size() + 1);
        benchmark::DoNotOptimize(znet_chat_filter_apply(buf.data(), buf.size()));
    }
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
}

void BM_ChatFilterLines(benchmark::State &state) {
    const std::string short_line = chat_line(1024), long_line = chat_line(4096);
    std::vector<char> buf(long_line.size() + 1);
    filter_batch(short_line, buf);   // loads the list outside the count
    double short_ns = 0, long_ns = 0;
    const uint64_t before = allocations();
    for (auto _ : state) {
        short_ns += filter_batch(short_line, buf);
        long_ns += filter_batch(long_line, buf);
    }
    const double calls = (double)state.iterations() * kBatch;
    state.counters["allocs_per_call"] = (double)(allocations() - before) / (2 * calls);
    state.counters["line1024_ns"] = short_ns / calls;
    state.counters["line4096_ns"] = long_ns / calls;
    state.counters["x_1024"] = short_ns > 0 ? long_ns / short_ns : 0;
    state.counters["words"] = znet_chat_filter_word_count();
}

void BM_ChatReport16Ids(benchmark::State &state) {
    std::vector<std::string> names;
    for (int i = 0; i < 16; i++) names.push_back("msg-" + std::to_string(100000 + i));
    std::vector<const char *> ids;
    for (const std::string &n : names) ids.push_back(n.c_str());
    const ZNetChatReportContext ctx = {"Skarnwell", "1.0.3", "linux-x64", "lobby.example", "room 7", "lobby"};
    char buf[4096];
    const uint64_t before = allocations();
    for (auto _ : state)
        benchmark::DoNotOptimize(znet_chat_report_build(buf, sizeof buf, ids.data(), (int)ids.size(), "harassment",
                                                        "said \"awful\" things\nrepeatedly", &ctx));
    state.counters["allocs_per_call"] = (double)(allocations() - before) / (double)state.iterations();
}

}  // namespace

BENCHMARK(BM_ChatFilterLines);
BENCHMARK(BM_ChatReport16Ids);
