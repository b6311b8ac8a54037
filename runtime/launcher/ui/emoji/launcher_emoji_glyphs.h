// The emoji sprites as glyphs of the main font (its last merged source). Between frames only.
#pragma once

struct ImFontAtlas;

// Merges the sprite source into the font just added to atlas; font_size is the size in logical
// units the sprites were rendered for.
void emoji_font_add_sprites(ImFontAtlas *atlas, float font_size);
