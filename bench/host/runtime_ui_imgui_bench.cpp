// The settings menu's CPU side with Dear ImGui (new frame to draw data, no GL) against the
// software image of the same model, both at 1920 x 1080 in the same run.
#include <string>
#include <vector>

#include <imgui.h>

#include "psx_bench.h"
#include "runtime_ui_imgui.h"
#include "zorvek_runtime_ui.h"

namespace {

constexpr int kW = 1920, kH = 1080;

int get_value(void *, const ZorvekRuntimeUiItem *item, int *out) {
    *out = item->kind == ZORVEK_UI_RANGE ? 42 : 1;
    return 1;
}

// Twelve items on one page in three sections, the page open as a player sees it.
struct Menu {
    std::vector<std::string> keys, labels;
    std::vector<ZorvekRuntimeUiItem> items;
    ZorvekRuntimeUi *ui = nullptr;
    Menu() {
        const char *sections[] = {"Display", "Audio", "System"};
        for (int i = 0; i < 12; i++) {
            keys.push_back("item." + std::to_string(i));
            labels.push_back("Setting number " + std::to_string(i));
        }
        for (int i = 0; i < 12; i++) {
            ZorvekRuntimeUiItem it{};
            it.key = keys[i].c_str();
            it.section = sections[i < 8 ? 0 : 1 + i % 2];
            it.label = labels[i].c_str();
            it.help = "Help text of the selected row.";
            it.kind = i % 3 == 0 ? ZORVEK_UI_TOGGLE : i % 3 == 1 ? ZORVEK_UI_RANGE : ZORVEK_UI_ACTION;
            it.max = 100;
            it.step = 1;
            items.push_back(it);
        }
        ZorvekRuntimeUiDesc d{};
        d.title = "Game menu";
        d.subtitle = "Mounted: Disc 1";
        d.items = items.data();
        d.item_count = items.size();
        d.get = get_value;
        d.system = "psx";
        ui = zorvek_runtime_ui_create(&d);
        zorvek_runtime_ui_open_section(ui, "Display");
    }
    ~Menu() { zorvek_runtime_ui_destroy(ui); }
};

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
