// The launcher's mod provider over a mods root of 200 packages with 10 features of 10 options
// each: a full catalogue walk through the table (every count, record and choice, as a front end
// walks after every change) beside one feature option change with its save and the catalogue
// resolved again. Goal: the walk at most 1.0x the change. Beside them the first walk after a
// change, alone and with its change (the change then one walk, which less the change alone is
// the walk a front end makes). The root is made at start in a private folder.
// The launcher's features page over the same root: one window-less frame (every feature fetched,
// listed, sorted and drawn, the selected one's options) with its allocations, goal at most 2.0x
// the walk; and the themed mods page's frames over simulated seconds with its drop-folder scans
// counted (goal: at most one a second).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench_operator_new.h"
#include "host_paths.h"
#include "launcher_mods.h"
#include "launcher_provider_walk.h"
#include "launcher_ui_widgets.h"
#include "mod_disc_state.h"
#include "mod_runtime_catalogue.h"
#include "psx_mod_runtime.h"
#include "zorvek_launcher_mod_provider.h"

namespace {

using namespace PSXZorvekV4;
namespace fs = std::filesystem;

constexpr int kPackages = 200, kFeatures = 10, kOptions = 10;

std::string manifest(int n) {
    const std::string id = "pkg" + std::to_string(1000 + n);
    std::string text = "format_version = 11\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"Package " + id +
                       "\"\nauthor = \"Bench\"\ndescription = \"A package of the provider benchmark.\"\n\n"
                       "[[target]]\ngame_id = \"*\"\n";
    for (int f = 0; f < kFeatures; f++) {
        const std::string feature = "f" + std::to_string(f);
        text += "\n[[feature]]\nid = \"" + feature + "\"\nname = \"Feature " + feature + "\"\ndefault_enabled = " +
                (f == 0 ? "true" : "false") + "\n";
        for (int o = 0; o < kOptions; o++)
            text += "\n[[option]]\nfeature = \"" + feature + "\"\nid = \"o" + std::to_string(o) +
                    "\"\nlabel = \"Option\"\ntype = \"choice\"\ndefault = \"a\"\nchoice = [{ value = \"a\", label = "
                    "\"A\" }, { value = \"b\", label = \"B\" }, { value = \"c\", label = \"C\" }]\n";
    }
    return text;
}

struct BenchRoot {
    fs::path dir;
    bool ok = false;
    BenchRoot() {
        char tmpl[] = "/tmp/psxz-bench-XXXXXX";
        if (!mkdtemp(tmpl)) return;
        dir = tmpl;
        for (int n = 0; n < kPackages; n++) {
            const fs::path folder = dir / "mods/installed" / ("pkg" + std::to_string(1000 + n)) / "1.0.0";
            fs::create_directories(folder);
            std::ofstream(folder / "manifest.toml") << manifest(n);
        }
        std::ofstream(dir / "game.exe") << "program";
        std::string error;
        ok = mod_runtime_initialize(dir / "mods", "GAME", 0x80010000, dir / "game.exe", error);
        mod_disc_state().measured_disc_path = dir / "game.iso";  // the catalogue is resolved after each change
    }
    ~BenchRoot() {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
};

BenchRoot &root() {
    static BenchRoot r;
    return r;
}

void BM_ProviderCatalogueWalk(benchmark::State &state) {
    if (!root().ok) return state.SkipWithError("mods root not read");
    const ZorvekLauncherCModProvider *p = mod_runtime_launcher_provider();
    long seen = 0;
    for (auto _ : state) benchmark::DoNotOptimize(seen = lp_walk_all(p));
    state.counters["entries"] = (double)seen;
}
BENCHMARK(BM_ProviderCatalogueWalk)->Unit(benchmark::kMillisecond);

void BM_ProviderFeatureSetOption(benchmark::State &state) {
    if (!root().ok) return state.SkipWithError("mods root not read");
    ZorvekLauncherCModProvider *p = mod_runtime_launcher_provider();
    const char *values[] = {"b", "c"};
    int i = 0;
    for (auto _ : state)
        if (!p->feature_set_option(p->user, "pkg1100", "f0", "o3", values[i++ & 1]))
            return state.SkipWithError(p->error(p->user));
}
BENCHMARK(BM_ProviderFeatureSetOption)->Unit(benchmark::kMillisecond);

// A front end's round: one change, then the walk it makes right after (the first walk of a store
// revision). Argument 0 times the walk alone, 1 the change with it.
void BM_ProviderWalkAfterChange(benchmark::State &state) {
    if (!root().ok) return state.SkipWithError("mods root not read");
    ZorvekLauncherCModProvider *p = mod_runtime_launcher_provider();
    const bool time_change = state.range(0) != 0;
    const char *values[] = {"b", "c"};
    int i = 0;
    long seen = 0;
    for (auto _ : state) {
        if (!time_change) state.PauseTiming();
        const int changed = p->feature_set_option(p->user, "pkg1100", "f0", "o3", values[i++ & 1]);
        if (!time_change) state.ResumeTiming();
        if (!changed) return state.SkipWithError(p->error(p->user));
        benchmark::DoNotOptimize(seen = lp_walk_all(p));
    }
    state.counters["entries"] = (double)seen;
}
BENCHMARK(BM_ProviderWalkAfterChange)->ArgName("change_timed")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);


// A window-less ImGui frame around a page, the model pointing at the provider.
struct PageFrames {
    ImGuiContext *ctx = ImGui::CreateContext();
    LauncherUiTheme theme = launcher_ui_theme_for_platform("PS1");
    LauncherModel model{};
    PageFrames() {
        ImGuiIO &io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
        io.Fonts->AddFontDefault();
        io.DisplaySize = ImVec2(1280.0f, 720.0f);
        io.DeltaTime = 1.0f / 60.0f;
        lui_set_theme(&theme);
        model.mod_provider = mod_runtime_launcher_provider();
        model.view = LAUNCHER_VIEW_MODS;
    }
    ~PageFrames() { ImGui::DestroyContext(ctx); }
    template <typename Draw> void frame(Draw draw) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("##bench", nullptr, ImGuiWindowFlags_NoDecoration);
        draw();
        ImGui::End();
        ImGui::Render();
    }
};

