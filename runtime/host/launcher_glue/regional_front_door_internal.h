// Shared by the regional front door's files.
#pragma once
#include <string>

namespace PSXZorvekV4::regional {

// The "disc" text of the selection record; throws when it is missing or unreadable.
std::string recorded_disc();

}  // namespace PSXZorvekV4::regional
