// The colour emoji's costs: emoji_display of a 200-byte chat line with 10 cached emoji (goal:
// under 5 us), 600 window-less frames over an unchanged sprite set (goal: no font rebuilt), and
// the font set after 1024 sprites (goal: atlas within 4096 x 4096, sprite pixels within 8 MiB).
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <cstring>
#include <string>

#include "launcher_emoji.h"
#include "launcher_ui.h"
#include "launcher_ui_widgets.h"

namespace {

// Builds chat text from code points, turns it into displayable text with emoji_display and draws
// it in a headless ImGui context, so that text conversion, font rebuilding and atlas growth show
// up separately. The sprite set is shared by the whole process, so each benchmark empties it on
// entry and again on normal exit. New sprites reach the fonts through Context::frame, which checks
// the dirty flag before it starts a frame.
std::string u8(uint32_t c) {
    std::string s;
    // Only the four-byte UTF-8 form is built, so c must lie in 0x10000 to 0x10FFFF: 0x1F600
    // becomes F0 9F 98 80.
    s += (char)(0xF0 | (c >> 18));
    s += (char)(0x80 | ((c >> 12) & 0x3F));
    s += (char)(0x80 | ((c >> 6) & 0x3F));
    s += (char)(0x80 | (c & 0x3F));
    return s;
}

// Ten emoji among words, padded with text to 200 bytes.
std::string chat_line(void) {
    std::string s;
    // Each round adds 5 + 4 + 5 = 14 bytes, so ten make 140 and 60 bytes of padding follow; the
    // final cut at 200 therefore never splits an emoji.
    for (int i = 0; i < 10; ++i) s += "word " + u8(0x1F600 + (uint32_t)i) + " and ";
    while (s.size() < 200) s += 'x';
    return s.substr(0, 200);
}

void BM_EmojiDisplayChatLine(benchmark::State &state) {
    emoji_sprites_reset();
    emoji_set_pixel_size(18);
    const std::string line = chat_line();
    char out[640];
    emoji_display(line.c_str(), out, sizeof out);  // renders the ten sprites once
    // Ten distinct code points must leave ten sprites, or the loop below would not be timing
    // cached ones.
    if (emoji_sprite_count() != 10) state.SkipWithError("the colour emoji font did not render");
    for (auto _ : state) {
        emoji_display(line.c_str(), out, sizeof out);
        benchmark::DoNotOptimize(out);
    }
    state.counters["sprites"] = emoji_sprite_count();
    emoji_sprites_reset();
}
BENCHMARK(BM_EmojiDisplayChatLine);

struct Context {
    Context() : ctx(ImGui::CreateContext()), theme(launcher_ui_theme_for_platform("psx")) {
        ImGuiIO &io = ImGui::GetIO();
        io.IniFilename = nullptr;
        // With this flag ImGui bakes glyphs on demand and grows the atlas itself, though no
        // renderer is attached.
        io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
        io.DisplaySize = ImVec2(1280, 720);
        lui_set_theme(&theme);
    }
    ~Context() {
        // The theme is a member, so its pointer is withdrawn before the member goes away.
        lui_set_theme(nullptr);
        ImGui::DestroyContext(ctx);
    }
    void frame(const char *text) {
        // Tested ahead of NewFrame, so that font work falls between frames and not inside one.
        if (emoji_atlas_dirty()) apply_scale(theme, 1, "", "", "", "");
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ImGui::Begin("page");
        ImGui::TextUnformatted(text);
        ImGui::End();
        ImGui::Render();
    }
    ImGuiContext *ctx;
    LauncherUiTheme theme;
};

void BM_EmojiFramesRebuildNoFont(benchmark::State &state) {
    emoji_sprites_reset();
    Context c;
    apply_scale(c.theme, 1, "", "", "", "");
    char shown[640];
    emoji_display(chat_line().c_str(), shown, sizeof shown);
    // This untimed frame takes the rebuild that the new sprites ask for, before the baseline count
    // is read.
    c.frame(shown);
    const int builds = lui_font_builds();
    for (auto _ : state)
        for (int f = 0; f < 600; ++f) c.frame(shown);
    state.counters["font_builds"] = lui_font_builds() - builds;
    emoji_sprites_reset();
}
BENCHMARK(BM_EmojiFramesRebuildNoFont)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_EmojiAtlasOf1024Sprites(benchmark::State &state) {
    emoji_sprites_reset();
    Context c;
    apply_scale(c.theme, 1, "", "", "", "");
    std::string all;
    int glyphs = 0;
    for (auto _ : state) {
        char shown[64];
        // The range holds 2048 code points; one that adds no sprite is simply passed over, and the
        // loop may end short of 1024.
        for (uint32_t cp = 0x1F300; emoji_sprite_count() < 1024 && cp <= 0x1FAFF; ++cp) {
            emoji_display(u8(cp).c_str(), shown, sizeof shown);
            if (emoji_sprite(emoji_sprite_count() - 1) && emoji_sprite(emoji_sprite_count() - 1)->ok) all += shown;
        }
        c.frame(all.c_str());
        // Every sprite's glyph packed, drawn or not.
        ImGui::NewFrame();
        ImFontBaked *baked = ImGui::GetIO().Fonts->Fonts[0]->GetFontBaked(c.theme.font_size);
        for (int i = 0; i < emoji_sprite_count(); ++i) {
            // Returns null instead of the fallback glyph, so a sprite missing from the font is not
            // counted.
            const ImFontGlyph *g = baked->FindGlyphNoFallback((ImWchar)emoji_sprite(i)->codepoint);
            glyphs += g && g->Colored;
        }
        ImGui::Render();
    }
    const ImTextureData *tex = ImGui::GetIO().Fonts->TexData;
    state.counters["sprites"] = emoji_sprite_count();
    int ok = 0;
    for (int i = 0; i < emoji_sprite_count(); ++i) ok += emoji_sprite(i)->ok;
    state.counters["rendered"] = ok;  // sprites whose sequence the font has
    state.counters["glyphs"] = glyphs;
    state.counters["sprite_bytes"] = (double)emoji_sprite_bytes();
    state.counters["atlas_w"] = tex ? tex->Width : 0;
    state.counters["atlas_h"] = tex ? tex->Height : 0;
    emoji_sprites_reset();
}
BENCHMARK(BM_EmojiAtlasOf1024Sprites)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
