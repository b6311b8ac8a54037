// HD movie frames: the folder, the matching of pictures to movie frames, the decode ring and its
// six workers. One mutex guards the ring, the decoded-byte budget and the stop flag; the movie
// table is written only while the feature starts, before any worker runs.
#include "gpu_fmv_hd.h"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <stb/stb_image.h>

#include "gpu_fmv_hd_internal.h"
#include "hd_texture_file.h"
#include "psx_env.h"

namespace {

constexpr int kMaxMovies = 16;
constexpr int kRingSlots = 32;
constexpr int kWorkers = 6;
constexpr int kPrefetch = 28;
constexpr uint64_t kMaxIndexBytes = 0x4000000;     // signatures and LBA tables of all movies
constexpr uint64_t kMaxDecodedBytes = 0x10000000;  // 256 MiB of decoded frames held or reserved
constexpr int kMaxFrameSide = 8192;
constexpr double kGuestHz = 33868800.0;
constexpr uint32_t kNoDistance = 0xFFFFFFFFu;

enum SlotState { SLOT_EMPTY = 0, SLOT_QUEUED = 1, SLOT_READY = 2, SLOT_FAILED = 3, SLOT_DECODING = 4 };

struct Movie {
    char path[1024];
    FmvHdIndex index;
    int dy = 0;
};

struct Slot {
    int movie = -1;
    int frame = 0;
    int state = SLOT_EMPTY;
    uint8_t *pixels = nullptr;   // RGBA8 from the decoder
    int width = 0, height = 0;
    uint64_t stamp = 0;
    uint64_t bytes = 0;
};

Movie s_movies[kMaxMovies];
int s_nmovies;
uint64_t s_index_bytes;

Slot s_ring[kRingSlots];
uint64_t s_clock;
uint64_t s_decoded_bytes;
pthread_mutex_t s_mutex;
pthread_cond_t s_cond;
bool s_have_mutex, s_have_cond, s_stop;
pthread_t s_threads[kWorkers];
int s_nthreads;

int s_cur_movie = -1, s_cur_src = -1;
uint64_t s_cur_since;
int s_shown_movie = -1, s_shown_frame = -1;
uint32_t *s_shown;
size_t s_shown_cap;   // bytes
int s_shown_w, s_shown_h;
uint64_t s_shown_serial;
FmvHdQuery s_last_timeline;
bool s_have_timeline;

uint64_t s_queries, s_hd_frames, s_misses;
int s_dbg_src_w, s_dbg_src_h;
uint32_t s_dbg_best = kNoDistance;
int s_dbg_frame = -1;
bool s_init, s_enabled;

std::vector<uint8_t> s_luma;   // the picture's luma, one byte a pixel

// The executable's folder with a trailing "/", empty when it cannot be told.
std::string base_directory() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    std::string exe(buf, (size_t)n);
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? "" : exe.substr(0, slash + 1);
}

bool listed_name_usable(const std::string &name) {
    return !name.empty() && name[0] != '#' && name.find_first_of("/\\:") == std::string::npos && name != "." && name != "..";
}

void load_movie(const std::string &root, const std::string &name, bool legacy) {
    const std::string path = root + "/" + name;
    if (path.size() > 1023) return;
    std::vector<uint8_t> bytes;
    if (!hd_texture_read_file(path + "/index.bin", kFmvHdMaxFile, &bytes, nullptr)) return;
    Movie &m = s_movies[s_nmovies];
    if (!fmv_hd_parse_index(bytes.data(), bytes.size(), legacy, kMaxIndexBytes - s_index_bytes, &m.index)) return;
    std::snprintf(m.path, sizeof m.path, "%s", path.c_str());
    m.dy = 0;
    s_index_bytes += m.index.signatures.size() + m.index.lbas.size() * 4;
    s_nmovies++;
}

void load_movies() {
    const std::string env = psx_env_text("PSX_FMV_HD_DIR", "");
    if (env == "0") return;
    const std::string root = env.empty() ? base_directory() + "fmv_hd" : env;
    if (root.size() >= 1024) return;
    std::vector<uint8_t> list;
    if (!hd_texture_read_file(root + "/liste.txt", kFmvHdMaxFile, &list, nullptr)) return;
    const bool legacy = psx_env_text("PSX_FMV_HD_LEGACY", "") == "1";
    std::string name;
    for (size_t i = 0; i <= list.size() && s_nmovies < kMaxMovies; i++) {
        const char c = i < list.size() ? (char)list[i] : '\n';
        if (c != '\r' && c != '\n') {
            name += c;
            continue;
        }
        if (listed_name_usable(name)) load_movie(root, name, legacy);
        name.clear();
    }
}

