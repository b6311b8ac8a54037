// The checks over a plan's contributions once every package has added its own. A write owns the
// bytes it changes (all of a dense write, each field of a sparse one) and guards the bytes it
// expects. Two writes of one target may share guard bytes only where those agree, and owned bytes
// only where both guard and written bytes agree; an overlay must carry a write's written bytes
// wherever it covers them, and overlapping overlays the same bytes. Different targets never
// meet: a raw range and a user-data range do not clash even over one sector.
#include <algorithm>
#include <cstdio>

#include "mod_plan_build.h"
#include "mod_plan_text.h"

namespace PSXZorvekV4 {
namespace {

using Write = ModResolution::Write;
using Overlay = ModResolution::Overlay;

// Bytes at [start, start + size) on a target.
struct Span {
    uint64_t start = 0;
    const uint8_t *bytes = nullptr;
    uint64_t size = 0;
    uint64_t guard_offset = 0;  // where the span starts in its write's guard
};

// The overlap of two spans: its first address and length. Computed without wrapping, so no span
// reaches past the end of the address space.
bool overlap(const Span &a, const Span &b, uint64_t &first, uint64_t &count) {
    first = std::max(a.start, b.start);
    if (first - a.start >= a.size || first - b.start >= b.size) return false;
    count = std::min(a.size - (first - a.start), b.size - (first - b.start));
    return true;
}

// The first address of the overlap at which `differs(offset in a, offset in b)` holds.
template <class Differs>
bool first_difference(const Span &a, const Span &b, Differs differs, uint64_t &address) {
    uint64_t first = 0, count = 0;
    if (!overlap(a, b, first, count)) return false;
    for (uint64_t i = 0; i < count; i++) {
        if (differs(first - a.start + i, first - b.start + i)) {
            address = first + i;
            return true;
        }
    }
    return false;
}

Span guard_span(const Write &w) { return {w.address, w.expected.data(), w.expected.size(), 0}; }

// Calls visit with each owned span of the write in order until it answers true; whether it did.
template <class Visit>
bool for_each_owned_span(const Write &w, Visit visit) {
    if (w.fields.empty()) return visit(Span{w.address, w.replace.data(), w.replace.size(), 0});
    for (const Write::Field &f : w.fields)
        if (visit(Span{w.address + f.offset, f.bytes.data(), f.bytes.size(), f.offset})) return true;
    return false;
}

// The first owned address, k's spans in order and each of w's spans within, at which the guard or
// the written byte of k and w differ.
bool write_overlap_mismatch(const Write &k, const Write &w, uint64_t &address) {
    return for_each_owned_span(k, [&](const Span &ks) {
        return for_each_owned_span(w, [&](const Span &ws) {
            const auto owned_differ = [&](uint64_t i, uint64_t j) {
                return ks.bytes[i] != ws.bytes[j] || k.expected[ks.guard_offset + i] != w.expected[ws.guard_offset + j];
            };
            return first_difference(ks, ws, owned_differ, address);
        });
    });
}

// "<target>:0x<first>-0x<one past it>", the position a clash names.
std::string overlap_resource(ModPatchTarget target, uint64_t address) {
    char text[64];
    snprintf(text, sizeof text, "%s:0x%llx-0x%llx", plan_target_name(target), (unsigned long long)address,
             (unsigned long long)(address + 1));
    return text;
}

void refuse(ModResolution &plan, const std::string &package, const std::string &feature, const char *what,
            const std::string &code, const std::string &other_package, const std::string &other_feature) {
    const std::string message = package + "/" + feature + what + code + " with " + other_package + "/" + other_feature;
    plan.diagnostics.push_back({message, code, package, feature, other_package, other_feature});
    plan.errors.push_back(message);
}

void check_derived_discs(ModResolution &plan) {
    if (plan.derived_discs.size() < 2) return;
    std::string providers;
    for (const ModResolution::DerivedDisc &d : plan.derived_discs)
        providers += (providers.empty() ? "" : ", ") + d.package;
    plan.errors.push_back("more than one derived-disc provider is active: " + providers);
}

// One owner per plug-in id; the same owner naming it twice activates it once.
void check_plugins(ModResolution &plan) {
    std::vector<ModResolution::Plugin> kept;
    for (ModResolution::Plugin &p : plan.plugins) {
        const auto same = std::find_if(kept.begin(), kept.end(), [&](const auto &k) { return k.id == p.id; });
        if (same == kept.end()) {
            kept.push_back(std::move(p));
        } else if (same->package != p.package || same->feature != p.feature) {
            refuse(plan, p.package, p.feature, " collides at ", "plugin:" + p.id, same->package, same->feature);
        }
    }
    plan.plugins = std::move(kept);
}

bool valid_write(const Write &w) {
    if (w.expected.empty()) return false;
    if (w.fields.empty()) return w.replace.size() == w.expected.size();
    if (!w.replace.empty()) return false;
    uint64_t end = 0;
    for (const Write::Field &f : w.fields) {
        if (f.bytes.empty() || f.offset < end || f.offset > w.expected.size() ||
            f.bytes.size() > w.expected.size() - f.offset)
            return false;
        end = f.offset + f.bytes.size();
    }
    return true;
}

bool same_write(const Write &a, const Write &b) {
    if (a.address != b.address || a.expected != b.expected || a.replace != b.replace ||
        a.fields.size() != b.fields.size())
        return false;
    for (size_t i = 0; i < a.fields.size(); i++)
        if (a.fields[i].offset != b.fields[i].offset || a.fields[i].bytes != b.fields[i].bytes) return false;
    return true;
}

// Whether w is kept beside the kept writes: an exact repeat is dropped, a clash refused.
bool write_fits(ModResolution &plan, const std::vector<Write> &kept, const Write &w) {
    for (const Write &k : kept) {
        if (k.target != w.target) continue;
        if (same_write(k, w)) return false;
        uint64_t at = 0;
        const Span kg = guard_span(k), wg = guard_span(w);
        const auto guards_differ = [&](uint64_t i, uint64_t j) { return kg.bytes[i] != wg.bytes[j]; };
        if (first_difference(kg, wg, guards_differ, at)) {
            refuse(plan, w.package, w.feature, " has an incompatible guard at ", overlap_resource(w.target, at),
                   k.package, k.feature);
            return false;
        }
        if (write_overlap_mismatch(k, w, at)) {
            refuse(plan, w.package, w.feature, " collides at ", overlap_resource(w.target, at), k.package, k.feature);
            return false;
        }
    }
    return true;
}

void check_writes(ModResolution &plan) {
    std::vector<Write> kept;
    for (Write &w : plan.writes) {
        if (!valid_write(w)) {
            plan.errors.push_back(plan_feature_message(w.package, w.feature, "resolver emitted invalid write"));
            continue;
        }
        if (write_fits(plan, kept, w)) kept.push_back(std::move(w));
    }
    plan.writes = std::move(kept);
}

Span payload_span(const Overlay &o) { return {o.offset, o.payload.data(), o.payload.size(), 0}; }

// Whether o is kept beside the kept writes and overlays: an exact repeat is dropped, a clash
// refused.
bool overlay_fits(ModResolution &plan, const std::vector<Overlay> &kept, const Overlay &o) {
    const Span os = payload_span(o);
    uint64_t at = 0;
    for (const Write &w : plan.writes) {
        if (w.target != o.target) continue;
        const bool differs = for_each_owned_span(w, [&](const Span &ws) {
            const auto bytes_differ = [&](uint64_t i, uint64_t j) { return os.bytes[i] != ws.bytes[j]; };
            return first_difference(os, ws, bytes_differ, at);
        });
        if (differs) {
            refuse(plan, o.package, o.feature, " collides at ", overlap_resource(o.target, at), w.package, w.feature);
            return false;
        }
    }
    for (const Overlay &k : kept) {
        if (k.target != o.target) continue;
        const Span ks = payload_span(k);
        uint64_t first = 0, count = 0;
        if (!overlap(ks, os, first, count)) continue;
        if (k.offset == o.offset && k.payload == o.payload && k.expected_sha256 == o.expected_sha256) return false;
        const auto bytes_differ = [&](uint64_t i, uint64_t j) { return os.bytes[i] != ks.bytes[j]; };
        if (first_difference(os, ks, bytes_differ, at)) {
            refuse(plan, o.package, o.feature, " collides at ", overlap_resource(o.target, at), k.package, k.feature);
            return false;
        }
    }
    return true;
}

void check_overlays(ModResolution &plan) {
    std::vector<Overlay> kept;
    for (Overlay &o : plan.overlays)
        if (overlay_fits(plan, kept, o)) kept.push_back(std::move(o));
    plan.overlays = std::move(kept);
}

}  // namespace

void check_plan_contributions(ModResolution &plan) {
    check_derived_discs(plan);
    check_plugins(plan);
    check_writes(plan);
    check_overlays(plan);
}

}  // namespace PSXZorvekV4
