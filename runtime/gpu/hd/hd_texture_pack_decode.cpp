// The upload-hash pack's decode cache: a worker thread at below-normal priority reads and
// decodes the images the draw path asks for, into a cache with a byte budget and
// least-recently-used eviction. The draw path never waits: it asks, and takes what is ready.
#include <cstdio>
#include <new>
#include <system_error>

#include "hd_texture_file.h"
#include "hd_texture_pack_internal.h"
#include "psx_thread_priority.h"
#include "texture_image_decode.h"

using namespace hd_pack;

// Reads and decodes one image file, header first: a file that declares more than the budget
// (or 64 MiB) fails before any pixel memory is taken.
std::shared_ptr<const DecodedImage> hd_pack::decode_file(const std::string &path, uint64_t budget, std::string *error) {
    std::vector<uint8_t> bytes;
    // Two separate limits apply: kMaxImageFile bounds the file on disk, budget bounds the decoded
    // pixels.
    if (!hd_texture_read_file(path, kMaxImageFile, &bytes, error)) return nullptr;
    DecodedTextureImage img;
    if (!texture_image_decode(bytes.data(), bytes.size(), budget, &img, error)) return nullptr;
    auto out = std::make_shared<DecodedImage>();
    out->rgba = std::move(img.rgba);
    out->width = img.width;
    out->height = img.height;
    return out;
}

namespace {

// Lock held. Drops the least recently used ready, unpinned images until `needed` more bytes fit.
void evict_decode_cache(DecodeCache *c, uint64_t needed) {
    // Only ready, unpinned images count in used. With budget 100, used 90 and needed 30, images go
    // until used is 70 or less. It may stop early when nothing can be dropped, so callers that
    // need the room must test again.
    while (c->budget < c->used + needed) {
        auto victim = c->items.end();
        for (auto it = c->items.begin(); it != c->items.end(); ++it) {
            if (it->second.state != ITEM_READY || it->second.pinned) continue;
            if (victim == c->items.end() || it->second.last_use < victim->second.last_use) victim = it;
        }
        if (victim == c->items.end()) return;
        c->used -= victim->second.bytes;
        c->items.erase(victim);
    }
}

// The single worker takes keys in request order and holds the lock except while reading and
// decoding, so the draw path is not held up by file work.
void decode_worker(DecodeCache *c) {
    psx_thread_priority_below_normal();
    std::unique_lock<std::mutex> lock(c->mutex);
    for (;;) {
        c->cond.wait(lock, [c] { return c->stopping || !c->queue.empty(); });
        // Tested before the queue, so shutdown drops the requests still waiting.
        if (c->stopping) return;
        const uint64_t key = c->queue.front();
        c->queue.pop_front();
        auto it = c->items.find(key);
        if (it == c->items.end()) continue;
        it->second.state = ITEM_DECODING;
        // Path and budget are copied because the item and the cache may be touched by other
        // threads once the lock is gone.
        const std::string path = it->second.path;
        const uint64_t budget = c->budget;
        lock.unlock();
        std::shared_ptr<const DecodedImage> image;
        std::string error;
        try {
            image = decode_file(path, budget, &error);
        } catch (const std::exception &e) {
            image = nullptr;
            error = e.what();
        }
        lock.lock();
        // Looked up afresh: inserts made while the lock was free may have rehashed the map and
        // invalidated the iterator.
        it = c->items.find(key);
        if (it == c->items.end()) continue;
        if (image) {
            const uint64_t bytes = (uint64_t)image->width * image->height * 4;
            // Checked against the present budget, which may have been lowered during the decode. A
            // 1024 by 512 image takes 2097152 bytes. Testing first also avoids emptying the cache
            // for an image that could never fit.
            if (bytes <= c->budget) {
                evict_decode_cache(c, bytes);
                it = c->items.find(key);   // eviction takes only ready items: ours is decoding
                if (c->used + bytes <= c->budget) {
                    it->second.image = std::move(image);
                    it->second.bytes = bytes;
                    it->second.last_use = ++c->tick;
                    it->second.state = ITEM_READY;
                    c->used += bytes;
                    continue;
                }
                error = "no room in the decode cache";
            } else {
                error = "texture image exceeds decoded RGBA budget (maximum 64 MiB)";
            }
        }
        // A failure sticks: later requests for this key get -1 and do not queue it again, so a bad
        // file is not read on every draw.
        it->second.state = ITEM_FAILED;
        it->second.error = error;
        it->second.image = nullptr;
    }
}

const EntryRecord *usable_entry(const HdTexturePack *pack, uint64_t key) {
    auto e = pack->entries.find(key);
    return e == pack->entries.end() || e->second.ambiguous ? nullptr : &e->second;
}

}  // namespace