void *worker_main(void *);

void start() {
    s_init = true;
    try {
        load_movies();
    } catch (...) {
        gpu_fmv_hd_shutdown();
        s_init = true;
        return;
    }
    if (!s_nmovies) return;
    s_have_mutex = pthread_mutex_init(&s_mutex, nullptr) == 0;
    s_have_cond = s_have_mutex && pthread_cond_init(&s_cond, nullptr) == 0;
    for (Slot &slot : s_ring) slot = Slot{};
    bool ok = s_have_cond;
    for (int i = 0; ok && i < kWorkers; i++) {
        ok = pthread_create(&s_threads[i], nullptr, worker_main, nullptr) == 0;
        if (ok) s_nthreads++;
    }
    if (!ok) {
        // Off until the next shutdown: the folder is not read again before then.
        gpu_fmv_hd_shutdown();
        s_init = true;
        return;
    }
    s_enabled = true;
}

// The lowest-numbered queued slot, marked decoding; -1 on shutdown. Called under the mutex.
int take_queued() {
    for (;;) {
        if (s_stop) return -1;
        for (int i = 0; i < kRingSlots; i++)
            if (s_ring[i].state == SLOT_QUEUED) {
                s_ring[i].state = SLOT_DECODING;
                return i;
            }
        pthread_cond_wait(&s_cond, &s_mutex);
    }
}

bool read_frame(const Movie &m, int number, std::vector<uint8_t> *bytes) {
    char path[1100];
    std::snprintf(path, sizeof path, "%s/frames/%06d.jpg", m.path, number);
    if (hd_texture_read_file(path, kFmvHdMaxFile, bytes, nullptr)) return true;
    std::snprintf(path, sizeof path, "%s/frames/%06d.png", m.path, number);
    return hd_texture_read_file(path, kFmvHdMaxFile, bytes, nullptr);
}

void finish_slot(int i, int movie, int number, uint8_t *pixels, int w, int h, uint64_t reserved) {
    Slot &slot = s_ring[i];
    if (s_stop || slot.movie != movie || slot.frame != number || slot.state != SLOT_DECODING) {
        stbi_image_free(pixels);
        s_decoded_bytes -= reserved;
        return;
    }
    if (pixels) {
        slot.pixels = pixels, slot.width = w, slot.height = h, slot.bytes = reserved;
        slot.state = SLOT_READY;
    } else {
        slot.pixels = nullptr, slot.bytes = 0;
        slot.state = SLOT_FAILED;
        s_decoded_bytes -= reserved;
    }
}

void *worker_main(void *) {
    pthread_setname_np(pthread_self(), "psx-fmv-hd");
    std::vector<uint8_t> bytes;
    for (;;) {
        pthread_mutex_lock(&s_mutex);
        const int i = take_queued();
        if (i < 0) {
            pthread_mutex_unlock(&s_mutex);
            return nullptr;
        }
        const int movie = s_ring[i].movie, number = s_ring[i].frame;
        pthread_mutex_unlock(&s_mutex);

        int w = 0, h = 0, n = 0;
        bool ok = false;
        try {
            ok = read_frame(s_movies[movie], number, &bytes) && bytes.size() <= 0x7FFFFFFF &&
                 stbi_info_from_memory(bytes.data(), (int)bytes.size(), &w, &h, &n) && w >= 1 && w <= kMaxFrameSide &&
                 h >= 1 && h <= kMaxFrameSide;
        } catch (...) {
            ok = false;
        }
        // Only bytes the budget took are given back: a refused frame reserves nothing.
        uint64_t need = ok ? (uint64_t)w * h * 4 : 0;
        pthread_mutex_lock(&s_mutex);
        if (ok && (s_stop || s_decoded_bytes + need > kMaxDecodedBytes)) ok = false, need = 0;
        s_decoded_bytes += need;
        pthread_mutex_unlock(&s_mutex);

        uint8_t *pixels = nullptr;
        if (ok) {
            int dw = 0, dh = 0, dn = 0;
            pixels = stbi_load_from_memory(bytes.data(), (int)bytes.size(), &dw, &dh, &dn, 4);
            if (pixels && (dw != w || dh != h)) {
                stbi_image_free(pixels);
                pixels = nullptr;
            }
        }
        pthread_mutex_lock(&s_mutex);
        finish_slot(i, movie, number, pixels, w, h, need);
        pthread_mutex_unlock(&s_mutex);
    }
}

