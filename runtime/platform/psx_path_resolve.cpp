#include "psx_path_resolve.h"

namespace fs = std::filesystem;

namespace PSXZorvekV4 {

bool host_path_is_absolute(const fs::path &p) { return p.is_absolute(); }

fs::path host_absolute(const fs::path &p, std::error_code &ec) {
    ec.clear();
    if (host_path_is_absolute(p)) return p;
    return fs::absolute(p, ec);
}

fs::path host_resolve(const fs::path &base, const fs::path &p) {
    if (host_path_is_absolute(p)) return p;
    // Joining nothing names the base folder itself (not "base/").
    fs::path joined = p.empty() ? base : base / p;
    return host_path_is_absolute(joined) ? joined : fs::absolute(joined);
}

}  // namespace PSXZorvekV4
