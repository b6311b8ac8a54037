// What the TOML library must not be shown: text it would parse too deeply or too slowly.
#include "psx_toml_guard.h"

#include <string>
#include <vector>

#include "psx_utf8.h"

namespace PSXZorvekV4 {
namespace {

// The index of the last character of the string that opens at t[i] (a quote), counting the
// line feeds it spans. A single-line string ends before a line feed, where the library stops.
size_t skip_string(std::string_view t, size_t i, int *line) {
    const char q = t[i];
    const bool basic = q == '"';
    if (t.compare(i, 3, std::string_view(basic ? "\"\"\"" : "'''")) == 0) {
        for (size_t j = i + 3; j < t.size(); j++) {
            if (t[j] == '\n') ++*line;
            else if (basic && t[j] == '\\' && j + 1 < t.size()) {
                if (t[++j] == '\n') ++*line;
            } else if (t[j] == q && t.compare(j, 3, t.substr(i, 3)) == 0) {
                j += 2;
                for (int extra = 0; extra < 2 && j + 1 < t.size() && t[j + 1] == q; extra++) j++;
                return j;
            }
        }
        return t.size() - 1;
    }
    for (size_t j = i + 1; j < t.size(); j++) {
        if (t[j] == '\n') return j - 1;
        if (basic && t[j] == '\\' && j + 1 < t.size() && t[j + 1] != '\n') j++;
        else if (t[j] == q) return j;
    }
    return t.size() - 1;
}

// Nesting and width as the library would build them, counted from the structure outside
// strings and comments. Nesting: the parts of the current table header, then each open array or
// inline table with the parts of the key it stands under, then the parts of the key being read;
// dots inside an array are values (1.5), not key parts. Width: the commas of each open array or
// inline table. Malformed text is counted the same way; the library stops at its first error, so
// nothing past it needs to be exact.
std::string structure_refusal(std::string_view t) {
    struct Open {
        char bracket;
        int key_dots;  // dots of the key the container stands under
        int commas;
    };
    std::vector<Open> open;
    int header = 0, base = 0, dots = 0, line = 1;
    bool line_start = true;
    const auto too_deep = [&] { return header + base + dots > kConfigTomlMaxDepth; };
    const auto refusal = [&] { return "nesting deeper than " + std::to_string(kConfigTomlMaxDepth) + " levels at line " + std::to_string(line); };
    for (size_t i = 0; i < t.size(); i++) {
        const char c = t[i];
        if (c == '\n') {
            line++;
            if (open.empty()) dots = 0, line_start = true;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r') continue;
        if (c == '#') {
            while (i + 1 < t.size() && t[i + 1] != '\n') i++;
            continue;
        }
        const bool at_line_start = line_start;
        line_start = false;
        if (c == '"' || c == '\'') {
            i = skip_string(t, i, &line);
            continue;
        }
        if (c == '[' && at_line_start && open.empty()) {
            // A table header: its parts, one more for an array of tables.
            size_t j = i + 1;
            header = 1;
            if (j < t.size() && t[j] == '[') header++, j++;
            for (; j < t.size() && t[j] != ']' && t[j] != '\n'; j++) {
                if (t[j] == '"' || t[j] == '\'') j = skip_string(t, j, &line);
                else if (t[j] == '.' && ++header > kConfigTomlMaxDepth) return refusal();
            }
            i = j - 1;
            continue;
        }
        switch (c) {
        case '[':
        case '{':
            open.push_back({c, dots, 0});
            base += 1 + dots;
            dots = 0;
            if (too_deep()) return refusal();
            break;
        case ']':
        case '}':
            if (open.empty()) break;
            dots = open.back().key_dots;
            base -= 1 + dots;
            open.pop_back();
            break;
        case ',': {
            if (open.empty()) break;
            Open &o = open.back();
            const bool table = o.bracket == '{';
            if (table) dots = 0;
            if (++o.commas > (table ? kConfigTomlMaxInlineKeys : kConfigTomlMaxArrayValues))
                return table ? "an inline table of more than " + std::to_string(kConfigTomlMaxInlineKeys) + " keys at line " + std::to_string(line)
                             : "an array of more than " + std::to_string(kConfigTomlMaxArrayValues) + " values at line " + std::to_string(line);
            break;
        }
        case '.':
            if ((open.empty() || open.back().bracket == '{') && (++dots, too_deep())) return refusal();
            break;
        default:
            break;
        }
    }
    return {};
}

}  // namespace

std::string config_toml_refusal(std::string_view text) {
    int line = 1;
    for (size_t i = 0; i < text.size();) {
        const size_t n = psx_utf8_sequence_length(text, i);
        if (n == 0) return "invalid UTF-8 at line " + std::to_string(line);
        if (text[i] == '\n') line++;
        i += n;
    }
    return structure_refusal(text);
}

}  // namespace PSXZorvekV4
