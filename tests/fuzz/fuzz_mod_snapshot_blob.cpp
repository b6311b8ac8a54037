// Plug-in snapshot sections from save files and peers: each input is validated as an "MSNP" blob
// against three registered providers (two of active packages) and a guard with a legacy layout.
// Validation only reads: a provider's read callback ending up called fails the target, and every
// payload handed to a validate callback is read whole, so that a bound past the input is found.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "mod_runtime_internal.h"
#include "psx_mod_snapshot.h"

namespace {

uint32_t s_sink;

uint32_t four() { return 4; }
int fill(uint8_t *, uint32_t) { return 1; }
int check(const uint8_t *payload, uint32_t size) {
    for (uint32_t i = 0; i < size; i++) s_sink += payload[i];
    return size <= 64;
}
void never_read(const uint8_t *, uint32_t) { std::abort(); }

bool set_up() {
    using namespace PSXZorvekV4;
    const VAVUveSnapshotProvider a = {1, four, fill, check, never_read, nullptr};
    const VAVUveSnapshotProvider b = {2, four, fill, check, never_read, nullptr};
    if (!psx_mod_register_snapshot_provider("fz-a", &a) || !psx_mod_register_snapshot_provider("fz-b", &b) ||
        !psx_mod_register_snapshot_provider("fz-c", &a) || !psx_mod_register_snapshot_guard("fz-0", nullptr, 3, check))
        std::abort();
    ModResolution plan;
    plan.ok = true;
    for (const char *id : {"fz-a", "fz-b"}) {
        auto p = std::make_shared<ModPackage>();
        p->id = id;
        plan.packages.push_back(p);
    }
    mod_runtime_install_plan_for_tests(plan, false);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool ready = set_up();
    (void)ready;
    psx_mod_snapshot_validate(data, size);
    return 0;
}
