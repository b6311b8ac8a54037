// Decoding a name-keyed pack's images: requests by entry id queue work for the pack's one
// worker thread (below-normal priority; texture dumps go first and are written to the end), decoded images are shared until their
// release, a byte budget with least-recently-used eviction bounds them, and a parallel preload
// pins what fits under a cap. The draw path never waits.
#include <algorithm>
#include <new>

#include "duckstation_texture_pack_internal.h"
#include "psx_thread_priority.h"

using namespace duck_pack;
using hd_pack::DecodedImage;

namespace {

constexpr size_t kMaxWaiting = 32;
constexpr size_t kMaxRecords = 512;

uint64_t bytes_of(const Decode &d) { return d.image ? d.image->rgba.size() : 0; }

// Lock held. The ready, unpinned record used longest ago, or end().
std::unordered_map<uint64_t, Decode>::iterator least_recent_ready(Worker &w) {
    auto victim = w.decodes.end();
    for (auto it = w.decodes.begin(); it != w.decodes.end(); ++it) {
        if (it->second.state != DECODE_READY || it->second.pinned) continue;
        if (victim == w.decodes.end() || it->second.last_use < victim->second.last_use) victim = it;
    }
    return victim;
}

// Lock held. Evicts until `need` more bytes fit or nothing ready is left.
void evict_for(Worker &w, uint64_t need) {
    while (w.budget < w.used + need) {
        const auto victim = least_recent_ready(w);
        if (victim == w.decodes.end()) return;
        w.used -= bytes_of(victim->second);
        w.evicted_count++;
        w.decodes.erase(victim);
    }
}

// Lock held. Room for one more record among 512 unpinned ones, dropping the least recently used
// finished one (ready or failed, so a failed entry is read again later); false when none may go.
bool make_room(Worker &w) {
    if (w.decodes.size() - w.pinned_count < kMaxRecords) return true;
    auto victim = w.decodes.end();
    for (auto it = w.decodes.begin(); it != w.decodes.end(); ++it) {
        const Decode &d = it->second;
        if (d.pinned || (d.state != DECODE_READY && d.state != DECODE_FAILED)) continue;
        if (victim == w.decodes.end() || d.last_use < victim->second.last_use) victim = it;
    }
    if (victim == w.decodes.end()) return false;
    w.used -= bytes_of(victim->second);
    w.decodes.erase(victim);
    return true;
}

void worker_main(Worker *w) {
    psx_thread_priority_below_normal();
    std::unique_lock<std::mutex> lock(w->mutex);
    for (;;) {
        w->cond.wait(lock, [w] { return w->stopping || !w->dump_queue.empty() || !w->decode_queue.empty(); });
        if (!w->dump_queue.empty()) {
            Dump dump = std::move(w->dump_queue.front());
            w->dump_queue.pop_front();
            w->dump_busy = true;
            lock.unlock();
            w->cond.notify_all();   // producers waiting for room
            std::string error;
            const bool written = write_dump(dump, &error);
            const uint64_t bytes = dump.image ? dump.image->rgba.size() : 0;
            dump = Dump{};
            lock.lock();
            if (!written) w->last_dump_error = error.empty() ? "texture dump allocation failed" : error;
            w->dump_busy = false;
            w->pending_dump_bytes -= std::min(bytes, w->pending_dump_bytes);
            lock.unlock();
            w->cond.notify_all();   // producers, and a flush waiting for an idle writer
            lock.lock();
            continue;
        }
        if (w->stopping) return;
        const uint64_t id = w->decode_queue.front();
        w->decode_queue.pop_front();
        auto it = w->decodes.find(id);
        if (it == w->decodes.end()) continue;
        it->second.state = DECODE_DECODING;
        const std::string path = it->second.path;
        const uint64_t limit = w->budget;
        lock.unlock();
        std::shared_ptr<const DecodedImage> image;
        try {
            std::string error;
            image = hd_pack::decode_file(path, limit, &error);
        } catch (...) {
            image = nullptr;
        }
        lock.lock();
        it = w->decodes.find(id);
        if (it == w->decodes.end()) continue;
        if (image) {
            const uint64_t need = image->rgba.size();
            evict_for(*w, need);
            it = w->decodes.find(id);   // eviction takes only ready records: this one is decoding
            if (w->used + need <= w->budget) {
                it->second.image = std::move(image);
                it->second.state = DECODE_READY;
                it->second.last_use = ++w->tick;
                w->used += need;
                w->decoded_count++;
                continue;
            }
        }
        it->second.state = DECODE_FAILED;
    }
}

}  // namespace

void duck_pack::start_worker(Worker &w) {
    if (!w.thread.joinable()) w.thread = std::thread(worker_main, &w);
}

DuckTexturePack::~DuckTexturePack() {
    {
        std::lock_guard<std::mutex> lock(worker.mutex);
        worker.stopping = true;
    }
    worker.cond.notify_all();
    if (worker.thread.joinable()) worker.thread.join();
}

