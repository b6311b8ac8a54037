// The chat panel on a harness page over a real OpenGL context (ctest runs it on a display of its own, tools/on_display.py) at
// 1280 x 720: a line "hi 😀" from another player shows the emoji's yellow in the log, drawn from
// the sprite glyph of the main font, and the emoji back end's line is printed once.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl3.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "launcher_emoji.h"
#include "launcher_model.h"
#include "launcher_netplay.h"
#include "launcher_platform.h"
#include "launcher_ui.h"
#include "launcher_ui_widgets.h"

namespace {

int chat_count(void *) { return 1; }
// Serves the same single message on each call with sequence 1, so later frames see the line again
// and not a newer one.
int chat_get(void *, int index, ZorvekLauncherCNetplayChatMessage *out) {
    if (index != 0) return 0;
    std::snprintf(out->sender, sizeof out->sender, "Rook");
    std::snprintf(out->account_id, sizeof out->account_id, "acct-rook");
    std::snprintf(out->text, sizeof out->text, "hi \xF0\x9F\x98\x80");
    out->sequence = 1;
    return 1;
}
int chat_send(void *, const char *) { return 0; }

TEST(EmojiWindow, ChatLineShowsTheColourEmoji) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    if (!std::ifstream("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf").good())
        GTEST_SKIP() << "fonts-noto-color-emoji is not installed (tools/setup.sh)";
    launcher_platform_set_quit_sdl(0);
    LauncherPlatform p{};
    ASSERT_EQ(launcher_platform_open(&p, "Emoji", 1280, 720), 1);
    auto m = std::make_unique<LauncherModel>();
    ZorvekLauncherCSettings settings{};
    ZorvekLauncherCGameInfo info{};
    info.system_name = "PLAYSTATION";
    launcher_model_init(m.get(), &settings, &info, nullptr);
    m->np_mode = 2;

    ImGuiContext *ctx = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    const LauncherUiTheme theme = launcher_ui_theme_for_platform("psx");
    lui_set_theme(&theme);
    ImGui_ImplSDL3_InitForOpenGL(p.window, p.gl_context);
    ImGui_ImplOpenGL3_Init("#version 330");
    ::testing::internal::CaptureStderr();
    const ChatPanelIo io{nullptr, chat_send, chat_count, chat_get};
    int builds = 0;
    // Frame 0 builds the font without the sprite and meets the emoji while drawing. That marks the
    // atlas, so frame 1 rebuilds before NewFrame and the glyph can show from then on. The
    // remaining frames would reveal needless rebuilds through the count.
    for (int frame = 0; frame < 6; ++frame) {
        if (frame == 0 || emoji_atlas_dirty()) {
            apply_scale(theme, 1.0f, PSX_LATO_FONT, "", "", "");
            ++builds;
        }
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL3_NewFrame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("harness", nullptr, ImGuiWindowFlags_NoDecoration);
        draw_chat_panel(m.get(), theme, io, "chat", "LOBBY CHAT", "No messages yet.", "Say something", "Chat is unavailable.",
                        m->lobby_chat_input, &m->lobby_chat_seen_seq, &m->lobby_chat_refocus);
        ImGui::End();
        ImGui::Render();
        glViewport(0, 0, p.pixel_width, p.pixel_height);
        glClearColor(theme.bg[0], theme.bg[1], theme.bg[2], 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        // The last frame is not presented: glReadPixels reads the back buffer, whose content is
        // undefined after a swap.
        if (frame < 5) launcher_platform_present(&p);
    }
    std::vector<uint8_t> px((size_t)p.pixel_width * p.pixel_height * 4);
    glReadPixels(0, 0, p.pixel_width, p.pixel_height, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    const std::string err = ::testing::internal::GetCapturedStderr();
    int yellow = 0;
    // Yellow means red and green above 180 with blue below 100. White or grey text has as much
    // blue as red and is not counted. glReadPixels starts at the bottom row, which makes no
    // difference to a count.
    for (size_t i = 0; i < px.size(); i += 4)
        if (px[i] > 180 && px[i + 1] > 180 && px[i + 2] < 100) ++yellow;
    EXPECT_GE(yellow, 20);
    EXPECT_EQ(builds, 2);  // the first frame, then once for the new sprite
    const std::string line = "[zui] color emoji backend: freetype; flags: provider\n";
    const size_t at = err.find(line);
    EXPECT_NE(at, std::string::npos) << err;
    // Searching on from at + 1 finds a second print. The npos check is needed because npos + 1
    // wraps to 0 and would search from the start.
    if (at != std::string::npos) { EXPECT_EQ(err.find(line, at + 1), std::string::npos) << err; }
    // The order matters: the renderer back end deletes its GL objects while the GL context still
    // exists, both back ends go before the ImGui context that holds their state, and the window
    // goes last.
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL3_Shutdown();
    ImGui::DestroyContext(ctx);
    // The theme is a local handed over by address, so the pointer is withdrawn before it goes out
    // of scope.
    lui_set_theme(nullptr);
    launcher_platform_close(&p);
}

}  // namespace