// The best frame of one movie at its offsets: distance, frame and offset.
struct Best {
    uint32_t dist = kNoDistance;
    int frame = -1;
    int dy = 0;
};

Best search_movie(const Movie &m, int width, int active, int height, const FmvHdQuery &q, bool tracking, int tracked) {
    Best best;
    const FmvHdIndex &ix = m.index;
    if (ix.v3 && (q.stream_start_lba < ix.first_lba || q.stream_start_lba > ix.last_lba)) return best;
    const size_t cells = (size_t)ix.grid_w * ix.grid_h;
    if (cells > 4096) return best;
    int lo = 0, hi = (int)ix.frames - 1;
    if (tracking) lo = tracked - 3 < 0 ? 0 : tracked - 3, hi = tracked + 16 < hi ? tracked + 16 : hi;
    static const int kOffsets[] = {0, -8, 8, -16, 16, -4, 4};
    const int trials = tracking ? 1 : 7;
    uint8_t sig[4096];
    for (int t = 0; t < trials; t++) {
        const int dy = m.dy + kOffsets[t];
        if (fmv_hd_signature(ix, s_luma.data(), width, active, height, dy, sig)) {
            uint32_t d = kNoDistance;
            const int j = fmv_hd_closest(ix, sig, lo, hi, q.delivered_lba, &d);
            if (j >= 0 && d < best.dist) best.dist = d, best.frame = j, best.dy = dy;
        }
        if (t == 0 && best.dist > 27) break;
        if (best.dist <= 4) break;
    }
    return best;
}

// Phase 1 (tracking) or 2 (search): the accepted movie, or -1; its frame in *frame.
int match(int width, int active, int height, const FmvHdQuery &q, bool tracking, int *frame) {
    const uint32_t threshold = tracking ? 14 : 9;
    int accepted = -1;
    uint32_t accepted_dist = kNoDistance;
    for (int mi = 0; mi < s_nmovies; mi++) {
        if (tracking && mi != s_cur_movie) continue;
        const Best b = search_movie(s_movies[mi], width, active, height, q, tracking, s_cur_src);
        if (b.frame < 0) continue;
        if (s_dbg_best == kNoDistance || b.dist < s_dbg_best) s_dbg_best = b.dist, s_dbg_frame = b.frame;
        if (b.dist <= threshold && b.dist < accepted_dist) {
            accepted = mi, accepted_dist = b.dist, *frame = b.frame;
            s_movies[mi].dy = b.dy;
        }
    }
    return accepted;
}

// The slot holding (movie, number), -1 when none. Under the mutex.
int find_slot(int movie, int number) {
    for (int i = 0; i < kRingSlots; i++)
        if (s_ring[i].movie == movie && s_ring[i].frame == number) return i;
    return -1;
}

void prefetch(int movie, int64_t h, int64_t end) {
    for (int64_t n = h; n < end; n++) {
        const int found = find_slot(movie, (int)n);
        if (found >= 0) {
            s_ring[found].stamp = ++s_clock;
            continue;
        }
        int victim = -1;
        for (int i = 0; i < kRingSlots; i++) {
            const int st = s_ring[i].state;
            if (st == SLOT_QUEUED || st == SLOT_DECODING) continue;
            if (victim < 0 || s_ring[i].stamp < s_ring[victim].stamp) victim = i;
        }
        if (victim < 0) continue;
        Slot &slot = s_ring[victim];
        stbi_image_free(slot.pixels);
        s_decoded_bytes -= slot.bytes;
        slot = Slot{};
        slot.movie = movie, slot.frame = (int)n, slot.state = SLOT_QUEUED, slot.stamp = ++s_clock;
        pthread_cond_signal(&s_cond);
    }
}