void BM_FeaturesPageFrame(benchmark::State &state) {
    if (!root().ok) return state.SkipWithError("mods root not read");
    PageFrames pages;
    pages.model.mod_selected_feature = 1000;  // a feature with its ten options in the detail pane
    pages.frame([&] { draw_mod_features(&pages.model, &pages.theme); });
    const uint64_t allocations = bench_operator_new_calls();
    for (auto _ : state) pages.frame([&] { draw_mod_features(&pages.model, &pages.theme); });
    state.counters["allocations_per_frame"] =
        benchmark::Counter((double)(bench_operator_new_calls() - allocations) / (double)state.iterations());
}
BENCHMARK(BM_FeaturesPageFrame)->Unit(benchmark::kMillisecond);

// Ten simulated seconds of the themed page at 60 frames a second.
void BM_ThemedModsPageScans(benchmark::State &state) {
    if (!root().ok) return state.SkipWithError("mods root not read");
    PageFrames pages;
    const std::string program = (root().dir / "psxzorvek").string();
    host_paths_set_module_path_for_test(program.c_str());  // mods/new beside the root, not the build
    const sk_menu::Input input{};
    long scans = 0, frames = 0;
    for (auto _ : state) {
        const long before = sk_menu::mods_folder_scans();
        for (int i = 0; i < 600; ++i, ++frames)
            pages.frame([&] {
                const ImGuiViewport *vp = ImGui::GetMainViewport();
                sk_menu::Gfx g{ImGui::GetWindowDrawList(), ImGui::GetFont(), 1.0f, ImVec2(0, 0)};
                sk_menu::fit(vp->Pos, vp->Size, &g.scale, &g.origin);
                sk_menu::draw_mods_page(&pages.model, g, input);
            });
        scans += sk_menu::mods_folder_scans() - before;
    }
    host_paths_set_module_path_for_test(nullptr);
    state.counters["folder_scans_per_second"] = (double)scans / ((double)frames / 60.0);
}
BENCHMARK(BM_ThemedModsPageScans)->Unit(benchmark::kMillisecond);

}  // namespace
