// The committed plan applied to a disc sector as it is read: raw writes and overlays, then for
// a data sector's user area the replaced files' records, user writes and user overlays. Every
// guard of a sector is checked before its first write; a failed guard ends the disc plan.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "iso_reader.h"
#include "mod_disc_state.h"
#include "mod_runtime_disc.h"
#include "mod_runtime_internal.h"

namespace PSXZorvekV4 {
namespace {

// The overlap of [start, start + bytes.size()) with the buffer at position pos copied in.
void copy_overlap(uint8_t *buffer, uint64_t pos, uint32_t length, uint64_t start, const std::vector<uint8_t> &bytes) {
    const uint64_t from = std::max(pos, start), to = std::min(pos + length, start + bytes.size());
    if (from < to) std::memcpy(buffer + (from - pos), bytes.data() + (from - start), (size_t)(to - from));
}

const std::vector<uint64_t> *entries_at(const ModDiscState::SectorIndex &index, uint32_t lba) {
    // Most sectors lie outside the indexed ones: two compares before the search.
    if (index.empty() || lba < index.begin()->first || lba > index.rbegin()->first) return nullptr;
    const auto it = index.find(lba);
    return it == index.end() ? nullptr : &it->second;
}

// One pass over the buffer (raw: disc_raw at LBA * 2352; else disc_user at LBA * 2048).
// False when a guard failed.
bool run_pass(uint32_t lba, bool raw, uint8_t *buffer, uint32_t length) {
    ModDiscState &s = mod_disc_state();
    const ModResolution &plan = mod_runtime_plan();
    const uint64_t pos = (uint64_t)lba * (raw ? 2352 : 2048);
    if (!raw)
        for (const ModDiscState::ReplacedRange &r : s.replaced_file_ranges)
            copy_overlap(buffer, pos, length, r.user_offset, r.bytes);
    if (const std::vector<uint64_t> *writes = entries_at(raw ? s.raw_write_index : s.user_write_index, lba)) {
        const ModPatchTarget target = raw ? ModPatchTarget::disc_raw : ModPatchTarget::disc_user;
        auto inside = [&](const ModResolution::Write &w) {
            return w.target == target && w.address >= pos && w.expected.size() <= length &&
                   w.address - pos <= length - w.expected.size();
        };
        for (uint64_t i : *writes) {
            if (i >= plan.writes.size() || !inside(plan.writes[i])) continue;
            const ModResolution::Write &w = plan.writes[i];
            const size_t at = (size_t)(w.address - pos);
            if (std::memcmp(buffer + at, w.expected.data(), w.expected.size()) == 0) continue;
            std::fprintf(stderr,
                         "psxzorvek: disc mod plan %s rejected at LBA %u+%zu (expected-byte guard failed; disc overlay "
                         "disabled)\n",
                         plan.fingerprint.c_str(), lba, at);
            s.disc_plan_rejected = true;
            return false;
        }
        for (uint64_t i : *writes) {
            if (i >= plan.writes.size() || !inside(plan.writes[i])) continue;
            const ModResolution::Write &w = plan.writes[i];
            uint8_t *at = buffer + (w.address - pos);
            if (!w.replace.empty()) std::memcpy(at, w.replace.data(), std::min(w.replace.size(), w.expected.size()));
            for (const ModResolution::Write::Field &f : w.fields)
                if (f.offset <= w.expected.size() && f.bytes.size() <= w.expected.size() - f.offset)
                    std::memcpy(at + f.offset, f.bytes.data(), f.bytes.size());
        }
    }
    if (const std::vector<uint64_t> *overlays = entries_at(raw ? s.raw_overlay_index : s.user_overlay_index, lba))
        for (uint64_t i : *overlays)
            if (i < plan.overlays.size()) copy_overlap(buffer, pos, length, plan.overlays[i].offset, plan.overlays[i].payload);
    return true;
}

}  // namespace

void patch_committed_disc_sector(uint32_t lba, int raw, uint8_t *buffer, uint32_t length) {
    ModDiscState &s = mod_disc_state();
    if (!mod_runtime_plan_active() || s.disc_plan_rejected || !buffer || length == 0) return;
    if (!raw) {
        run_pass(lba, false, buffer, length);
        return;
    }
    // The user area of a data sector read raw: Mode 1 at 16, Mode 2 Form 1 at 24.
    uint32_t user = 0;
    if (length >= 2064 && buffer[15] == 1) user = 16;
    if (length >= 2072 && buffer[15] == 2 && !(buffer[18] & 0x20)) user = 24;
    if (!run_pass(lba, true, buffer, length)) return;
    if (user) run_pass(lba, false, buffer + user, 2048);
}

bool read_effective_user_sector(PS1::ISOReader &reader, uint32_t lba, uint8_t *out) {
    if (!out) return false;
    if (const uint8_t *body = mod_disc_extent_body(lba)) {
        std::memcpy(out, body + 8, 2048);
        patch_committed_disc_sector(lba, 0, out, 2048);
    } else {
        uint8_t raw[2352];
        if (reader.ReadRawSector(lba, raw)) {
            uint32_t user = 0;
            if (raw[15] == 1) user = 16;
            if (raw[15] == 2 && !(raw[18] & 0x20)) user = 24;
            if (!user) return false;
            patch_committed_disc_sector(lba, 1, raw, 2352);
            std::memcpy(out, raw + user, 2048);
        } else {
            if (!reader.ReadSector(lba, out)) return false;
            patch_committed_disc_sector(lba, 0, out, 2048);
        }
    }
    return !mod_disc_state().disc_plan_rejected;
}

}  // namespace PSXZorvekV4

void mod_runtime_patch_disc_sector(uint32_t lba, int raw, uint8_t *buffer, uint32_t length) {
    if (PSXZorvekV4::mod_disc_state().disc_patches_enabled)
        PSXZorvekV4::patch_committed_disc_sector(lba, raw, buffer, length);
}