// The ready slot of h, else of the nearest earlier HD frame down to h - 2G; -1 when none.
int pick_ready(int movie, int64_t h, int64_t g) {
    const int64_t floor = h - 2 * g < 0 ? 0 : h - 2 * g;
    for (int64_t n = h; n >= floor; n--) {
        const int i = find_slot(movie, (int)n);
        if (i < 0) continue;
        s_ring[i].stamp = ++s_clock;
        if (s_ring[i].state == SLOT_READY) return i;
    }
    return -1;
}

// The picked slot as the caller's ARGB copy. Under the mutex.
bool copy_out(int i, FmvHdFrame *out) {
    const Slot &slot = s_ring[i];
    if (slot.movie != s_shown_movie || slot.frame != s_shown_frame || !s_shown) {
        const size_t need = (size_t)slot.width * slot.height * 4;
        if (s_shown_cap < need) {
            uint32_t *grown = (uint32_t *)std::realloc(s_shown, need);
            if (!grown) return false;
            s_shown = grown, s_shown_cap = need;
        }
        const uint8_t *p = slot.pixels;
        for (size_t k = 0, n = (size_t)slot.width * slot.height; k < n; k++, p += 4)
            s_shown[k] = (uint32_t)p[3] << 24 | (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
        s_shown_movie = slot.movie, s_shown_frame = slot.frame;
        s_shown_w = slot.width, s_shown_h = slot.height;
        s_shown_serial++;
    }
    out->pixels = s_shown, out->width = s_shown_w, out->height = s_shown_h, out->serial = s_shown_serial;
    return true;
}

void compute_luma(const uint32_t *pixels, int width, int active, int height) {
    s_luma.resize((size_t)width * height);
    for (int y = 0; y < height; y++) {
        const uint32_t *row = pixels + (size_t)y * width;
        uint8_t *out = s_luma.data() + (size_t)y * width;
        for (int x = 0; x < active; x++) {
            const uint32_t c = row[x];
            out[x] = (uint8_t)((77 * (c >> 16 & 255) + 150 * (c >> 8 & 255) + 29 * (c & 255)) >> 8);
        }
    }
}

}  // namespace

void gpu_fmv_hd_reset_tracking(void) {
    s_cur_movie = s_cur_src = -1;
    s_cur_since = 0;
    s_shown_movie = s_shown_frame = -1;
}

int gpu_fmv_hd_lookup(const uint32_t *pixels, int width, int height, int active_width, const FmvHdQuery *query,
                      FmvHdFrame *out) {
    if (!s_init) start();
    if (!s_enabled || !pixels || !out || !query || width < 1 || width > 16384 || height < 1 || height > 16384) return 0;
    const FmvHdQuery q = *query;
    const int active = active_width < 1 || active_width >= width ? width : active_width;
    if (s_have_timeline && (q.epoch != s_last_timeline.epoch || q.stream_generation != s_last_timeline.stream_generation ||
                            q.guest_cycle < s_last_timeline.guest_cycle || q.frame_count < s_last_timeline.frame_count))
        gpu_fmv_hd_reset_tracking();
    const bool new_source = !s_have_timeline || q.decode_count != s_last_timeline.decode_count;
    s_last_timeline = q;
    s_have_timeline = true;
    s_queries++;
    s_dbg_src_w = width, s_dbg_src_h = height;
    s_dbg_best = kNoDistance, s_dbg_frame = -1;
    try {
        compute_luma(pixels, width, active, height);
    } catch (...) {
        return 0;
    }

    int frame = -1, movie = -1;
    if (s_cur_movie >= 0 && s_cur_src >= 0) movie = match(width, active, height, q, true, &frame);
    if (movie < 0) movie = match(width, active, height, q, false, &frame);
    if (movie < 0) {
        s_misses++;
        gpu_fmv_hd_reset_tracking();
        return 0;
    }
    if (movie != s_cur_movie || frame != s_cur_src || new_source) {
        s_cur_movie = movie, s_cur_src = frame, s_cur_since = q.guest_cycle;
        s_shown_movie = s_shown_frame = -1;
    }
    const FmvHdIndex &ix = s_movies[movie].index;
    const int64_t g = ix.hd_per_src;
    int64_t sub = 0;
    if (g > 1 && ix.rate_num != 0) {
        const double t = (double)(uint64_t)(q.guest_cycle - s_cur_since) / kGuestHz;
        double v = t * ix.rate_num;
        if (ix.rate_den) v /= ix.rate_den;
        v *= (double)g;
        sub = v >= (double)g ? g - 1 : v > 0 ? (int64_t)v : 0;
    }
    const int64_t h = g * frame + sub;
    const int64_t total = g * ix.frames;

    pthread_mutex_lock(&s_mutex);
    prefetch(movie, h, h + kPrefetch < total ? h + kPrefetch : total);
    const int picked = pick_ready(movie, h, g);
    const bool shown = picked >= 0 && copy_out(picked, out);
    pthread_mutex_unlock(&s_mutex);
    if (!shown) return 0;
    s_hd_frames++;
    return 1;
}