HdTexturePack::~HdTexturePack() {
    {
        // The flag is set under the mutex so that the worker cannot test it, miss the change and
        // then sleep through the notify.
        std::lock_guard<std::mutex> lock(decode_cache.mutex);
        decode_cache.stopping = true;
    }
    decode_cache.cond.notify_all();
    // The worker uses decode_cache through a pointer, so it must end before the members are
    // destroyed. A decode in progress is waited for. No thread exists if nothing was ever
    // requested.
    if (decode_cache.worker.joinable()) decode_cache.worker.join();
}

void hd_texture_pack_destroy(HdTexturePack *pack) { delete pack; }

// Returns 1 when the image is ready, 0 when it may come later and -1 when asking again is
// pointless in the present state.
int hd_texture_pack_request_decode(HdTexturePack *pack, uint32_t hash, uint32_t palette) {
    if (!pack) return -1;
    const uint64_t key = key_of(hash, palette);
    const EntryRecord *entry = usable_entry(pack, key);
    if (!entry) return -1;
    DecodeCache &c = pack->decode_cache;
    std::lock_guard<std::mutex> lock(c.mutex);
    auto it = c.items.find(key);
    if (it != c.items.end()) {
        if (it->second.state == ITEM_READY) {
            // Asking counts as use, which keeps an image that is still being drawn away from
            // eviction.
            it->second.last_use = ++c.tick;
            return 1;
        }
        return it->second.state == ITEM_FAILED ? -1 : 0;
    }
    if (c.budget == 0) return -1;
    // A full queue leaves no item behind, so a later draw can make the same request anew.
    if (c.queue.size() >= kMaxQueued) return 0;
    try {
        c.items.emplace(key, DecodeItem{ITEM_QUEUED, entry->path, nullptr, 0, 0, false, {}});
        c.queue.push_back(key);
        // The thread starts with the first request that is queued.
        if (!c.started) {
            c.worker = std::thread(decode_worker, &c);
            c.started = true;
        }
    } catch (const std::exception &) {
        // No memory or no thread: forget the request; a later draw asks again.
        c.items.erase(key);
        // The exception may have come before the key was queued, so the last key is removed only
        // if it is this one.
        if (!c.queue.empty() && c.queue.back() == key) c.queue.pop_back();
        return 0;
    }
    c.cond.notify_one();
    return 0;
}

// Never queues anything: an image nobody requested gives 0, the same as one still decoding.
int hd_texture_pack_acquire_decoded(HdTexturePack *pack, uint32_t hash, uint32_t palette, HdTexturePixels *out) {
    if (!out) return -1;
    *out = HdTexturePixels{};
    if (!pack) return -1;
    DecodeCache &c = pack->decode_cache;
    std::lock_guard<std::mutex> lock(c.mutex);
    auto it = c.items.find(key_of(hash, palette));
    if (it == c.items.end()) return 0;
    if (it->second.state == ITEM_FAILED) return -1;
    if (it->second.state != ITEM_READY || !it->second.image) return 0;
    // The heap-held shared_ptr is the caller's share of the image. The pixels stay valid after
    // eviction, until hd_texture_pixels_release deletes it.
    auto *holder = new (std::nothrow) std::shared_ptr<const DecodedImage>(it->second.image);
    if (!holder) return -1;
    it->second.last_use = ++c.tick;
    const DecodedImage &img = **holder;
    *out = HdTexturePixels{img.rgba.data(), img.width, img.height, img.width * 4, holder};
    return 1;
}

void hd_texture_pixels_release(HdTexturePixels *pixels) {
    if (!pixels) return;
    // Deleting null does nothing, and the struct is cleared afterwards, so releasing the same
    // struct twice has no further effect.
    delete static_cast<std::shared_ptr<const DecodedImage> *>(pixels->holder);
    *pixels = HdTexturePixels{};
}

void hd_texture_pack_set_decode_budget(HdTexturePack *pack, uint64_t bytes) {
    if (!pack) return;
    std::lock_guard<std::mutex> lock(pack->decode_cache.mutex);
    pack->decode_cache.budget = bytes;
    // Lowering the budget takes effect at once, and 0 drops every ready image that is not pinned.
    evict_decode_cache(&pack->decode_cache, 0);
}

// Returns 1 only for a failed item, with the reason cut to fit the buffer.
int hd_texture_pack_decode_failure(HdTexturePack *pack, uint32_t hash, uint32_t palette, char *err, size_t err_size) {
    if (err && err_size) err[0] = 0;
    if (!pack) return 0;
    std::lock_guard<std::mutex> lock(pack->decode_cache.mutex);
    auto it = pack->decode_cache.items.find(key_of(hash, palette));
    if (it == pack->decode_cache.items.end() || it->second.state != ITEM_FAILED) return 0;
    if (err && err_size) std::snprintf(err, err_size, "%s", it->second.error.c_str());
    return 1;
}
