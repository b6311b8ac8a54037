// The native text catalogue (JSON, nlohmann) and the strict UTF-8 decoder it checks texts with.
#include <nlohmann/json.hpp>

#include "native_text.h"

namespace PSXZorvekV4 {
namespace {

constexpr size_t kCatalogMaxBytes = 8u << 20;

bool is_sha256(const std::string &t) {
    if (t.size() != 64) return false;
    for (char c : t)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

const nlohmann::json *member(const nlohmann::json &o, const char *key) {
    auto it = o.find(key);
    return it == o.end() ? nullptr : &*it;
}

// Through present the caller can tell an absent key or a value of another type (false) from a
// string that is there but empty (true). Both give an empty result.
std::string string_member(const nlohmann::json &o, const char *key, bool *present) {
    const nlohmann::json *v = member(o, key);
    *present = v && v->is_string();
    return *present ? v->get<std::string>() : std::string();
}

}  // namespace

bool native_text_utf8(const std::string &text, std::vector<uint32_t> &out, std::string &error) {
    error.clear();
    out.clear();
    for (size_t i = 0; i < text.size();) {
        const uint8_t b = (uint8_t)text[i];
        if (b >= 0x01 && b <= 0x7F) {
            out.push_back(b);
            i++;
            continue;
        }
        // The lead byte alone fixes the length. Stray continuation bytes, C0 and C1, F5 and above,
        // and the zero byte all give 0 and are refused.
        const size_t n = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
        if (!n) return (error = "Invalid UTF-8 text", false);
        // Tested before the continuation bytes are read, so text[i + k] below stays inside the
        // string.
        if (i + n > text.size()) return (error = "Truncated UTF-8 text", false);
        // The lead byte's payload bits come first, then six from each continuation byte: C3 A9
        // gives 3, then 3 << 6 | 0x29 = 0xE9.
        uint32_t c = b & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
        for (size_t k = 1; k < n; k++) {
            const uint8_t t = (uint8_t)text[i + k];
            if ((t & 0xC0) != 0x80) return (error = "Invalid UTF-8 continuation", false);
            c = c << 6 | (t & 0x3F);
        }
        // The smallest value that needs n bytes. E0 80 80 decodes to 0, below 0x800, and is
        // refused as an overlong form.
        const uint32_t least = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
        if (c < least || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
            return (error = "Invalid Unicode scalar", false);
        out.push_back(c);
        i += n;
    }
    return true;
}

bool NativeTextCatalog::load(const std::string &json, const std::string &language, std::string &error) {
    error.clear();
    entries_.clear();
    if (json.size() > kCatalogMaxBytes) return (error = "Translation catalog exceeds 8 MiB", false);
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(json);
    } catch (const nlohmann::json::exception &e) {
        return (error = e.what(), false);
    }
    const nlohmann::json *schema = doc.is_object() ? member(doc, "schema") : nullptr;
    const nlohmann::json *lang = doc.is_object() ? member(doc, "language") : nullptr;
    const nlohmann::json *list = doc.is_object() ? member(doc, "entries") : nullptr;
    // The order of the tests matters: each pointer is checked for null and type before its value
    // is read, because get throws on a mismatch and this is outside the try above. A document that
    // is not an object leaves all three null and fails here.
    if (!schema || !schema->is_number() || schema->get<double>() != 1.0 || !lang || !lang->is_string() ||
        lang->get<std::string>().empty() || (!language.empty() && lang->get<std::string>() != language) || !list ||
        !list->is_array())
        return (error = "Expected native-text schema 1 and the selected language", false);
    // Rows gather in a local map, so one bad row discards the whole catalogue.
    std::map<std::string, NativeTextEntry> entries;
    std::vector<uint32_t> scratch;
    for (const nlohmann::json &row : *list) {
        bool has_id = false, has_original = false, has_translation = false, has_sha = false;
        NativeTextEntry e;
        if (row.is_object()) {
            e.id = string_member(row, "id", &has_id);
            e.original = string_member(row, "original", &has_original);
            e.translation = string_member(row, "translation", &has_translation);
            e.source_sha256 = string_member(row, "source_sha256", &has_sha);
        }
        // The id limit counts bytes, not characters. The original must have text, but an empty
        // translation is accepted as long as it is a string.
        if (!has_id || e.id.empty() || e.id.size() > 160 || entries.count(e.id) || !has_original ||
            e.original.empty() || !has_translation)
            return (error = "Invalid or duplicate translation ID: " + e.id, false);
        if (!has_sha || !is_sha256(e.source_sha256)) return (error = "Missing source SHA-256: " + e.id, false);
        std::string why;
        if (!native_text_utf8(e.original, scratch, why) || !native_text_utf8(e.translation, scratch, why))
            return (error = e.id + ": " + why, false);
        // The key is a copy of its own, so the stored entry keeps its id when e is moved.
        std::string id = e.id;
        entries.emplace(std::move(id), std::move(e));
    }
    entries_ = std::move(entries);
    return true;
}

// The pointer leads into the map and is good only until the next load, which clears it. An unknown
// id gives null.
const NativeTextEntry *NativeTextCatalog::find(const std::string &id) const {
    auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : &it->second;
}

}  // namespace PSXZorvekV4
