// The themed VERSUS ROOM over a real OpenGL context (ctest runs it on a display of its own, tools/on_display.py) at 1280 x 960
// with two members from a fake lobby table: the seat marks "1P" in selection blue and "2P" in
// alert red are read back from the frame where the page puts them.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "launcher_lobby.h"
#include "launcher_model.h"
#include "launcher_platform.h"
#include "launcher_ui.h"
#include "launcher_ui_widgets.h"
#include "sk_menu_net.h"

namespace {

int yes(void *) { return 1; }
int two(void *) { return 2; }
int get_member(void *, int i, ZorvekLauncherCNetplayMember *out) {
    out->seat = i;
    std::snprintf(out->name, sizeof out->name, "%s", i == 0 ? "Nyla" : "Orrin");
    out->is_host = out->is_local = i == 0;
    out->ready = 1;
    out->latency_ms = i == 0 ? -1 : 20;
    return 1;
}

struct Pixels {
    std::vector<uint8_t> rgba;
    int width, height;
    // Pixels of a hue inside a logical rectangle of the 640 x 480 screen scaled by 2 (a 1280 x 960
    // window): the selection blue's (blue well above red and green) or the alert red's.
    int count(float x0, float y0, float x1, float y1, bool blue) const {
        int n = 0;
        for (int y = (int)(y0 * 2); y < (int)(y1 * 2); ++y)
            for (int x = (int)(x0 * 2); x < (int)(x1 * 2); ++x) {
                const uint8_t *p = &rgba[((size_t)(height - 1 - y) * (size_t)width + (size_t)x) * 4];
                const int r = p[0], g = p[1], b = p[2];
                if (blue ? b > 200 && b > r + 100 && b > g + 60 : r > 180 && r > g + 100 && r > b + 100) ++n;
            }
        return n;
    }
};

TEST(VersusWindow, SeatMarksInTheirColours) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    launcher_platform_set_quit_sdl(0);
    LauncherPlatform p{};
    ASSERT_EQ(launcher_platform_open(&p, "Versus", 1280, 960), 1);
    ZorvekLauncherCNetplayCallbacks table{};
    table.in_lobby = yes;
    table.is_host = yes;
    table.member_count = two;
    table.member_get = get_member;
    auto m = std::make_unique<LauncherModel>();
    ZorvekLauncherCSettings settings{};
    ZorvekLauncherCGameInfo info{};
    info.system_name = "PLAYSTATION";
    info.netplay_offered = 1;
    info.netplay = &table;
    launcher_model_init(m.get(), &settings, &info, nullptr);
    m->np_available = 1;
    m->np_callbacks = &table;
    m->view = LAUNCHER_VIEW_LOBBY;

    ImGuiContext *ctx = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    const LauncherUiTheme theme = launcher_ui_theme_for_platform("psx");
    lui_set_theme(&theme);
    ImGui_ImplSDL3_InitForOpenGL(p.window, p.gl_context);
    ImGui_ImplOpenGL3_Init("#version 330");
    ASSERT_EQ(p.pixel_width, 1280);
    ASSERT_EQ(p.pixel_height, 960);
    for (int frame = 0; frame < 4; ++frame) {
        if (frame == 0) apply_scale(theme, 1.0f, PSX_LATO_FONT, "", "", "");
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL3_NewFrame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("harness", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
        const ImGuiViewport *vp = ImGui::GetMainViewport();
        sk_menu::Gfx g{ImGui::GetWindowDrawList(), ImGui::GetFont(), 1.0f, ImVec2(0, 0)};
        sk_menu::fit(vp->Pos, vp->Size, &g.scale, &g.origin);
        sk_menu::draw_lobby_page(m.get(), theme, g, sk_menu::Input{});
        ImGui::End();
        ImGui::Render();
        glViewport(0, 0, p.pixel_width, p.pixel_height);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        if (frame < 3) launcher_platform_present(&p);
    }
    Pixels px{std::vector<uint8_t>((size_t)p.pixel_width * p.pixel_height * 4), p.pixel_width, p.pixel_height};
    glReadPixels(0, 0, p.pixel_width, p.pixel_height, GL_RGBA, GL_UNSIGNED_BYTE, px.rgba.data());
    EXPECT_GE(px.count(58, 66, 76, 81, true), 40) << "1P in selection blue";
    EXPECT_GE(px.count(58, 92, 76, 107, false), 40) << "2P in alert red";
    EXPECT_EQ(px.count(58, 66, 76, 81, false), 0) << "no red in 1P";
    EXPECT_EQ(px.count(58, 92, 76, 107, true), 0) << "no blue in 2P";
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL3_Shutdown();
    ImGui::DestroyContext(ctx);
    lui_set_theme(nullptr);
    launcher_platform_close(&p);
}

}  // namespace
