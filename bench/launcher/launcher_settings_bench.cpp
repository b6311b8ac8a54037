// The settings page's costs: one window-less frame of the page with every capability the host can
// offer, the walk of a 200-preset shader folder that the Shader row makes every frame (goal: under
// 1 ms, else the row would need a cache), and the save row, which opens the battery save every
// frame (goal: under 20 us a frame).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "launcher_model.h"
#include "launcher_pages.h"
#include "launcher_save_panel.h"
#include "launcher_shader_presets.h"
#include "launcher_ui.h"
#include "launcher_ui_widgets.h"

namespace fs = std::filesystem;

namespace {

// Times drawing code passed as a lambda to Frame::run, which wraps it in one complete ImGui frame
// with a single window filling the display; the preset walk runs without ImGui, on the disk alone.
// Frame owns the context, theme and model, and the lambdas reach into it for the last two. The
// name tables here have static lifetime because the game info stores bare pointers to them. The
// two benchmarks that need files create their own temporary folder and remove it at the end.
const char *const kAspects[] = {"4:3", "16:9", "21:9"};
const char *const kDevices[] = {"Speakers", "", "Headset"};
const char *const kLanguages[] = {"English", "Deutsch"};
const char *const kLayouts[] = {"Stacked", "Side by side"};

struct Frame {
    ImGuiContext *ctx;
    LauncherUiTheme theme;
    std::unique_ptr<LauncherModel> m;

    explicit Frame(const ZorvekLauncherCGameInfo &info)
        : ctx(ImGui::CreateContext()), theme(launcher_ui_theme_for_platform("psx")), m(new LauncherModel()) {
        ImGuiIO &io = ImGui::GetIO();
        io.IniFilename = nullptr;
        // Lets ImGui bake glyphs as they are needed, without a renderer behind it.
        io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
        io.Fonts->AddFontDefault();
        io.DisplaySize = ImVec2(1920, 1080);
        lui_set_theme(&theme);
        ZorvekLauncherCSettings settings{};
        launcher_model_init(m.get(), &settings, &info, nullptr);
    }
    ~Frame() { ImGui::DestroyContext(ctx); }
    template <class Draw>
    void run(Draw draw) {
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        // Position and size apply to the next Begin only, so both are set again in each frame,
        // ahead of it.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
        // Called once, inside the open window; whatever it pushes on ImGui's stacks it must pop
        // before returning.
        draw();
        ImGui::End();
        ImGui::Render();
    }
};

// Returned by value, which is fine for the lists, since the pointers lead to the static tables and
// not to locals. Each count must match its table's length: an entry added to kAspects needs
// aspect_name_count raised from 3 as well.
ZorvekLauncherCGameInfo every_capability(void) {
    ZorvekLauncherCGameInfo info{};
    info.system_name = "PLAYSTATION";
    info.player_count = 4;
    info.window_size_offered = info.renderer_offered = info.internal_resolution_offered = info.aa_offered = 1;
    info.texture_filter_list_offered = info.screen_kind_offered = info.frame_interp_offered = 1;
    info.spu_hq_offered = info.skip_fmv_offered = info.integer_scale_offered = info.hdpack_offered = 1;
    info.sharp_fractional_offered = info.affine_filter_offered = info.rewind_offered = info.vsync_offered = 1;
    info.shader_offered = info.fmv_filter_offered = info.frame_blend_offered = info.run_ahead_offered = 1;
    info.scanlines_offered = info.render_pipeline_offered = info.msu1_offered = info.launcher_hotkey_offered = 1;
    info.solar_offered = info.virtual_stylus_offered = info.bios_choice_offered = 1;
    info.aspect_names = kAspects;
    info.aspect_name_count = 3;
    info.audio_devices = kDevices;
    info.audio_device_count = 3;
    info.languages = kLanguages;
    info.language_count = 2;
    info.display_layouts = kLayouts;
    info.display_layout_count = 2;
    return info;
}

void BM_LauncherSettingsFrameEveryCapability(benchmark::State &state) {
    Frame f(every_capability());
    // The model starts from zeroed settings, so these four are switched on before the untimed
    // first frame, which then draws the same page as the timed ones.
    f.m->settings.renderer = 1;
    f.m->settings.scanlines = 1;
    f.m->settings.rewind = 1;
    f.m->settings.frame_interp = 1;
    f.run([&] { draw_settings(f.m.get(), &f.theme); });
    for (auto _ : state) f.run([&] { draw_settings(f.m.get(), &f.theme); });
}
BENCHMARK(BM_LauncherSettingsFrameEveryCapability)->Unit(benchmark::kMicrosecond);

void BM_LauncherShaderPresetWalk200(benchmark::State &state) {
    char dir[] = "/tmp/psx-shader-bench-XXXXXX";
    // mkdtemp writes the final name over the X characters, which is why dir is a writable array
    // and not a literal pointer.
    if (!mkdtemp(dir)) return state.SkipWithError("no temporary folder");
    const fs::path root = fs::path(dir) / "shaders";
    for (int i = 0; i < 200; ++i) {
        // Spreads the files over ten folders of 20: preset 37 lands in pack7.
        const fs::path p = root / ("pack" + std::to_string(i % 10)) / ("preset-" + std::to_string(i) + ".glslp");
        // Creates the missing parents as well and accepts a folder that already exists; the stream
        // below would not create one.
        fs::create_directories(p.parent_path());
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the walk starts.
        std::ofstream(p) << "shaders = 1\n";
    }
    size_t listed = 0;
    for (auto _ : state) {
        // Walks the folder anew in each iteration; the size goes into a counter, where anything
        // but 200 shows that presets were missed.
        const auto presets = lui_shader_presets_in(root);
        listed = presets.size();
        benchmark::DoNotOptimize(presets.data());
    }
    state.counters["presets"] = (double)listed;
    fs::remove_all(dir);
}
BENCHMARK(BM_LauncherShaderPresetWalk200)->Unit(benchmark::kMicrosecond);

void BM_LauncherSaveRow(benchmark::State &state) {
    char dir[] = "/tmp/psx-save-bench-XXXXXX";
    if (!mkdtemp(dir)) return state.SkipWithError("no temporary folder");
    // Must outlive the frames below, because info.save_path points into this string.
    const std::string save = std::string(dir) + "/a rather long battery save file name.srm";
    std::ofstream(save, std::ios::binary) << std::string(8192, '\0');
    ZorvekLauncherCGameInfo info{};
    info.system_name = "SUPER NINTENDO";
    info.save_path = save.c_str();
    Frame f(info);
    // Many rows share one frame, so the fixed cost of NewFrame and Render is divided by 100 in the
    // figure for a row.
    constexpr int kRows = 100;
    auto rows = [&] {
        for (int i = 0; i < kRows; ++i) {
            // The rows are identical, so each needs its own ID scope to keep their widgets from
            // sharing IDs.
            ImGui::PushID(i);
            draw_save_row(f.m.get(), f.theme);
            ImGui::PopID();
        }
    };
    // Leaves first-frame work such as glyph baking and window creation out of the sum.
    f.run(rows);
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        f.run(rows);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    // Total time over iterations, then rows, then to microseconds: 0.02 s in 10 iterations is 2 ms
    // a frame and 20 us a row.
    state.counters["row_us"] = seconds / (double)state.iterations() / kRows * 1e6;
    fs::remove_all(dir);
}
BENCHMARK(BM_LauncherSaveRow)->Unit(benchmark::kMicrosecond);

}  // namespace