void gpu_fmv_hd_shutdown(void) {
    s_enabled = false;
    if (s_have_mutex) {
        pthread_mutex_lock(&s_mutex);
        s_stop = true;
        if (s_have_cond) pthread_cond_broadcast(&s_cond);
        pthread_mutex_unlock(&s_mutex);
    }
    for (int i = 0; i < s_nthreads; i++) pthread_join(s_threads[i], nullptr);
    s_nthreads = 0;
    for (Slot &slot : s_ring) {
        stbi_image_free(slot.pixels);
        slot = Slot{};
    }
    for (Movie &m : s_movies) m = Movie{};
    if (s_have_cond) pthread_cond_destroy(&s_cond);
    if (s_have_mutex) pthread_mutex_destroy(&s_mutex);
    s_have_cond = s_have_mutex = false;
    std::free(s_shown);
    s_shown = nullptr;
    s_index_bytes = s_decoded_bytes = s_shown_cap = 0;
    s_stop = s_init = false;
    s_nmovies = 0;
    s_shown_w = s_shown_h = 0;
    s_clock = s_shown_serial = s_cur_since = 0;
    s_have_timeline = false;
    s_last_timeline = FmvHdQuery{};
    s_cur_movie = s_cur_src = s_shown_movie = s_shown_frame = -1;
    s_luma.clear();
    s_luma.shrink_to_fit();
}

int gpu_fmv_hd_wait_decodes(int timeout_ms) {
    if (!s_enabled) return 1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        bool busy = false;
        pthread_mutex_lock(&s_mutex);
        for (const Slot &slot : s_ring) busy = busy || slot.state == SLOT_QUEUED || slot.state == SLOT_DECODING;
        pthread_mutex_unlock(&s_mutex);
        if (!busy) return 1;
        if (std::chrono::steady_clock::now() >= until) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void gpu_fmv_hd_stats(uint64_t *hd_frames, uint64_t *queries, uint64_t *misses) {
    if (hd_frames) *hd_frames = s_hd_frames;
    if (queries) *queries = s_queries;
    if (misses) *misses = s_misses;
}

int gpu_fmv_hd_debug_json(char *buffer, size_t size) {
    const int dy = s_cur_movie >= 0 ? s_movies[s_cur_movie].dy : 0;
    const FmvHdQuery &q = s_last_timeline;
    return std::snprintf(buffer, size,
                         "\"init\":%d,\"enabled\":%d,\"movies\":%d,\"queries\":%llu,\"hd_frames\":%llu,\"misses\":%llu,"
                         "\"last_src\":[%d,%d],\"last_best_dist\":%u,\"last_best_frame\":%d,\"cur_src\":%d,\"dy\":%d,"
                         "\"guest_cycle\":%llu,\"epoch\":%llu,\"stream_generation\":%llu,\"stream_lba\":%d,"
                         "\"delivered_lba\":%d,\"decode_serial\":%u",
                         s_init ? 1 : 0, s_enabled ? 1 : 0, s_nmovies, (unsigned long long)s_queries,
                         (unsigned long long)s_hd_frames, (unsigned long long)s_misses, s_dbg_src_w, s_dbg_src_h, s_dbg_best,
                         s_dbg_frame, s_cur_src, dy, (unsigned long long)q.guest_cycle, (unsigned long long)q.epoch,
                         (unsigned long long)q.stream_generation, q.stream_start_lba, q.delivered_lba, q.decode_count);
}
