// The settings menu's CPU side with Dear ImGui (new frame to draw data, no GL) against the
// software image of the same model, both at 1920 x 1080 in the same run.
#include <vector>

#include <imgui.h>

#include "psx_bench.h"
#include "runtime_ui_bench_menu.h"
#include "runtime_ui_imgui.h"
#include "zorvek_runtime_ui.h"

namespace {

constexpr int kW = 1920, kH = 1080;

using bench_menu::Menu;

void BM_SoftwareImage1920x1080(benchmark::State &state) {
    Menu m;
    std::vector<uint32_t> img((size_t)kW * kH);
    for (auto _ : state) {
        zorvek_runtime_ui_render_argb8888(m.ui, img.data(), kW, kH, kW * 4);
        benchmark::DoNotOptimize(img.data());
    }
}
BENCHMARK(BM_SoftwareImage1920x1080);

void BM_ImGuiDrawData1920x1080(benchmark::State &state) {
    Menu m;
    ImGuiContext *ctx = ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;   // glyphs are rasterised, never uploaded
    io.DisplaySize = ImVec2((float)kW, (float)kH);
    io.DeltaTime = 1.0f / 60.0f;
    for (int warm = 0; warm < 3; warm++) {   // fonts and window layout settle
        ImGui::NewFrame();
        zorvek_runtime_ui_render_imgui(m.ui);
        ImGui::Render();
    }
    for (auto _ : state) {
        ImGui::NewFrame();
        zorvek_runtime_ui_render_imgui(m.ui);
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    }
    ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_ImGuiDrawData1920x1080);

}  // namespace
