// The services of compiled native modules while no overlay loader extends them: the Linux
// module tag, an empty service table and the compiler search on the PATH. The BIOS modules get
// them; an overlay loader would serve its own modules the same.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "overlay_module_services.h"

namespace {

bool on_path(const char *name) {
    const char *path = getenv("PATH");
    if (!path) return false;
    std::string all(path);
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        std::string dir = all.substr(start, end - start);
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

extern "C" {

const char *overlay_loader_arch_abi(void) { return "linux-x64"; }

const OverlayServiceTable *overlay_loader_callbacks(void) {
    static const OverlayServiceTable s_table = {sizeof(OverlayServiceTable)};
    return &s_table;
}

int autocompile_toolchain_available(void) {
    static const int s_available = on_path("gcc") || on_path("cc") || on_path("clang");
    return s_available;
}

}  // extern "C"
