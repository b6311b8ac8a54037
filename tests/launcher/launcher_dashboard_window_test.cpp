// The dashboard over a real OpenGL context (ctest runs it under tools/on_display.py): a disc whose serial
// folder holds one solid cover gets it uploaded and drawn inside the left 400-unit column.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <imgui.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "launcher_dashboard.h"
#include "launcher_game_panel.h"
#include "launcher_model.h"
#include "launcher_platform.h"
#include "launcher_ui.h"
#include "launcher_ui_widgets.h"
#include "psx_test_tempdir.h"

namespace {

// An uncompressed 24-bit TGA of one colour, bottom row first.
std::string solid_tga(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    std::string s(18, '\0');
    s[2] = 2;
    s[12] = (char)(w & 0xFF);
    s[13] = (char)(w >> 8);
    s[14] = (char)(h & 0xFF);
    s[15] = (char)(h >> 8);
    s[16] = 24;
    for (int i = 0; i < w * h; ++i) s += std::string{(char)b, (char)g, (char)r};
    return s;
}

TEST(DashboardWindow, ASolidCoverIsUploadedAndDrawnInTheLeftColumn) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    launcher_platform_set_quit_sdl(0);
    LauncherPlatform p{};
    ASSERT_EQ(launcher_platform_open(&p, "Dashboard", 1280, 720), 1);
    PsxTempDir dir;
    dir.write("art/ABCD-12345/front.tga", solid_tga(60, 80, 200, 40, 40));
    ZorvekLauncherCSettings settings{};
    ZorvekLauncherCGameInfo info{};
    info.system_name = "PLAYSTATION";
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), &settings, &info, nullptr);
    const std::string art = (dir.path() / "art").string();
    m->artwork_path = art.c_str();
    std::snprintf(m->disc_verdict.serial, sizeof m->disc_verdict.serial, "%s", "ABCD-12345");

    ImGuiContext *ctx = ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    io.Fonts->AddFontDefault();
    io.DisplaySize = ImVec2(1280.0f, 720.0f);
    const LauncherUiTheme theme = launcher_ui_theme_for_platform("psx");
    lui_set_theme(&theme);
    for (int frame = 0; frame < 3; ++frame) {  // children that size to their contents show from the second
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
        draw_dashboard(m.get(), theme, 1280);
        ImGui::End();
        ImGui::Render();
    }

    // The one draw command with a texture of its own is the cover.
    const ImDrawData *data = ImGui::GetDrawData();
    ImTextureID cover = ImTextureID_Invalid;
    float x0 = 1e9f, x1 = -1e9f;
    for (const ImDrawList *list : data->CmdLists)
        for (const ImDrawCmd &cmd : list->CmdBuffer) {
            const ImTextureID id = cmd.TexRef.GetTexID();
            if (id == ImTextureID_Invalid || cmd.ElemCount == 0) continue;
            cover = id;
            for (unsigned i = 0; i < cmd.ElemCount; ++i) {
                const float x = list->VtxBuffer[list->IdxBuffer[cmd.IdxOffset + i] + cmd.VtxOffset].pos.x;
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
            }
        }
    ASSERT_NE(cover, ImTextureID_Invalid);
    EXPECT_GE(x0, 0.0f);
    EXPECT_LE(x1, 400.0f + ImGui::GetStyle().WindowPadding.x);
    EXPECT_GT(x1 - x0, 100.0f);  // scaled up into the column
    std::vector<uint8_t> px(60 * 80 * 4);
    glBindTexture(GL_TEXTURE_2D, (GLuint)cover);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(px[0], 200);
    EXPECT_EQ(px[1], 40);
    EXPECT_EQ(px[2], 40);
    lui_covers_free();
    EXPECT_EQ(glIsTexture((GLuint)cover), GL_FALSE);
    ImGui::DestroyContext(ctx);
    launcher_platform_close(&p);
}

}  // namespace
