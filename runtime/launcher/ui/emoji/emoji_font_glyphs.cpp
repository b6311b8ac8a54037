// The sprites as glyphs of the main font: a font source of their own, merged into the main font,
// whose glyph for U+F0000 + i is sprite i's picture (packed into the atlas when first drawn, at
// the baked size the frame asks for).
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "launcher_emoji.h"
#include "launcher_emoji_glyphs.h"

namespace {

// Supplies sprites to Dear ImGui as glyphs through a custom font loader. emoji_font_add_sprites
// registers the loader as a merged source and records the font size; ImGui then calls back to ask
// whether a character exists, how far it advances, and for its bitmap. The recorded size is shared
// by all callbacks and is the divisor that turns a sprite's pixels into the baked size, so it must
// match the size the source was added with.
struct GlyphSource {
    float font_size = 18.0f;
};
GlyphSource s_source;

const EmojiSprite *sprite_of(ImWchar c) {
    // Characters below the base would give a negative sprite index. A sprite without usable pixels
    // counts as absent, so contains and load_glyph agree.
    if ((uint32_t)c < ZORVEK_EMOJI_SPRITE_BASE) return nullptr;
    const EmojiSprite *s = emoji_sprite((int)((uint32_t)c - ZORVEK_EMOJI_SPRITE_BASE));
    return s && s->ok && s->pixels ? s : nullptr;
}

bool src_init(ImFontAtlas *, ImFontConfig *) { return true; }
void src_destroy(ImFontAtlas *, ImFontConfig *) {}
bool contains(ImFontAtlas *, ImFontConfig *, ImWchar c) { return sprite_of(c) != nullptr; }
bool baked_init(ImFontAtlas *, ImFontConfig *, ImFontBaked *, void *) { return true; }
void baked_destroy(ImFontAtlas *, ImFontConfig *, ImFontBaked *, void *) {}

bool load_glyph(ImFontAtlas *atlas, ImFontConfig *src, ImFontBaked *baked, void *, ImWchar c, ImFontGlyph *out,
                float *out_advance_x) {
    const EmojiSprite *s = sprite_of(c);
    if (!s) return false;
    // Sprites are drawn 1:1 at the recorded font size. Baked at 36 for a font of 18 the scale is
    // 2, and a sprite 16 wide advances (16 + 1) * 2 = 34, one sprite pixel being the gap.
    const float scale = baked->Size / s_source.font_size;
    const float advance = (float)(s->width + 1) * scale;
    // ImGui passes this pointer when it wants the advance alone; returning here avoids packing a
    // picture into the atlas.
    if (out_advance_x) {
        *out_advance_x = advance;
        return true;
    }
    // Pixels at the baked density: the sprite resampled (nearest) when the frame draws larger.
    const float density = baked->RasterizerDensity > 0.0f ? baked->RasterizerDensity : 1.0f;
    // The bitmap grows with the density while the glyph's quad below does not, so a dense display
    // gets more pixels at the same size. At least one pixel per side is kept.
    const int w = std::max(1, (int)std::lround((float)s->width * scale * density));
    const int h = std::max(1, (int)std::lround((float)s->height * scale * density));
    std::vector<uint8_t> px((size_t)w * (size_t)h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int sx = std::min(s->width - 1, x * s->width / w), sy = std::min(s->height - 1, y * s->height / h);
            const uint8_t *p = s->pixels + ((size_t)sy * (size_t)s->width + (size_t)sx) * 4;
            std::copy(p, p + 4, &px[((size_t)y * (size_t)w + (size_t)x) * 4]);
        }
    const ImFontAtlasRectId id = ImFontAtlasPackAddRect(atlas, w, h);
    if (id == ImFontAtlasRectId_Invalid) return false;
    ImTextureRect *r = ImFontAtlasPackGetRect(atlas, id);
    // Centres the sprite in the line: a 16 high sprite in a font of 18 starts 1 pixel down at
    // scale 1.
    const float top = (s_source.font_size - (float)s->height) * 0.5f * scale;
    out->Codepoint = c;
    out->AdvanceX = advance;
    out->X0 = 0.0f;
    out->Y0 = top;
    out->X1 = (float)s->width * scale;
    out->Y1 = top + (float)s->height * scale;
    out->Visible = true;
    // Marks the glyph as having its own colours, so the text colour does not tint it.
    out->Colored = true;
    out->PackId = id;
    ImFontAtlasBakedSetFontGlyphBitmap(atlas, baked, src, out, r, px.data(), ImTextureFormat_RGBA32, w * 4);
    return true;
}

ImFontLoader make_loader(void) {
    ImFontLoader l;
    l.Name = "zui-emoji-sprites";
    l.FontSrcInit = src_init;
    l.FontSrcDestroy = src_destroy;
    l.FontSrcContainsGlyph = contains;
    l.FontBakedInit = baked_init;
    l.FontBakedDestroy = baked_destroy;
    l.FontBakedLoadGlyph = load_glyph;
    return l;
}

// The font config keeps a pointer to this loader, so it must outlive the atlas.
const ImFontLoader s_loader = make_loader();

}  // namespace

void emoji_font_add_sprites(ImFontAtlas *atlas, float font_size) {
    s_source.font_size = font_size > 0.0f ? font_size : 18.0f;
    ImFontConfig cfg;
    // Merging adds to the font added last, so the main font must already be in the atlas.
    cfg.MergeMode = true;
    cfg.SizePixels = s_source.font_size;
    cfg.FontLoader = &s_loader;
    ImFormatString(cfg.Name, IM_ARRAYSIZE(cfg.Name), "%s", "emoji sprites");
    atlas->AddFont(&cfg);
}
