// The plug-in snapshot section: providers, guards and loaded-observers registered by package
// id, and the "MSNP" blob a machine-state snapshot carries as its plug-in section. A blob from a
// save file or a peer is outside input: every count, length and name is bounded by the bytes
// present before anything is taken from it, a refused blob reaches no provider, and one that
// parses is read whole. Registrations last for the process. Main thread.
#include <cstdlib>
#include <cstring>

#include "mod_package.h"
#include "mod_plugin_registrations.h"
#include "mod_runtime_internal.h"
#include "psx_mod_runtime.h"
#include "psx_mod_snapshot.h"

namespace {

constexpr uint32_t kMagic = 0x504E534Du;  // "MSNP"
constexpr uint32_t kVersion = 1;
constexpr uint32_t kHeaderBytes = 16;
constexpr uint32_t kRecordHeaderBytes = 12;
constexpr uint32_t kMaxBlobBytes = 0x1000000u;
constexpr uint32_t kMaxEntries = 64;
constexpr uint32_t kMaxLegacyGuards = 8;
constexpr uint32_t kMaxObservers = 64;
constexpr size_t kMaxName = 96;

enum class Kind : uint32_t { provider = 0, guard = 1 };

struct Entry {
    char name[kMaxName + 1];
    uint32_t name_length;
    uint32_t layout;  // a provider's layout; a guard's legacy layout (0: none)
    uint32_t (*size)(void);
    int (*write)(uint8_t *, uint32_t);
    int (*validate)(const uint8_t *, uint32_t);
    void (*read)(const uint8_t *, uint32_t);
    int (*ready)(void);
    Kind kind;
};

struct Observer {
    char name[kMaxName + 1];
    void (*loaded)(const uint8_t *, uint32_t);
};

Entry s_registry[kMaxEntries];
uint32_t s_registry_count;
uint32_t s_legacy_guards;
Observer s_observers[kMaxObservers];
uint32_t s_observer_count;

// A record of a parsed blob: its entry and payload.
struct Note {
    const Entry *entry;
    const uint8_t *payload;
    uint32_t size;
};

bool name_allowed(const char *name) {
    if (!name) return false;
    const size_t n = strnlen(name, kMaxName + 1);
    return n <= kMaxName && PSXZorvekV4::valid_id(std::string(name, n));
}

bool active(const Entry &e) { return mod_runtime_snapshot_package_active(e.name) == 1; }

uint32_t le32(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
void put_le32(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

// The slot the name takes in the sorted registry; null when the name is there already.
Entry *insertion_slot(const char *name) {
    uint32_t at = 0;
    while (at < s_registry_count && std::strcmp(s_registry[at].name, name) < 0) at++;
    if (at < s_registry_count && std::strcmp(s_registry[at].name, name) == 0) return nullptr;
    std::memmove(&s_registry[at + 1], &s_registry[at], (s_registry_count - at) * sizeof(Entry));
    s_registry_count++;
    Entry *e = &s_registry[at];
    *e = Entry{};
    e->name_length = (uint32_t)std::strlen(name);
    std::memcpy(e->name, name, e->name_length + 1);
    return e;
}

bool registered(const char *name) {
    for (uint32_t i = 0; i < s_registry_count; i++)
        if (std::strcmp(s_registry[i].name, name) == 0) return true;
    return false;
}

const Entry *find_entry(const uint8_t *name, uint32_t length) {
    for (uint32_t i = 0; i < s_registry_count; i++)
        if (s_registry[i].name_length == length && std::memcmp(s_registry[i].name, name, length) == 0)
            return &s_registry[i];
    return nullptr;
}

// Variant bits choose which legacy guards (in name order) take part beside the active providers.
uint32_t layout_cookie(uint32_t variant) {
    uint32_t h = 0x811C9DC5u, k = 0, n = 0;
    auto feed = [&h](uint8_t byte) { h = (h ^ byte) * 16777619u; };
    for (uint32_t i = 0; i < s_registry_count; i++) {
        const Entry &e = s_registry[i];
        bool included = false;
        if (e.kind == Kind::guard) {
            if (e.layout == 0) continue;
            included = (variant >> k) & 1u;
            k++;
        } else {
            included = active(e);
        }
        if (!included) continue;
        for (uint32_t c = 0; c <= e.name_length; c++) feed((uint8_t)e.name[c]);
        for (int b = 0; b < 4; b++) feed((uint8_t)(e.layout >> (8 * b)));
        n++;
    }
    if (n == 0) return 0;
    return h ? h : 1;
}

uint32_t active_provider_count() {
    uint32_t p = 0;
    for (uint32_t i = 0; i < s_registry_count; i++) p += s_registry[i].kind == Kind::provider && active(s_registry[i]);
    return p;
}

// Parses the blob into notes[] (room for kMaxEntries); the number of records, or -1 when refused.
int parse_records(const uint8_t *blob, size_t length, Note *notes) {
    const uint32_t providers = active_provider_count();
    if (!blob || length < kHeaderBytes || length > kMaxBlobBytes) return -1;
    const uint32_t count = le32(blob + 8);
    if (le32(blob) != kMagic || le32(blob + 4) != kVersion || le32(blob + 12) != 0) return -1;
    if (count < 1 || count > kMaxEntries || count < providers) return -1;
    size_t at = kHeaderBytes;
    uint32_t provider_records = 0;
    const uint8_t *previous = nullptr;
    uint32_t previous_length = 0;
    for (uint32_t r = 0; r < count; r++) {
        const size_t left = length - at;
        if (left < kRecordHeaderBytes) return -1;
        const uint32_t layout = le32(blob + at), name_length = le32(blob + at + 4), size = le32(blob + at + 8);
        if (name_length < 1 || name_length > kMaxName || name_length > left - kRecordHeaderBytes) return -1;
        const uint8_t *name = blob + at + kRecordHeaderBytes;
        const Entry *e = find_entry(name, name_length);
        if (!e || e->layout == 0 || e->layout != layout) return -1;
        if (previous) {
            const int order = std::memcmp(previous, name, previous_length < name_length ? previous_length : name_length);
            if (order > 0 || (order == 0 && previous_length >= name_length)) return -1;
        }
        if (e->kind == Kind::provider) {
            if (!active(*e)) return -1;
            provider_records++;
        }
        const size_t payload_at = at + kRecordHeaderBytes + name_length;
        if (size > length - payload_at) return -1;
        notes[r] = {e, blob + payload_at, size};
        previous = name;
        previous_length = name_length;
        at = payload_at + size;
    }
    if (provider_records != providers || at != length) return -1;
    return (int)count;
}

// The active providers in registry order into out[]; their number.
uint32_t collect_providers(const Entry **out) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < s_registry_count; i++)
        if (s_registry[i].kind == Kind::provider && active(s_registry[i])) out[n++] = &s_registry[i];
    return n;
}

// Fills the blob of `total` bytes; false when a provider's size or write breaks its word.
bool write_blob(uint8_t *blob, size_t total, const Entry *const *providers, uint32_t count, const uint32_t *sizes) {
    put_le32(blob, kMagic);
    put_le32(blob + 4, kVersion);
    put_le32(blob + 8, count);
    put_le32(blob + 12, 0);
    size_t at = kHeaderBytes;
    for (uint32_t i = 0; i < count; i++) {
        const Entry &e = *providers[i];
        if (e.size() != sizes[i]) return false;
        put_le32(blob + at, e.layout);
        put_le32(blob + at + 4, e.name_length);
        put_le32(blob + at + 8, sizes[i]);
        std::memcpy(blob + at + kRecordHeaderBytes, e.name, e.name_length);
        at += kRecordHeaderBytes + e.name_length;
        if (!e.write(blob + at, sizes[i])) return false;
        at += sizes[i];
    }
    return at == total;
}

// After the write: the same providers in the same order, still ready, the same sizes.
bool unchanged_after_write(const Entry *const *providers, uint32_t count, const uint32_t *sizes) {
    const Entry *again[kMaxEntries];
    if (collect_providers(again) != count) return false;
    for (uint32_t i = 0; i < count; i++)
        if (again[i] != providers[i]) return false;
    if (!psx_mod_snapshot_ready()) return false;
    for (uint32_t i = 0; i < count; i++)
        if (providers[i]->size() != sizes[i]) return false;
    return true;
}

}  // namespace

