// The registry of resident-pack prepares, one record per (title, format), in order of first use,
// read by the status JSON. Main thread.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mod_resident_pack.h"

namespace PSXZorvekV4 {

struct ResidentRecord {
    std::string title, format, state, error, path;
    std::unique_ptr<PSXResidentPack> pack;
    double ms = 0;
};

std::vector<ResidentRecord> &resident_records();

// What prepares read, for the cache-hit checks of tests and benchmarks: pack files loaded and
// disc files read by builds since the process started.
struct ResidentIoCounts {
    uint64_t pack_loads, disc_file_reads;
};
ResidentIoCounts resident_io_counts_for_tests();

}  // namespace PSXZorvekV4
