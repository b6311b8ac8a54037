// Preloading an upload-hash pack while its session opens: every entry decoded ahead of time on
// a temporary pool, pinned in the decode cache up to a byte cap (reserved before decoding, so
// the cap holds with any number of threads). Pinned images stay outside the budget.
#include <atomic>

#include "hd_texture_file.h"
#include "hd_texture_pack_internal.h"
#include "hd_texture_preload.h"
#include "texture_image_decode.h"

using namespace hd_pack;

namespace {

uint8_t preload_image(const std::string &path, uint64_t budget, uint64_t room, std::atomic<uint64_t> &reserved,
                      std::shared_ptr<const DecodedImage> *image) {
    std::vector<uint8_t> bytes;
    if (!hd_texture_read_file(path, kMaxImageFile, &bytes, nullptr)) return CANDIDATE_FAILED;
    TextureImageProbe probe;
    // Reads the dimensions without decoding, so the bytes can be reserved before the pixel memory
    // is taken.
    if (!texture_image_probe(bytes.data(), bytes.size(), budget, &probe, nullptr)) return CANDIDATE_FAILED;
    const uint64_t need = (uint64_t)probe.width * probe.height * 4;
    uint64_t seen = reserved.load();
    do {
        // The first test keeps the unsigned subtraction from wrapping. With room 100 and need 30,
        // a total of 70 already reserved still fits and 71 does not.
        if (room < need || room - need < seen) return CANDIDATE_OVER_CAP;
    } while (!reserved.compare_exchange_weak(seen, seen + need));
    DecodedTextureImage img;
    // The reservation was sized from the probe, so an image that decodes to another size is
    // refused and its bytes are handed back.
    if (!texture_image_decode(bytes.data(), bytes.size(), budget, &img, nullptr) || img.width != probe.width ||
        img.height != probe.height) {
        reserved.fetch_sub(need);
        return CANDIDATE_FAILED;
    }
    auto out = std::make_shared<DecodedImage>();
    out->rgba = std::move(img.rgba);
    out->width = img.width;
    out->height = img.height;
    *image = std::move(out);
    return CANDIDATE_LOADED;
}

}  // namespace

int hd_pack::preload_candidates(std::vector<PreloadCandidate> &candidates, uint64_t budget, uint64_t room, uint32_t workers) {
    std::atomic<uint64_t> reserved{0};
    // Each task writes only to its own candidate, so reserved is the one value they share here. A
    // task that throws leaves status 0, which ends up counted as failed.
    return psx_texpreload::run(candidates.size(), workers, [&](size_t i) {
        PreloadCandidate &c = candidates[i];
        c.status = preload_image(c.path, budget, room, reserved, &c.image);
    });
}

// Works in three steps: choose candidates under the lock, decode them without it, then store them
// under the lock again. Returns 1 when every usable entry is pinned, 0 when some are not and -1 on
// an error or a cap already exceeded.
int hd_texture_pack_preload(HdTexturePack *pack, uint64_t cap, uint32_t workers, HdTexturePreloadResult *out) {
    HdTexturePreloadResult local{};
    HdTexturePreloadResult &r = out ? *out : local;
    r = HdTexturePreloadResult{};
    if (!pack) return -1;
    DecodeCache &c = pack->decode_cache;
    try {
        std::vector<PreloadCandidate> candidates;
        uint64_t budget, pinned = 0;
        {
            std::lock_guard<std::mutex> lock(c.mutex);
            budget = c.budget;
            for (const auto &it : c.items)
                if (it.second.pinned) pinned += it.second.bytes;
            r.bytes = pinned;
            for (const auto &e : pack->entries) {
                if (e.second.ambiguous) continue;
                r.total++;
                auto item = c.items.find(e.first);
                if (item != c.items.end() && item->second.pinned) r.loaded++;
            }
            // Without this exit, cap - pinned below would wrap to a huge room.
            if (pinned > cap) {
                finish_preload(&r);
                return -1;
            }
            // The map's order is unspecified, so which images get in under a tight cap is not
            // fixed.
            for (const auto &e : pack->entries) {
                if (e.second.ambiguous) continue;
                auto item = c.items.find(e.first);
                if (item != c.items.end() && item->second.pinned) continue;
                candidates.push_back(PreloadCandidate{e.first, e.second.path, 0, nullptr});
            }
        }
        r.worker_errors = preload_candidates(candidates, budget, cap - pinned, workers);
        std::lock_guard<std::mutex> lock(c.mutex);
        for (PreloadCandidate &cand : candidates) {
            if (cand.status == CANDIDATE_OVER_CAP) r.over_cap++;
            if (cand.status != CANDIDATE_LOADED) continue;
            auto item = c.items.find(cand.key);
            if (item != c.items.end()) {
                const DecodeItem &d = item->second;
                // Replacing such an item would let the worker later overwrite the pinned image and
                // add its bytes to used. An image pinned meanwhile is also left alone.
                if (d.pinned || d.state == ITEM_QUEUED || d.state == ITEM_DECODING) continue;   // the worker has it
                // Pinned images are not part of used, so the bytes of the copy being replaced must
                // come off.
                if (d.state == ITEM_READY) c.used -= d.bytes;
            }
            const uint64_t bytes = (uint64_t)cand.image->width * cand.image->height * 4;
            // This also replaces a failed item, so a key whose earlier decode failed becomes
            // usable.
            c.items[cand.key] = DecodeItem{ITEM_READY, cand.path, std::move(cand.image), bytes, ++c.tick, true, {}};
            r.loaded++;
            r.bytes += bytes;
        }
        finish_preload(&r);
        return r.loaded == r.total ? 1 : 0;
    } catch (const std::exception &) {
        finish_preload(&r);
        return -1;
    }
}
