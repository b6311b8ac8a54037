// The overlay loader's own state: the cache identity, whether it is active and may load now,
// and the one last-message buffer (messages replace each other and are never printed; the
// debug server and tests read them).
#include "overlay_loader_state.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "overlay_cache.h"
#include "overlay_loader.h"
#include "overlay_module_services.h"
#include "overlay_modules.h"
#include "overlay_posix.h"
#include "psx_dispatch_watch.h"
#include "psx_netplay_facts.h"

namespace {

constexpr size_t kCacheDirMax = 511;
constexpr size_t kGameIdMax = 63;

char s_cache_dir[kCacheDirMax + 1];
char s_game_id[kGameIdMax + 1];
uint32_t s_config_hash = 0;
int s_active = 0;
int s_frozen = 0;

// The publish and warm-up threads note too; the buffer is read on the main thread.
std::mutex &msg_lock() {
    static std::mutex *m = new std::mutex;
    return *m;
}
char s_last_msg[OVERLAY_LAST_MSG_SIZE];

std::mutex &root_lock() {
    static std::mutex *m = new std::mutex;
    return *m;
}
char s_root[OVERLAY_PATH_MAX];
bool s_root_found = false;

// A game id names one folder of the cache: no separators, no "..", not empty.
bool game_id_ok(const char *id) {
    return id && *id && std::strlen(id) <= kGameIdMax && !std::strchr(id, '/') && !std::strchr(id, '\\') &&
           !std::strstr(id, "..");
}

}  // namespace

void overlay_loader_note(const char *fmt, ...) {
    std::lock_guard<std::mutex> lock(msg_lock());
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(s_last_msg, sizeof s_last_msg, fmt, ap);
    va_end(ap);
}

int overlay_loader_is_active(void) { return s_active; }
int overlay_loader_loads_held(void) { return s_frozen || psx_netplay_ask_resimulating(); }
const char *overlay_loader_cache_dir(void) { return s_cache_dir; }
const char *overlay_loader_game_id(void) { return s_game_id; }

const char *overlay_loader_canonical_root(void) {
    std::lock_guard<std::mutex> lock(root_lock());
    if (!s_root_found && s_cache_dir[0]) s_root_found = overlay_path_canonicalize(s_cache_dir, s_root, sizeof s_root);
    return s_root_found ? s_root : nullptr;
}

int overlay_loader_arch_dir(const char *compiler, char *out, size_t size) {
    if (!s_cache_dir[0]) return 0;
    const int n = std::snprintf(out, size, "%s/%s/%s/%s", s_cache_dir, s_game_id, compiler, overlay_loader_arch_abi());
    return n > 0 && (size_t)n < size;
}

int overlay_loader_tier_dir(const char *compiler, char *out, size_t size, char *own_tag, size_t tag_size) {
    if (!s_cache_dir[0]) return 0;
    char tag[96];
    std::snprintf(tag, sizeof tag, "cg%d_%08x_gc%08x_f%u", (int)OVERLAY_CODEGEN_VERSION, (unsigned)OVERLAY_CODEGEN_HASH,
                  (unsigned)s_config_hash, (unsigned)OVERLAY_FLAVOR);
    if (own_tag && std::snprintf(own_tag, tag_size, "%s", tag) >= (int)tag_size) return 0;
    const int n = std::snprintf(out, size, "%s/%s/%s/%s/%s", s_cache_dir, s_game_id, compiler, overlay_loader_arch_abi(), tag);
    return n > 0 && (size_t)n < size;
}

int overlay_loader_set_identity(const char *cache_dir, const char *game_id, uint32_t config_hash) {
    s_root_found = false;
    s_cache_dir[0] = s_game_id[0] = 0;
    if (!cache_dir || !*cache_dir || std::strlen(cache_dir) > kCacheDirMax) {
        overlay_loader_note("overlay cache folder %s is empty or longer than %zu characters -- overlays stay interpreted",
                            cache_dir ? cache_dir : "(none)", kCacheDirMax);
        return 0;
    }
    if (!game_id_ok(game_id)) {
        overlay_loader_note("game id %s does not name one cache folder -- overlays stay interpreted", game_id ? game_id : "(none)");
        return 0;
    }
    std::snprintf(s_cache_dir, sizeof s_cache_dir, "%s", cache_dir);
    std::snprintf(s_game_id, sizeof s_game_id, "%s", game_id);
    s_config_hash = config_hash;
    return 1;
}

void overlay_loader_set_active(void) {
    s_active = 1;
    psx_dispatch_watch_set(PSX_DISPATCH_WATCH_OVERLAYS, true);
}

extern "C" {

// Kept for the debug server's overlay diagnostics.
const char *overlay_loader_last_msg(void) { return s_last_msg; }
// Kept for the overlay start-up, which checks the compile toolchain against it.
uint32_t overlay_loader_codegen_hash(void) { return OVERLAY_CODEGEN_HASH; }
void overlay_loader_set_load_freeze(int on) { s_frozen = on ? 1 : 0; }
int overlay_loader_load_frozen(void) { return s_frozen; }
int overlay_loader_registered_count(void) { return overlay_valid_candidate_count(); }

}  // extern "C"
