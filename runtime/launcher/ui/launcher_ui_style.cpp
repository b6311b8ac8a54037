// The launcher's fonts and style. The renderer back end uploads the atlas itself, and glyphs are
// rasterised at the display's framebuffer scale, so a build is needed only for a new scale.
#include <cstdio>
#include <initializer_list>
#include <set>
#include <string>

#include "launcher_emoji.h"
#include "launcher_emoji_glyphs.h"
#include "launcher_ui_widgets.h"

namespace {

int s_font_builds;
bool s_logged;  // the emoji back end's line was printed
std::string s_missing_main;  // the missing main font last reported: one line per file, not per build
std::set<std::string> s_missing_merge;  // missing merge fonts already reported

const ImWchar kRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
const ImWchar kSymbolRanges[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF, 0x25A0, 0x25FF,
                                 0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};
const ImWchar kEmojiRanges[] = {0x1F300, 0x1F5FF, 0x1F600, 0x1F64F, 0x1F680, 0x1F6FF, 0x1F900, 0x1F9FF, 0};

// ImGui stops on a font file it cannot read; such a file is skipped here first.
bool readable(const char *path) {
    if (!path || !path[0]) return false;
    FILE *f = std::fopen(path, "rb");
    if (!f) return false;
    const bool some = std::fgetc(f) != EOF;
    std::fclose(f);
    return some;
}

ImFontConfig font_config(float size, bool merge, bool snap) {
    ImFontConfig cfg;
    cfg.SizePixels = size;
    cfg.OversampleH = cfg.OversampleV = 2;
    cfg.MergeMode = merge;
    cfg.PixelSnapH = snap;
    return cfg;
}

ImVec4 v4(const float c[4]) { return ImVec4(c[0], c[1], c[2], c[3]); }

void build_style(const LauncherUiTheme &t) {
    ImGuiStyle s;
    ImGui::StyleColorsDark(&s);
    s.WindowPadding = ImVec2(t.pad_window, t.pad_window);
    s.WindowRounding = s.ChildRounding = t.round_panel;
    s.ChildBorderSize = s.FrameBorderSize = 1.0f;
    s.FramePadding = s.ItemSpacing = ImVec2(t.gap_m, t.gap_s);
    s.FrameRounding = s.GrabRounding = t.round_control;
    ImVec4 *c = s.Colors;
    c[ImGuiCol_Text] = v4(t.text);
    c[ImGuiCol_TextDisabled] = v4(t.text_dim);
    c[ImGuiCol_WindowBg] = v4(t.bg);
    c[ImGuiCol_ChildBg] = c[ImGuiCol_PopupBg] = c[ImGuiCol_ScrollbarBg] = v4(t.surface);
    c[ImGuiCol_Border] = c[ImGuiCol_Separator] = c[ImGuiCol_ScrollbarGrab] = v4(t.border);
    c[ImGuiCol_FrameBg] = c[ImGuiCol_Button] = v4(t.control);
    for (ImGuiCol k : {ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive, ImGuiCol_ButtonHovered, ImGuiCol_Header,
                       ImGuiCol_HeaderHovered, ImGuiCol_ScrollbarGrabHovered})
        c[k] = v4(t.control_hover);
    c[ImGuiCol_CheckMark] = c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] = v4(t.accent);
    c[ImGuiCol_TextLink] = v4(t.eyebrow);
    c[ImGuiCol_NavCursor] = v4(t.focus);
    ImGui::GetStyle() = s;
}

}  // namespace

void apply_scale(const LauncherUiTheme &t, float scale, const char *main_font, const char *japanese_font,
                 const char *symbols_font, const char *emoji_font) {
    (void)scale;  // glyphs follow the framebuffer scale the frame sets
    ImFontAtlas *atlas = ImGui::GetIO().Fonts;
    atlas->Clear();
    // 1024 sprites of a line's height fit 4096 x 4096 beside the text's glyphs.
    atlas->TexMaxWidth = atlas->TexMaxHeight = 4096;
    ImFontConfig main = font_config(t.font_size, false, false);
    if (readable(main_font)) {
        atlas->AddFontFromFileTTF(main_font, t.font_size, &main, kRanges);
    } else {
        const char *path = main_font ? main_font : "";
        if (s_missing_main != path)
            std::fprintf(stderr, "[zui] no main font at %s; using the built-in font\n", path);
        s_missing_main = path;
        atlas->AddFontDefault(&main);
    }
    struct Merge {
        const char *path;
        const ImWchar *ranges;
        bool snap;
    } merges[] = {{japanese_font, atlas->GetGlyphRangesJapanese(), false},
                  {symbols_font, kSymbolRanges, true},
                  {emoji_font, kEmojiRanges, true}};
    for (const Merge &m : merges) {
        if (!readable(m.path)) {
            if (m.path && m.path[0] && s_missing_merge.insert(m.path).second)
                std::fprintf(stderr, "[zui] no font at %s; its characters show the fallback glyph\n", m.path);
            continue;
        }
        ImFontConfig cfg = font_config(t.font_size, true, m.snap);
        atlas->AddFontFromFileTTF(m.path, t.font_size, &cfg, m.ranges);
    }
    // The colour emoji: rendered at the rounded font size, drawn as glyphs of the main font.
    emoji_set_pixel_size((int)(t.font_size + 0.5f));
    emoji_font_add_sprites(atlas, t.font_size);
    if (!s_logged) {
        std::fprintf(stderr, "[zui] color emoji backend: %s; flags: %s\n", zorvek_emoji_backend_name(),
                     zorvek_emoji_flags_available() ? "bundled sheet" : "provider");
        s_logged = true;
    }
    emoji_clear_atlas_dirty();
    ++s_font_builds;
    build_style(t);
}

int lui_font_builds(void) { return s_font_builds; }