int duck_texture_pack_request_decode(DuckTexturePack *pack, uint64_t entry_id) {
    if (!pack || entry_id == 0 || entry_id > pack->entries.size() || pack->entries[entry_id - 1].ambiguous) return -1;
    Worker &w = pack->worker;
    try {
        std::unique_lock<std::mutex> lock(w.mutex);
        const auto it = w.decodes.find(entry_id);
        if (it != w.decodes.end()) {
            it->second.last_use = ++w.tick;
            return it->second.state == DECODE_READY ? 1 : it->second.state == DECODE_FAILED ? -1 : 0;
        }
        if (w.budget == 0) return -1;
        if (w.decode_queue.size() >= kMaxWaiting || !make_room(w)) return 0;
        start_worker(w);
        w.decodes.emplace(entry_id, Decode{DECODE_QUEUED, pack->entries[entry_id - 1].path, nullptr, 0, false});
        try {
            w.decode_queue.push_back(entry_id);
        } catch (...) {
            w.decodes.erase(entry_id);
            throw;
        }
        lock.unlock();
        w.cond.notify_one();
        return 0;
    } catch (...) {
        return -1;
    }
}

int duck_texture_pack_acquire_decoded(DuckTexturePack *pack, uint64_t entry_id, HdTexturePixels *out) {
    if (!out) return -1;
    *out = HdTexturePixels{};
    if (!pack) return -1;
    Worker &w = pack->worker;
    try {
        std::lock_guard<std::mutex> lock(w.mutex);
        const auto it = w.decodes.find(entry_id);
        if (it == w.decodes.end()) return 0;
        if (it->second.state == DECODE_FAILED) return -1;
        if (it->second.state != DECODE_READY || !it->second.image) return 0;
        auto *holder = new std::shared_ptr<const DecodedImage>(it->second.image);
        it->second.last_use = ++w.tick;
        const DecodedImage &img = **holder;
        *out = HdTexturePixels{img.rgba.data(), img.width, img.height, img.width * 4, holder};
        return 1;
    } catch (...) {
        *out = HdTexturePixels{};
        return -1;
    }
}

// Both pack kinds share their images the same way.
void duck_texture_pixels_release(HdTexturePixels *pixels) { hd_texture_pixels_release(pixels); }

void duck_texture_pack_set_decode_budget(DuckTexturePack *pack, uint64_t bytes) {
    if (!pack) return;
    std::lock_guard<std::mutex> lock(pack->worker.mutex);
    pack->worker.budget = bytes;
    evict_for(pack->worker, 0);
}

int duck_texture_pack_preload(DuckTexturePack *pack, uint64_t cap, uint32_t workers, HdTexturePreloadResult *out) {
    HdTexturePreloadResult local{};
    HdTexturePreloadResult &r = out ? *out : local;
    r = HdTexturePreloadResult{};
    if (!pack) return -1;
    Worker &w = pack->worker;
    const auto finish = [&r] { hd_pack::finish_preload(&r); };
    try {
        std::vector<hd_pack::PreloadCandidate> candidates;
        uint64_t budget, pinned = 0;
        {
            std::lock_guard<std::mutex> lock(w.mutex);
            budget = w.budget;
            for (const auto &[id, d] : w.decodes)
                if (d.pinned) pinned += bytes_of(d);
            r.bytes = pinned;
            for (size_t i = 0; i < pack->entries.size(); i++) {
                if (pack->entries[i].ambiguous) continue;
                r.total++;
                const auto d = w.decodes.find(i + 1);
                if (d != w.decodes.end() && d->second.pinned) r.loaded++;
                else candidates.push_back(hd_pack::PreloadCandidate{i + 1, pack->entries[i].path, 0, nullptr});
            }
            if (pinned > cap) {
                finish();
                return -1;
            }
        }
        r.worker_errors = hd_pack::preload_candidates(candidates, budget, cap - pinned, workers);
        std::lock_guard<std::mutex> lock(w.mutex);
        for (hd_pack::PreloadCandidate &c : candidates) {
            if (c.status == hd_pack::CANDIDATE_OVER_CAP) r.over_cap++;
            if (c.status != hd_pack::CANDIDATE_LOADED) continue;
            const auto d = w.decodes.find(c.key);
            if (d != w.decodes.end()) {
                if (d->second.pinned || d->second.state == DECODE_QUEUED || d->second.state == DECODE_DECODING) continue;
                w.used -= bytes_of(d->second);
            }
            const uint64_t bytes = c.image->rgba.size();
            w.decodes[c.key] = Decode{DECODE_READY, c.path, std::move(c.image), ++w.tick, true};
            w.pinned_count++;
            w.decoded_count++;
            r.loaded++;
            r.bytes += bytes;
        }
        finish();
        return r.loaded == r.total ? 1 : 0;
    } catch (...) {
        finish();
        return -1;
    }
}
