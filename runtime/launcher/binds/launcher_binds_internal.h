// The binds room's shared helpers.
#pragma once
#include <cstring>

#include "launcher_model.h"

// The system profile's console id is id.
inline bool lb_console_is(const LauncherModel *m, const char *id) {
    return m && m->profile && m->profile->id && std::strcmp(m->profile->id, id) == 0;
}
