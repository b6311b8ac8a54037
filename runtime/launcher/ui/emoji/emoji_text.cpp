// The sprite cache and the two forms of a text: stored (emoji sequences as typed) and display
// (each sequence with a rendered sprite as the sprite's private-use character).
#include <imgui.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "launcher_emoji.h"

namespace {

// Keeps one numbered sprite per emoji sequence and uses the number to turn stored text into
// display text and back. emoji_display finds sequences with zorvek_emoji_scan and gets each sprite
// from sprite_for, which registers it on first sight; emoji_restore reads the number back out of
// the code point. Both share s_cache, where a sprite's place in the vector fixes its code point
// and lookup holds the same index, so entries must not be removed or reordered while display text
// is in use. The cache owns the pixels, and nothing renders until emoji_set_pixel_size has set a
// positive size.
struct SpriteCache {
    std::vector<EmojiSprite> sprites;
    std::unordered_map<std::string, int> lookup;
    int px = 0;
    size_t bytes = 0;
    bool dirty = false;
};
SpriteCache s_cache;

void put_utf8(uint32_t c, char out[4]) {
    // Covers only the four-byte form, U+10000 and above, and writes no terminator: U+F0001 becomes
    // F3 B0 80 81.
    out[0] = (char)(0xF0 | (c >> 18));
    out[1] = (char)(0x80 | ((c >> 12) & 0x3F));
    out[2] = (char)(0x80 | ((c >> 6) & 0x3F));
    out[3] = (char)(0x80 | (c & 0x3F));
}

bool render_sprite(EmojiSprite &s) {
    EmojiImage img{};
    if (!zorvek_emoji_render(s.seq, std::strlen(s.seq), s_cache.px, &img)) return false;
    s.width = img.width;
    s.height = img.height;
    // The pixels move into the sprite, so img is not freed here; the cache frees them on a new
    // size or a reset.
    s.pixels = img.pixels;
    s.ok = true;
    s_cache.bytes += (size_t)img.width * (size_t)img.height * 4;
    s_cache.dirty = true;
    return true;
}

// The sprite of a sequence, made on first sight within the caps; -1 when there is none.
int sprite_for(const char *seq, size_t len) {
    // seq needs a spare byte for its terminator, so sequences of 64 bytes or more get no sprite.
    if (s_cache.px <= 0 || len >= sizeof(EmojiSprite{}.seq)) return -1;
    const std::string key(seq, len);
    auto it = s_cache.lookup.find(key);
    if (it != s_cache.lookup.end()) return it->second;
    if (s_cache.sprites.size() >= ZORVEK_EMOJI_SPRITE_MAX || s_cache.bytes > ZORVEK_EMOJI_SPRITE_BYTES) return -1;
    EmojiSprite s{};
    std::memcpy(s.seq, seq, len);
    s.codepoint = ZORVEK_EMOJI_SPRITE_BASE + (uint32_t)s_cache.sprites.size();
    render_sprite(s);
    const int index = (int)s_cache.sprites.size();
    // A sprite that failed to render is stored as well, with ok false, so lookup finds it and the
    // next sight of the sequence does not render again.
    s_cache.sprites.push_back(s);
    s_cache.lookup.emplace(key, index);
    return index;
}

// Appends n bytes of src to out at *at, as far as they fit before the terminator; false when
// whole is asked for and they do not all fit (nothing is written then).
bool append(char *out, size_t size, size_t *at, const char *src, size_t n, bool whole) {
    const size_t room = size - 1 - *at;
    if (n > room) {
        if (whole) return false;
        n = room;
    }
    std::memcpy(out + *at, src, n);
    *at += n;
    return true;
}

}  // namespace

void emoji_display(const char *text, char *out, size_t size) {
    if (!out || size == 0) return;
    out[0] = 0;
    if (!text || !text[0]) return;
    const size_t len = std::strlen(text);
    size_t at = 0, pos = 0;
    while (pos < len && at < size - 1) {
        size_t off = 0, n = 0;
        if (!zorvek_emoji_scan(text, len, pos, &off, &n)) {
            append(out, size, &at, text + pos, len - pos, false);
            break;
        }
        append(out, size, &at, text + pos, off - pos, false);
        // Stops before sprite_for, so no sprite is made for a sequence that has no room left.
        if (at >= size - 1) break;
        const int i = sprite_for(text + off, n);
        if (i >= 0 && s_cache.sprites[(size_t)i].ok) {
            char cp[4];
            put_utf8(s_cache.sprites[(size_t)i].codepoint, cp);
            if (!append(out, size, &at, cp, 4, true)) break;
        } else {
            append(out, size, &at, text + off, n, false);
        }
        pos = off + n;
    }
    out[at] = 0;
}

