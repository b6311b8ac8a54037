// Environment switches (PSX_, ZNET_, PSXZORVEK_, TOVRANE_, ZORVEK_ ...).
//
// Each variable is read once, on first use, and the answer is cached for the process.
// Flags: unset, empty or "0" is off; any other value is on.
// Numbers: an invalid or out-of-range value is logged once and the default stays.
#pragma once
#include <cstdint>
#include <string>

int      psx_env_flag(const char *name);
int64_t  psx_env_int(const char *name, int64_t def, int64_t min, int64_t max);
// The cached text of the variable, or `def` when unset.
std::string psx_env_text(const char *name, const char *def);

// Tests only: forget every cached answer so that the next read sees the environment again.
void psx_env_forget_all(void);
