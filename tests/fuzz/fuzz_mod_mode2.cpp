// Files of Mode 2 donors: any donor bytes are searched and read without a byte read outside
// them, a search that fails leaves no position behind, one that succeeds names an extent inside
// the donor, and a read gives exactly the file found or nothing. The input is the donor from its
// volume descriptor on (LBA 16); the system area before it, which nothing reads, is zeros. The
// donor is allocated at its exact size, so the address sanitizer sees a read past its end.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "mod_media.h"

using namespace PSXZorvekV4;

namespace {

constexpr size_t kBody = 2336;
constexpr size_t kSystemArea = 16 * kBody;
// The files of the seed volumes, a folder, the root and a path deeper than any of them.
const char *const kPaths[] = {"DIR/FILE.BIN", "dir\\sub\\nested.txt", "TOP.DAT", "DIR/F59.BIN",
                              "DIR",          "/",                    "A/B/C/D/E/F/G/H"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const size_t total = kSystemArea + size;
    const std::unique_ptr<uint8_t[]> donor(new uint8_t[total]);
    std::memset(donor.get(), 0, kSystemArea);
    if (size) std::memcpy(donor.get() + kSystemArea, data, size);
    const ModMode2Disc disc{donor.get(), total};
    for (const char *path : kPaths) {
        uint32_t lba = 1, length = 1;
        const bool found = disc.find(path, lba, length);
        if (!found && (lba != 0 || length != 0)) std::abort();
        if (found && (length == 0 || (uint64_t)lba + (length + 2047u) / 2048 > total / kBody)) std::abort();
        std::vector<uint8_t> out(3, 1);
        const bool read = disc.read(path, out);
        if (read ? !found || out.size() != length : !out.empty()) std::abort();
    }
    return 0;
}
