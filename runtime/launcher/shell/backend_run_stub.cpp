// Stands in for the launcher's pages until they are built: says once that they are missing and
// answers that there are none, so the launcher opens no window and the session starts.
#include "launcher_backend.h"

#include <cstdio>

int launcher_backend_pages_built(void) {
    static bool s_said;
    if (!s_said) {
        s_said = true;
        std::fprintf(stderr, "[launcher] the launcher pages are not in this build\n");
    }
    return 0;
}
