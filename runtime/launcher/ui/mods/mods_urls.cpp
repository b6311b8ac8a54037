// Folders as file: URLs, and the one door to the desktop's URL opener: the mods pages hand it
// folders they made into URLs here and manifest links that are web addresses.
#include <SDL3/SDL.h>
#include <imgui.h>

#include <filesystem>

#include "launcher_i18n.h"
#include "launcher_mods.h"
#include "launcher_setup_text.h"
#include "launcher_ui_widgets.h"

namespace fs = std::filesystem;

namespace {

int sdl_open(const char *url) { return SDL_OpenURL(url) ? 1 : 0; }

// Never null: the setter puts sdl_open back when given null, so lui_open_url can call it
// unchecked.
LuiUrlOpener s_opener = sdl_open;

bool slash(char c) { return c == '/' || c == '\\'; }

// Plain ASCII ranges, so the locale has no say. '/' counts as unreserved here to keep the path's
// separators.
bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

}  // namespace

void lui_set_url_opener_for_tests(LuiUrlOpener opener) { s_opener = opener ? opener : sdl_open; }

// Null or empty text returns 0 without reaching the opener.
int lui_open_url(const char *url) { return url && url[0] && s_opener(url) ? 1 : 0; }

const char *lui_url_opener_error(void) {
    const char *e = SDL_GetError();
    return e ? e : "";
}

// The tooltip shows the address in both cases, so one that is drawn as dim text and cannot be
// clicked can still be read.
void lui_mod_link(const char *label, const char *url, const LauncherUiTheme &t) {
    if (setup_link_opens(url)) {
        if (ImGui::TextLink(label)) lui_open_url(url);
    } else {
        ImGui::TextColored(ImVec4(t.text_dim[0], t.text_dim[1], t.text_dim[2], t.text_dim[3]), "%s", label);
    }
    lui_item_log_last(label);
    if (url && url[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", url);
}

std::string launcher_directory_path_url(const std::string &path) {
    // Tested on the raw text, because normalising may fold the two leading slashes of a network
    // path into one.
    const bool unc = path.size() >= 2 && slash(path[0]) && slash(path[1]);
    std::string s = fs::path(path).lexically_normal().generic_string();
    for (char &c : s)
        if (c == '\\') c = '/';
    // Restores the double slash: one is added when one survived, two when none did.
    if (unc && s.compare(0, 2, "//") != 0) s = (s.size() && s[0] == '/' ? "/" : "//") + s;
    // The prefix supplies the slashes that s lacks: none for "//srv", two for "/home", three for
    // "C:/".
    std::string url = s.compare(0, 2, "//") == 0 ? "file:" : s.size() && s[0] == '/' ? "file://" : "file:///";
    static const char kHex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = (unsigned char)s[i];
        // A colon stays only as a drive's, second in the text and followed by '/'; elsewhere it
        // becomes %3A.
        if (unreserved(c) || (c == ':' && i == 1 && s.size() > 2 && s[2] == '/')) {
            url += (char)c;
        } else {
            url += '%';
            // High four bits first, then the low four: a space, 0x20, gives "%20".
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

// Both output pointers must be valid. They are cleared first, so a failure leaves url empty and
// error filled.
bool launcher_directory_url(const char *folder, std::string *url, std::string *error) {
    url->clear();
    error->clear();
    if (!folder || !folder[0]) {
        *error = "No folder selected.";
        return false;
    }
    fs::path absolute;
    try {
        // The folder is read as UTF-8. Path conversion can throw, hence the try around calls that
        // otherwise report through ec.
        const fs::path native = fs::u8path(folder);
        std::error_code ec;
        absolute = fs::absolute(native, ec);
        if (ec) {
            *error = ec.message();
            return false;
        }
        if (!fs::is_directory(absolute, ec)) {
            *error = "The selected folder does not exist.";
            return false;
        }
    } catch (const std::exception &e) {
        *error = std::string("Invalid folder path: ") + e.what();
        return false;
    }
    *url = launcher_directory_path_url(absolute.string());
    return true;
}