PSXZorvekV4::ModSnapshotRegistryFill PSXZorvekV4::mod_snapshot_registry_fill() {
    return {s_registry_count, s_legacy_guards, s_observer_count};
}
bool PSXZorvekV4::mod_snapshot_entry_registered(const std::string &name) { return registered(name.c_str()); }
bool PSXZorvekV4::mod_snapshot_observer_registered(const std::string &name) {
    for (uint32_t i = 0; i < s_observer_count; i++)
        if (name == s_observers[i].name) return true;
    return false;
}

void PSXZorvekV4::mod_snapshot_registry_clear_for_tests() {
    s_registry_count = 0;
    s_legacy_guards = 0;
    s_observer_count = 0;
}

extern "C" {

int psx_mod_register_snapshot_provider(const char *name, const VAVUveSnapshotProvider *p) {
    if (!name_allowed(name) || !p || p->layout == 0 || !p->size || !p->write || !p->validate || !p->read) return 0;
    if (s_registry_count == kMaxEntries) return 0;
    Entry *e = insertion_slot(name);
    if (!e) return 0;
    e->layout = p->layout;
    e->size = p->size;
    e->write = p->write;
    e->validate = p->validate;
    e->read = p->read;
    e->ready = p->ready;
    e->kind = Kind::provider;
    return 1;
}

int psx_mod_register_snapshot_guard(const char *name, int (*ready)(void), uint32_t legacy_layout,
                                    int (*validate)(const uint8_t *, uint32_t)) {
    if (!name_allowed(name) || (legacy_layout != 0) != (validate != nullptr)) return 0;
    if (s_registry_count == kMaxEntries || (legacy_layout && s_legacy_guards == kMaxLegacyGuards)) return 0;
    Entry *e = insertion_slot(name);
    if (!e) return 0;
    e->layout = legacy_layout;
    e->validate = validate;
    e->ready = ready;
    e->kind = Kind::guard;
    if (legacy_layout) s_legacy_guards++;
    return 1;
}

int psx_mod_register_snapshot_loaded_observer(const char *name, void (*loaded)(const uint8_t *, uint32_t)) {
    if (!name_allowed(name) || !loaded || s_observer_count == kMaxObservers) return 0;
    for (uint32_t i = 0; i < s_observer_count; i++)
        if (std::strcmp(s_observers[i].name, name) == 0) return 0;
    Observer &o = s_observers[s_observer_count++];
    std::memcpy(o.name, name, std::strlen(name) + 1);
    o.loaded = loaded;
    return 1;
}

int psx_mod_snapshot_ready(void) {
    for (uint32_t i = 0; i < s_registry_count; i++) {
        const Entry &e = s_registry[i];
        if (e.ready && active(e) && !e.ready()) return 0;
    }
    return 1;
}

uint32_t psx_mod_snapshot_layout_cookie(void) { return layout_cookie(0); }

int psx_mod_snapshot_layout_cookie_matches(uint32_t cookie) {
    for (uint32_t v = 0; v < (1u << s_legacy_guards); v++)
        if (layout_cookie(v) == cookie) return 1;
    return 0;
}

int psx_mod_snapshot_capture(uint8_t **blob, size_t *length) {
    if (!blob || !length) return 0;
    *blob = nullptr;
    *length = 0;
    if (s_registry_count == 0) return 1;
    if (!psx_mod_snapshot_ready()) return 0;
    const Entry *providers[kMaxEntries];
    const uint32_t count = collect_providers(providers);
    if (count == 0) return 1;
    uint32_t sizes[kMaxEntries];
    size_t total = kHeaderBytes;
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t record = providers[i]->name_length + kRecordHeaderBytes;
        sizes[i] = providers[i]->size();
        if (record > kMaxBlobBytes - total || sizes[i] > kMaxBlobBytes - total - record) return 0;
        total += record + sizes[i];
    }
    uint8_t *out = static_cast<uint8_t *>(std::malloc(total));
    if (!out) return 0;
    if (!write_blob(out, total, providers, count, sizes) || !unchanged_after_write(providers, count, sizes) ||
        !psx_mod_snapshot_validate(out, total)) {
        std::free(out);
        return 0;
    }
    *blob = out;
    *length = total;
    return 1;
}

