// The HD texture session's life: opening a pack root (choosing its layout, preloading, carrying
// the upload tracking over a reopening of the same root), reloading and closing it, its switches,
// and the diagnostics record. A session is replaced only by a fully built new one: any failure
// leaves the open session as it was.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "gpu_hd_textures_internal.h"
#include "gpu_services.h"
#include "psx_utf8.h"

namespace fs = std::filesystem;

namespace {

// The name-keyed pack draws on this budget first and the upload-hash pack gets what is left: 200
// MiB used by the first leaves 312 MiB for the second.
constexpr uint64_t kPreloadCap = 536870912;   // 512 MiB over both packs
constexpr uint32_t kPreloadWorkers = 4;

// A renderer without replacement textures: it holds none and never asks for them.
void no_cache(void) {}
int none_cached(uint64_t, uint64_t, uint32_t *, uint32_t *) { return 0; }
void no_render_thread(const char *) {}
void no_hd_mode(int) {}

// In use until services are set, and again when they are set to null, so s_renderer is never null
// and its callers need no check. The initialiser is positional and must follow the field order of
// GpuHdRendererServices.
const GpuHdRendererServices kNeutralRenderer = {no_cache, none_cached, no_hd_mode, no_render_thread};

std::unique_ptr<HdTextureSession> s_session;
// Borrowed, never freed here. It lives outside the session, so the VRAM binding survives a reload
// or a shutdown.
const uint16_t *s_native_vram;
bool s_dumps_suppressed;
// Goes up on each successful configure and each shutdown. It is passed along with cache lookups,
// so an image cached under an earlier session does not count as held by the current one.
uint64_t s_generation = 1;
const GpuHdRendererServices *s_renderer = &kNeutralRenderer;

void put_error(char *err, size_t err_size, const char *text) {
    if (err && err_size) std::snprintf(err, err_size, "%s", text);
}

// The error_code overload makes a path that cannot be examined count as absent instead of
// throwing, which would refuse the whole pack.
bool entry_exists(const fs::path &p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

bool ends_with(const std::string &s, const char *tail) {
    const size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Upload-hash layout: "Hashes.ini" in the root or its parent, or a root named "*-texture-replacements".
// The parent is that of the absolute path, so a relative root never looks in the working folder.
bool upload_hash_layout(const fs::path &root) {
    std::error_code ec;
    fs::path absolute = fs::absolute(root, ec);
    if (ec) absolute = root;
    return entry_exists(root / "Hashes.ini") || entry_exists(absolute.lexically_normal().parent_path() / "Hashes.ini") ||
           ends_with(root.filename().string(), "-texture-replacements");
}

void log_preload(const HdTexturePreloadResult &duck, int duck_rc, const HdTexturePreloadResult &hd, int hd_rc,
                 long long ms) {
    if (duck.total + hd.total <= 0 && duck_rc >= 0 && hd_rc >= 0) return;
    const char *suffix = duck_rc < 0 || hd_rc < 0 ? " (preload error)" : duck_rc == 1 && hd_rc == 1 ? " (complete)" : " (partial)";
    std::printf("psxzorvek: texture pack: preloaded %d/%d images (%.1f MiB) in %lld ms%s; %d over the %u MiB preload cap, "
                "%d failed (%d worker errors); the rest decode on demand\n",
                duck.loaded + hd.loaded, duck.total + hd.total, (double)(duck.bytes + hd.bytes) / 1048576.0, ms, suffix,
                duck.over_cap + hd.over_cap, (unsigned)(kPreloadCap >> 20), duck.failed + hd.failed,
                duck.worker_errors + hd.worker_errors);
    std::fflush(stdout);
}

// Builds the new session up to its preload; null with the reason in err.
std::unique_ptr<HdTextureSession> open_packs(const char *root, bool replacements, bool dumps, char *err, size_t err_size) {
    auto s = std::make_unique<HdTextureSession>();
    s->root = root;
    s->replacements = replacements;
    s->dumps = dumps;
    if (!psx_utf8_valid(s->root)) throw std::runtime_error("HD asset root is not valid UTF-8");
    const fs::path path(s->root);
    if (upload_hash_layout(path)) {
        if (!hd_texture_pack_create(root, &s->hd_pack, err, err_size)) return nullptr;
    } else {
        char ignored[256];
        // Without the layout markers a failure only means that this is not an upload-hash pack:
        // the message is dropped and hd_pack stays null, which selects the folder setup below. A
        // success still makes it an upload-hash session.
        hd_texture_pack_create(root, &s->hd_pack, ignored, sizeof ignored);
    }
    if (!s->hd_pack) {
        // The root may be the pack folder or its replacements subfolder: packs/a and
        // packs/a/replacements both give dir packs/a.
        const fs::path dir = path.filename() == "replacements" ? path.parent_path() : path;
        fs::create_directories(dir / "replacements");
        // Only a session that dumps needs the folder: one that cannot be made (a file of that
        // name) does not refuse a pack that only replaces.
        std::error_code ec;
        // create_directories also returns false when the folder already exists, so ec has to be
        // tested as well before this counts as a failure.
        if (!fs::create_directories(dir / "dumps", ec) && ec && dumps)
            throw std::runtime_error("cannot create texture dump directory " + (dir / "dumps").string() + ": " + ec.message());
    }
    // Made for both layouts, so each session returned from here has a duck_pack, and the rest of
    // the session code uses it without a null check.
    if (!duck_texture_pack_create(root, &s->duck_pack, err, err_size)) return nullptr;
    if (replacements) {
        const auto start = std::chrono::steady_clock::now();
        HdTexturePreloadResult duck{}, hd{};
        const int duck_rc = duck_texture_pack_preload(s->duck_pack, kPreloadCap, kPreloadWorkers, &duck);
        // Starts as complete so that a session without an upload-hash pack can still be logged as
        // complete.
        int hd_rc = 1;
        if (s->hd_pack)
            hd_rc = hd_texture_pack_preload(s->hd_pack, duck.bytes > kPreloadCap ? 0 : kPreloadCap - duck.bytes,
                                            kPreloadWorkers, &hd);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        log_preload(duck, duck_rc, hd, hd_rc, (long long)ms.count());
    }
    return s;
}

// The old session's part of opening a root: its dumps are flushed, and its tracking carried
// over when it was active on the same root. 0 with the reason in err. A failed flush refuses
// one reopening and clears the dump errors, so the next one goes through whatever the writer does.
int take_over(HdTextureSession *old, HdTextureSession *s, char *err, size_t err_size) {
    s_renderer->clear_hd_texture_cache();
    char flush[256] = "";
    if (duck_texture_pack_flush_dumps(old->duck_pack, flush, sizeof flush) < 0) {
        hd_session::note_dump_error(old, flush);
        duck_texture_pack_clear_dump_errors(old->duck_pack);
        if (!old->flush_refused) {
            old->flush_refused = true;
            put_error(err, err_size, flush);
            return 0;
        }
    }
    // Roots are compared as the strings given, so another spelling of the same folder starts with
    // empty tracking. An inactive session has nothing to carry, because its hooks were not fed.
    if (!(old->replacements || old->dumps) || old->root != s->root) return 1;
    if (!duck_texture_pack_copy_tracking(s->duck_pack, old->duck_pack)) {
        put_error(err, err_size, "Could not preserve texture-upload tracking during reload.");
        return 0;
    }
    // The layout can differ between two openings of one root if its files changed in between, so
    // the upload tracking moves only when both sessions have this kind of pack.
    if (old->hd_pack && s->hd_pack) {
        void *state = nullptr;
        size_t size = 0;
        if (!hd_texture_pack_tracking_state_save(old->hd_pack, &state, &size)) {
            put_error(err, err_size, "Could not save Beetle texture-upload tracking during reload.");
            return 0;
        }
        const int loaded = hd_texture_pack_tracking_state_load(s->hd_pack, state, size);
        std::free(state);
        if (!loaded) {
            put_error(err, err_size, "Could not restore Beetle texture-upload tracking during reload.");
            return 0;
        }
        s->restage_rects = old->restage_rects;
    }
    return 1;
}

void report(HdTextureSession *s) {
    DuckTexturePackInfo duck;
    duck_texture_pack_get_info(s->duck_pack, &duck);
    size_t replacements = duck.entries, ambiguous = duck.ambiguous;
    if (s->hd_pack) {
        HdTexturePackInfo hd;
        hd_texture_pack_get_info(s->hd_pack, &hd);
        replacements = hd.replacements;
        ambiguous = hd.ambiguous;
    }
    std::printf("psxzorvek: texture pack '%s': %zu replacements, %zu ambiguous, %zu ignored\n", s->root.c_str(), replacements,
                ambiguous, (size_t)duck.ignored);
    std::fflush(stdout);
    if (duck.text && duck.text[0]) std::fprintf(stderr, "psxzorvek: texture pack: %s\n", duck.text);
}

// An empty root with both switches off closes the session; with either switch on it is an error
// and the open session stays. Exceptions from building or taking over become an error text, so
// those do not cross the C interface.
int configure(const char *root, int replacements, int dumps, char *err, size_t err_size) {
    if (!root || !root[0]) {
        if (replacements || dumps) {
            put_error(err, err_size, "Select an external texture-pack directory.");
            return 0;
        }
        gpu_hd_textures_shutdown();
        return 1;
    }
    std::unique_ptr<HdTextureSession> s;
    try {
        s = open_packs(root, replacements != 0, dumps != 0, err, err_size);
        if (!s) return 0;
        if (s_session && !take_over(s_session.get(), s.get(), err, err_size)) return 0;
    } catch (const std::exception &e) {
        put_error(err, err_size, e.what());
        return 0;
    }
    // The last step that can refuse the opening is behind us, so the renderer is switched only
    // now. The mode is 1 when either switch is on, else 0.
    s_renderer->set_hd_texture_mode(s->replacements ? 1 : s->dumps);
    s_renderer->clear_hd_texture_cache();
    // The new session is installed before the old one is destroyed, so current() does not return a
    // session that is being torn down.
    std::unique_ptr<HdTextureSession> old = std::move(s_session);
    s_session = std::move(s);
    old.reset();
    s_generation++;
    report(s_session.get());
    return 1;
}

}  // namespace

// Also runs for a half-built session that open_packs gives up. hd_pack may be null here, which its
// destroy function accepts.
HdTextureSession::~HdTextureSession() {
    hd_texture_pack_destroy(hd_pack);
    duck_texture_pack_destroy(duck_pack);
}

namespace hd_session {

HdTextureSession *current(void) { return s_session.get(); }
const uint16_t *vram(void) { return s_native_vram; }
uint64_t generation(void) { return s_generation; }

int renderer_holds(uint64_t cache_key, uint32_t *width, uint32_t *height) {
    return s_renderer->hd_texture_cached(cache_key, s_generation, width, height);
}

void reset_tracking(HdTextureSession *s) {
    s_renderer->clear_hd_texture_cache();
    forget_compositions(s);
    s->copy_open = false;
    hd_texture_pack_reset_tracking(s->hd_pack);
    duck_texture_pack_reset_tracking(s->duck_pack);
}

void note_dump_error(HdTextureSession *s, const char *text) {
    if (s->error_text == text) return;
    s->error_text = text;
    std::fprintf(stderr, "psxzorvek: texture pack: %s\n", text);
}

// One failure stops dumping, which spares each later draw the same error. Suppression only skips
// the draw and leaves no mark, so dumping resumes as soon as it is lifted.
void dump_query(HdTextureSession *s, const HdTextureDrawQuery &query, int semi) {
    if (!s->dumps || s->dump_failed || s_dumps_suppressed) return;
    char buffer[256] = {};
    if (duck_texture_pack_dump_draw(s->duck_pack, &query, semi, buffer, sizeof buffer) < 0) {
        s->dump_failed = true;
        note_dump_error(s, buffer);
    }
}

}  // namespace hd_session

void gpu_hd_textures_set_renderer_services(const GpuHdRendererServices *services) {
    s_renderer = services ? services : &kNeutralRenderer;
}

extern "C" {

int gpu_hd_textures_configure(const char *root, int replacements, int dumps, char *err, size_t err_size) {
    if (err && err_size) err[0] = 0;
    return configure(root, replacements, dumps, err, err_size);
}

int gpu_hd_textures_reload(char *err, size_t err_size) {
    if (err && err_size) err[0] = 0;
    if (!s_session) {
        put_error(err, err_size, "No texture-pack session is active.");
        return 0;
    }
    // Copied because configure destroys the session that owns the string. Passing it on unchanged
    // also makes the root comparison in take_over succeed, so an active session keeps its
    // tracking.
    const std::string root = s_session->root;
    return gpu_hd_textures_configure(root.c_str(), s_session->replacements, s_session->dumps, err, err_size);
}

// Returns 1 also when there is no session or dumping is off. A failure stops further dumps, and
// its text stays for the diagnostics.
int gpu_hd_textures_flush_dumps(void) {
    HdTextureSession *s = s_session.get();
    if (!s || !s->dumps) return 1;
    s_renderer->render_thread_sync("hd_flush_dumps");
    char buffer[256] = "";
    if (duck_texture_pack_flush_dumps(s->duck_pack, buffer, sizeof buffer) >= 0) return 1;
    s->dump_failed = true;
    hd_session::note_dump_error(s, buffer);
    return 0;
}

void gpu_hd_textures_shutdown(void) {
    gpu_hd_textures_flush_dumps();   // a dump that cannot be written is told before the pack goes
    s_renderer->set_hd_texture_mode(0);
    s_renderer->clear_hd_texture_cache();
    std::unique_ptr<HdTextureSession> old = std::move(s_session);
    old.reset();
    s_generation++;
}

int gpu_hd_textures_active(void) { return s_session && (s_session->replacements || s_session->dumps) ? 1 : 0; }
int gpu_hd_textures_dump_enabled(void) { return s_session && s_session->dumps ? 1 : 0; }

void gpu_hd_textures_set_dump_enabled(int enabled) {
    HdTextureSession *s = s_session.get();
    // An unchanged switch does nothing, so asking for dumps again does not restart them after a
    // failure: that takes off and then on, or a new session.
    if (!s || s->dumps == (enabled != 0)) return;
    s_renderer->render_thread_sync("hd_set_dump");
    int mode;
    if (enabled) {
        if (!s->replacements) hd_session::reset_tracking(s);   // the hooks were not fed while inactive
        mode = 1;
    } else {
        // Off always succeeds: what cannot be written now is reported, and the errors are
        // cleared so that dumping can start again.
        char buffer[256] = "";
        if (duck_texture_pack_flush_dumps(s->duck_pack, buffer, sizeof buffer) < 0) hd_session::note_dump_error(s, buffer);
        duck_texture_pack_clear_dump_errors(s->duck_pack);
        // Replacing still needs the renderer's mode, so turning dumps off leaves it at 1 when
        // replacements are on and gives 0 otherwise.
        mode = s->replacements;
    }
    s_renderer->set_hd_texture_mode(mode);
    s->dumps = enabled != 0;
    s->dump_failed = false;
}

// Kept outside the session, so it survives a reconfiguration. Only dump_query reads it: dumps
// already queued can still be flushed.
void gpu_hd_textures_suppress_dumps(int flag) { s_dumps_suppressed = flag != 0; }

void gpu_hd_textures_get_diag(GpuHdTextureDiag *out) {
    if (!out) return;
    *out = GpuHdTextureDiag{};
    HdTextureSession *s = s_session.get();
    if (!s) {
        out->root = out->diagnostic = "";
        return;
    }
    s_renderer->render_thread_sync("hd_diag");
    *out = s->diag;
    // Points into the session, so it is valid only until that session is replaced or closed.
    out->root = s->root.c_str();
    out->active = s->replacements || s->dumps;
    out->replacements = s->replacements;
    out->dump = s->dumps && !s->dump_failed;
    out->format = s->hd_pack ? 1 : 2;
    DuckTexturePackInfo duck;
    duck_texture_pack_get_info(s->duck_pack, &duck);
    out->dumped_textures = duck.dumps_queued;
    out->pending_dump_sources = duck.pending_sources;
    out->decoded_images = duck.decoded;
    out->decode_evictions = duck.evicted;
    out->decoded_bytes = duck.decode_bytes;
    if (s->hd_pack) {
        HdTexturePackInfo hd;
        hd_texture_pack_get_info(s->hd_pack, &hd);
        out->replacement_count = hd.replacements;
    } else {
        out->replacement_count = duck.entries;
    }
    std::string text = duck.text ? duck.text : "";
    // The search avoids telling one failure twice. With pack text "a; b", an error "b" leaves it
    // alone, while an error "c" gives "a; b; c".
    if (!s->error_text.empty() && text.find(s->error_text) == std::string::npos)
        text += (text.empty() ? "" : "; ") + s->error_text;
    try {
        // An entry is added only when the text changed, so repeated polling does not grow the
        // deque. push_back on a deque leaves the existing elements in place, so earlier pointers
        // hold for the life of the session.
        if (s->diag_texts.empty() || s->diag_texts.back() != text) s->diag_texts.push_back(text);
        out->diagnostic = s->diag_texts.back().c_str();
    } catch (const std::exception &) {
        out->diagnostic = s->diag_texts.empty() ? "" : s->diag_texts.back().c_str();
    }
}

// The debug server's hd_uploads row.
int gpu_hd_textures_debug_uploads_at(int32_t x, int32_t y, char *out, size_t out_size) {
    if (out && out_size) out[0] = 0;
    // Negative positions are refused before the casts, which would turn -1 into 4294967295.
    if (!s_session || !s_session->hd_pack || x < 0 || y < 0) return 0;
    return hd_texture_pack_debug_uploads_at(s_session->hd_pack, (uint32_t)x, (uint32_t)y, out, out_size);
}

// Drops the tracking along with the switch, since it described the contents of the previous VRAM.
// gpu_hd_textures_bind_vram changes just the pointer and keeps the tracking.
void gpu_hd_textures_set_vram(const uint16_t *vram) {
    s_native_vram = vram;
    if (s_session) hd_session::reset_tracking(s_session.get());
}

void gpu_hd_textures_bind_vram(const uint16_t *vram) { s_native_vram = vram; }

}  // extern "C"
