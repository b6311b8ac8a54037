// The README as the tests read it: its text, its sections and the code spans of a text.
#pragma once
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

inline std::string readme_text(void) {
    std::ifstream f(PSX_SOURCE_DIR "/README.md");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The README up to its first section about building and testing.
inline std::string readme_first_screen(void) {
    const std::string text = readme_text();
    return text.substr(0, text.find("\n## Two commands"));
}

// The section that starts with the heading line (its level and title), up to the next heading
// of that level or above.
inline std::string readme_section(const std::string &heading) {
    const std::string text = readme_text();
    const size_t at = text.find("\n" + heading + "\n");
    if (at == std::string::npos) return {};
    const std::string level = heading.substr(0, heading.find(' ') + 1);
    size_t end = at + 1;
    for (;;) {
        end = text.find("\n#", end + 1);
        if (end == std::string::npos) break;
        const size_t hashes = text.find_first_not_of('#', end + 1) - (end + 1);
        if (hashes + 1 <= level.size()) break;
    }
    return text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at);
}

// The `spans` of a text, their line breaks read as spaces.
inline std::vector<std::string> readme_spans(const std::string &text) {
    std::vector<std::string> spans;
    const std::regex span("`([^`]*)`");
    for (std::sregex_iterator it(text.begin(), text.end(), span), end; it != end; ++it)
        spans.push_back(std::regex_replace((*it)[1].str(), std::regex("\n *"), " "));
    return spans;
}

// The text with every run of white space (line breaks among them) read as one space, for
// comparing prose that the README wraps anywhere.
inline std::string readme_flat(const std::string &text) {
    return std::regex_replace(text, std::regex("\\s+"), " ");
}

// The first span of the text that begins with prefix; empty when there is none.
inline std::string readme_span_starting(const std::string &text, const std::string &prefix) {
    for (const std::string &s : readme_spans(text))
        if (s.rfind(prefix, 0) == 0) return s;
    return {};
}