int psx_mod_snapshot_validate(const uint8_t *blob, size_t length) {
    Note notes[kMaxEntries];
    const int count = parse_records(blob, length, notes);
    if (count < 0) return 0;
    for (int i = 0; i < count; i++)
        if (!notes[i].entry->validate(notes[i].payload, notes[i].size)) return 0;
    return 1;
}

int psx_mod_snapshot_read(const uint8_t *blob, size_t length) {
    Note notes[kMaxEntries];
    const int count = parse_records(blob, length, notes);
    if (count < 0) return 0;
    for (int i = 0; i < count; i++)
        if (notes[i].entry->kind == Kind::provider) notes[i].entry->read(notes[i].payload, notes[i].size);
    return 1;
}

void psx_mod_snapshot_notify_loaded(const uint8_t *blob, size_t length) {
    if (!blob || length == 0) return;
    void (*called[kMaxObservers])(const uint8_t *, uint32_t);
    uint32_t n = 0;
    for (uint32_t i = 0; i < s_observer_count; i++) {
        const Observer &o = s_observers[i];
        if (mod_runtime_snapshot_package_active(o.name) != 1) continue;
        bool again = false;
        for (uint32_t k = 0; k < n && !again; k++) again = called[k] == o.loaded;
        if (again) continue;
        called[n++] = o.loaded;
        o.loaded(blob, (uint32_t)length);
    }
}

}  // extern "C"
