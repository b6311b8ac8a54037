// The lobby's JSON: nesting checked before parsing, string members read with their cut, and the
// escaping of the formatted-print templates.
#include "lobby_json.h"

#include <cstdint>
#include <cstring>

#include "lobby_client_internal.h"

namespace {

// Sixteen open levels pass; the seventeenth is refused.
constexpr int kDepthMax = 16;

// Whether brackets and braces outside strings nest deeper than the limit.
bool too_deep(const char *text, size_t length) {
    int depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (in_string) {
            // Skips the character behind a backslash, so an escaped quote does not end the string
            // and braces in the text after it are not counted.
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            if (++depth > kDepthMax) return true;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return false;
}

}  // namespace

// Does not throw: text that is too deep, malformed or not an object at the top comes back as a
// discarded value, so callers need only test is_object().
nlohmann::json lc_json_parse(const char *text, size_t length) {
    if (too_deep(text, length)) return nlohmann::json(nlohmann::json::value_t::discarded);
    nlohmann::json j = nlohmann::json::parse(text, text + length, nullptr, false);
    if (!j.is_object()) return nlohmann::json(nlohmann::json::value_t::discarded);
    return j;
}

// A missing key empties the output and a string is copied, cut to capacity - 1 bytes. A member of
// another type gives 0 but leaves the output as it was, so callers that reuse a buffer must clear
// it themselves.
int lc_json_str(const nlohmann::json &object, const char *key, char *out, size_t capacity) {
    const auto it = object.find(key);
    if (it == object.end()) {
        if (capacity) out[0] = 0;
        return 0;
    }
    if (!it->is_string() || !capacity) return 0;
    const std::string &s = it->get_ref<const std::string &>();
    const size_t n = s.size() < capacity - 1 ? s.size() : capacity - 1;
    std::memcpy(out, s.data(), n);
    out[n] = 0;
    return 1;
}

// Falls back for anything that does not fit an int: 3000000000, 2.5 and "7" all give the fallback.
// Unsigned values are checked separately, so a huge one cannot turn negative on conversion.
int lc_json_int(const nlohmann::json &object, const char *key, int fallback) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer()) return fallback;
    if (it->is_number_unsigned()) {
        const uint64_t v = it->get<uint64_t>();
        return v <= (uint64_t)INT32_MAX ? (int)v : fallback;
    }
    const int64_t v = it->get<int64_t>();
    return v >= INT32_MIN && v <= INT32_MAX ? (int)v : fallback;
}

int lc_json_true(const nlohmann::json &object, const char *key) { return lc_json_bool(object, key, 0); }

int lc_json_bool(const nlohmann::json &object, const char *key, int fallback) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_boolean()) return fallback;
    return it->get<bool>() ? 1 : 0;
}

// The pointer refers into the given object and is valid only while that object lives unchanged.
const nlohmann::json *lc_json_object(const nlohmann::json &object, const char *key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_object() ? &*it : nullptr;
}

// Quotes, backslashes, newlines, returns and tabs are escaped; other control characters are
// dropped, since JSON forbids them raw.
void json_escape(const char *text, char *out, size_t capacity) {
    if (!capacity) return;
    size_t at = 0;
    for (const char *p = text ? text : ""; *p; ++p) {
        const unsigned char c = (unsigned char)*p;
        char escaped = 0;
        if (c == '"' || c == '\\') escaped = (char)c;
        else if (c == '\n') escaped = 'n';
        else if (c == '\r') escaped = 'r';
        else if (c == '\t') escaped = 't';
        else if (c < 0x20) continue;
        if (escaped) {
            // An escape is written whole or not at all, so a cut never leaves a lone backslash.
            if (at + 3 >= capacity) break;
            out[at++] = '\\';
            out[at++] = escaped;
        } else {
            if (at + 2 >= capacity) break;
            out[at++] = (char)c;
        }
    }
    // A cut never splits a UTF-8 sequence: a server refuses a text frame that is not UTF-8.
    size_t lead = at;
    while (lead > 0 && ((unsigned char)out[lead - 1] & 0xC0) == 0x80) --lead;
    // For a three-byte character cut after two, lead steps back over the continuation byte to the
    // first byte. That asks for 3 and only 2 are there, so both are removed.
    if (lead > 0 && (unsigned char)out[lead - 1] >= 0xC0) {
        const unsigned char c = (unsigned char)out[lead - 1];
        const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        if (at - (lead - 1) < need) at = lead - 1;
    }
    out[at] = 0;
}

// Kept for the launcher's hand-off answer, which reads the question file's keys with it.
int psx_lobby_json_str(const char *json, const char *key, char *out, size_t capacity) {
    if (!out || !capacity) return 0;
    // Emptied up front, because lc_json_str leaves the output alone when the member is not a
    // string.
    out[0] = 0;
    if (!json || !key) return 0;
    const nlohmann::json object = lc_json_parse(json, std::strlen(json));
    return object.is_object() && lc_json_str(object, key, out, capacity);
}
