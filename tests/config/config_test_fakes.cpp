// Guest memory for the game-options tests: the module reads option bytes through the bus.
#include "config_test_util.h"

#include <map>

namespace {
std::map<uint32_t, uint8_t> s_guest;
}

void config_test_set_guest_byte(uint32_t addr, uint8_t value) { s_guest[addr & 0x1FFFFFFF] = value; }
void config_test_clear_guest(void) { s_guest.clear(); }

extern "C" uint32_t psx_read_byte(uint32_t address) {
    auto it = s_guest.find(address & 0x1FFFFFFF);
    return it == s_guest.end() ? 0 : it->second;
}
