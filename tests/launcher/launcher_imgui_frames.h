// A window-less ImGui context with the default font and the PlayStation palette as the widgets'
// theme, and frames that draw into one undecorated window filling the display; nothing renders.
#pragma once
#include <imgui.h>

#include "launcher_ui.h"
#include "launcher_ui_widgets.h"

struct LauncherImGuiFrames {
    LauncherImGuiFrames() : ctx(ImGui::CreateContext()), theme(launcher_ui_theme_for_platform("PS1")) {
        ImGuiIO &io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
        io.Fonts->AddFontDefault();
        lui_set_theme(&theme);
    }
    ~LauncherImGuiFrames() {
        lui_set_theme(nullptr);
        ImGui::DestroyContext(ctx);
    }
    LauncherImGuiFrames(const LauncherImGuiFrames &) = delete;
    LauncherImGuiFrames &operator=(const LauncherImGuiFrames &) = delete;

    template <class Draw>
    void frame(float width, float height, Draw draw) {
        ImGuiIO &io = ImGui::GetIO();
        io.DisplaySize = ImVec2(width, height);
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
        draw();
        ImGui::End();
        ImGui::Render();
        lui_item_log_end_frame();
    }

    ImGuiContext *ctx;
    LauncherUiTheme theme;
};
