// One frame of the themed home screen and one of the generic credits page, window-less at
// 1920 x 1080 (ImGui's draw lists built, nothing rendered): the themed frame's time against the
// credits frame's as vs_credits (goal: within 3x), and the operator new calls a themed frame makes
// (only the strings of sk_menu::upper and of the hint line may allocate).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>

#include "launcher_frame.h"
#include "launcher_model.h"
#include "launcher_ui.h"
#include "launcher_ui_widgets.h"

namespace {

std::atomic<long> g_news{0};

}  // namespace

// The counting allocator pairs malloc with free, which GCC cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void *operator new(std::size_t size) {
    g_news.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

namespace {

struct Pages {
    ImGuiContext *ctx;
    LauncherUiTheme theme;
    std::unique_ptr<LauncherModel> m;

    Pages() : ctx(ImGui::CreateContext()), theme(launcher_ui_theme_for_platform("psx")), m(new LauncherModel()) {
        ImGuiIO &io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
        io.Fonts->AddFontDefault();
        io.DisplaySize = ImVec2(1920, 1080);
        lui_set_theme(&theme);
        ZorvekLauncherCSettings settings{};
        ZorvekLauncherCGameInfo info{};
        info.system_name = "PLAYSTATION";
        launcher_model_init(m.get(), &settings, &info, nullptr);
        frame(LAUNCHER_VIEW_DASHBOARD);  // the font atlas and the windows exist from here on
    }
    ~Pages() { ImGui::DestroyContext(ctx); }
    void frame(int view) {
        m->view = view;
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        draw_ui(m.get(), &theme, 1920.0f);
        ImGui::Render();
    }
};

double frame_seconds(Pages &p, int view, int frames) {
    p.frame(view);
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) p.frame(view);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / frames;
}

void BM_LauncherThemedHomeFrame(benchmark::State &state) {
    Pages p;
    p.frame(LAUNCHER_VIEW_DASHBOARD);
    const long news0 = g_news.load();
    long frames = 0;
    for (auto _ : state) {
        p.frame(LAUNCHER_VIEW_DASHBOARD);
        ++frames;
    }
    const double news = (double)(g_news.load() - news0) / (double)frames;
    const double themed = frame_seconds(p, LAUNCHER_VIEW_DASHBOARD, 200);
    const double credits = frame_seconds(p, LAUNCHER_VIEW_CREDITS, 200);
    state.counters["news_per_frame"] = news;
    state.counters["vs_credits"] = themed / credits;
    state.counters["themed_us"] = themed * 1e6;
    state.counters["credits_us"] = credits * 1e6;
}
BENCHMARK(BM_LauncherThemedHomeFrame)->Unit(benchmark::kMicrosecond);

void BM_LauncherGenericCreditsFrame(benchmark::State &state) {
    Pages p;
    for (auto _ : state) p.frame(LAUNCHER_VIEW_CREDITS);
}
BENCHMARK(BM_LauncherGenericCreditsFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
