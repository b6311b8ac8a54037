// The core's observer lists (psx_observers.h).
#include "psx_observers.h"

#include <cstring>

namespace {

struct List {
    PsxObserverFn fn[PSX_OBSERVERS_MAX];
    const char *name[PSX_OBSERVERS_MAX];
    size_t count;
};

List s_lists[PSX_OBSERVE_LIST_COUNT];

List *list_of(PsxObserverList list) {
    return (unsigned)list < PSX_OBSERVE_LIST_COUNT ? &s_lists[list] : nullptr;
}

size_t index_of_name(const List &l, const char *name) {
    for (size_t i = 0; i < l.count; i++)
        if (std::strcmp(l.name[i], name) == 0) return i;
    return l.count;
}

}  // namespace

int psx_observer_add(PsxObserverList list, const char *name, PsxObserverFn fn, const char *before) {
    List *l = list_of(list);
    if (!l || !fn || !name || !*name) return PSX_OBSERVE_BAD_ARGUMENT;
    for (size_t i = 0; i < l->count; i++)
        if (l->fn[i] == fn) return PSX_OBSERVE_DUPLICATE;
    if (index_of_name(*l, name) != l->count) return PSX_OBSERVE_DUPLICATE;
    if (l->count == PSX_OBSERVERS_MAX) return PSX_OBSERVE_FULL;
    size_t at = before ? index_of_name(*l, before) : l->count;
    for (size_t i = l->count; i > at; i--) {
        l->fn[i] = l->fn[i - 1];
        l->name[i] = l->name[i - 1];
    }
    l->fn[at] = fn;
    l->name[at] = name;
    l->count++;
    return PSX_OBSERVE_OK;
}

int psx_observer_remove(PsxObserverList list, PsxObserverFn fn) {
    List *l = list_of(list);
    if (!l) return PSX_OBSERVE_BAD_ARGUMENT;
    for (size_t i = 0; i < l->count; i++) {
        if (l->fn[i] != fn) continue;
        for (size_t j = i + 1; j < l->count; j++) {
            l->fn[j - 1] = l->fn[j];
            l->name[j - 1] = l->name[j];
        }
        l->count--;
        return PSX_OBSERVE_OK;
    }
    return PSX_OBSERVE_BAD_ARGUMENT;
}

size_t psx_observer_count(PsxObserverList list) {
    const List *l = list_of(list);
    return l ? l->count : 0;
}

const char *psx_observer_name(PsxObserverList list, size_t index) {
    const List *l = list_of(list);
    return l && index < l->count ? l->name[index] : nullptr;
}

void psx_observers_run(PsxObserverList list, CPUState *cpu, uint32_t pc) {
    const List &l = s_lists[list];
    for (size_t i = 0; i < l.count; i++) l.fn[i](cpu, pc);
}