void emoji_restore(const char *text, char *out, size_t size) {
    if (!out || size == 0) return;
    out[0] = 0;
    if (!text) return;
    const size_t len = std::strlen(text);
    size_t at = 0;
    for (size_t pos = 0; pos < len;) {
        int n = 0;
        const uint32_t c = utf8_decode(text + pos, len - pos, &n);
        const char *piece = text + pos;
        size_t piece_len = (size_t)n;
        if (n == 4 && c >= ZORVEK_EMOJI_SPRITE_BASE && c < ZORVEK_EMOJI_SPRITE_BASE + s_cache.sprites.size()) {
            piece = s_cache.sprites[c - ZORVEK_EMOJI_SPRITE_BASE].seq;
            piece_len = std::strlen(piece);
        }
        if (piece_len > size - 1 - at) break;
        std::memcpy(out + at, piece, piece_len);
        at += piece_len;
        pos += (size_t)n;
    }
    out[at] = 0;
}

int emoji_input_callback(ImGuiInputTextCallbackData *data) {
    if (data->EventFlag != ImGuiInputTextFlags_CallbackEdit) return 0;
    char stored[1024], shown[1024];
    // Going through the stored form first lets new typing join an existing sprite: a sprite
    // followed by a typed joiner and emoji restores to one longer sequence, which then gets its
    // own sprite.
    emoji_restore(data->Buf, stored, sizeof stored);
    emoji_display(stored, shown, sizeof shown);
    const size_t shown_len = std::strlen(shown);
    if (std::strcmp(shown, data->Buf) == 0 || shown_len >= (size_t)data->BufSize) return 0;
    char head[1024], head_stored[1024], head_shown[1024];
    size_t cut = (size_t)std::min(data->CursorPos, data->BufTextLen);
    if (cut > sizeof head - 1) cut = sizeof head - 1;
    std::memcpy(head, data->Buf, cut);
    head[cut] = 0;
    // The text before the cursor is converted by itself, and the length of its display form is the
    // new cursor: the letter a and an 8-byte flag with a sprite put it at 1 + 4 = 5 instead of 9.
    emoji_restore(head, head_stored, sizeof head_stored);
    emoji_display(head_stored, head_shown, sizeof head_shown);
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, shown);
    data->CursorPos = data->SelectionStart = data->SelectionEnd = (int)std::strlen(head_shown);
    return 0;
}

void emoji_strip_private(char *text) {
    if (!text) return;
    const size_t len = std::strlen(text);
    size_t w = 0;
    for (size_t r = 0; r < len;) {
        int n = 0;
        const uint32_t c = utf8_decode(text + r, len - r, &n);
        if (!(n == 4 && c >= 0xF0000 && c <= 0xFFFFD)) {
            std::memmove(text + w, text + r, (size_t)n);
            w += (size_t)n;
        }
        r += (size_t)n;
    }
    text[w] = 0;
}

int emoji_sprite_count(void) { return (int)s_cache.sprites.size(); }

// The pointer goes stale when a new sprite makes the vector grow or the cache is reset.
EmojiSprite *emoji_sprite(int index) {
    return index >= 0 && index < (int)s_cache.sprites.size() ? &s_cache.sprites[(size_t)index] : nullptr;
}

void emoji_set_pixel_size(int px) {
    if (px == s_cache.px) return;
    s_cache.px = px;
    s_cache.bytes = 0;
    // Entries stay and lose only their pictures, so code points already in display text still
    // restore.
    for (EmojiSprite &s : s_cache.sprites) {
        std::free(s.pixels);
        s.pixels = nullptr;
        s.width = s.height = 0;
        s.ok = false;
    }
    if (px <= 0) return;
    for (EmojiSprite &s : s_cache.sprites) {
        // Sprites past the budget stay without a picture and show as their own text until another
        // size is set.
        if (s_cache.bytes > ZORVEK_EMOJI_SPRITE_BYTES) break;
        render_sprite(s);
    }
}

size_t emoji_sprite_bytes(void) { return s_cache.bytes; }
bool emoji_atlas_dirty(void) { return s_cache.dirty; }
void emoji_clear_atlas_dirty(void) { s_cache.dirty = false; }

void emoji_sprites_reset(void) {
    // SpriteCache does not free the pixels by itself, so this must come before the assignment.
    for (EmojiSprite &s : s_cache.sprites) std::free(s.pixels);
    s_cache = SpriteCache{};
}
