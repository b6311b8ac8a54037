// Whole-file reads of the accessories' save files.
#pragma once
#include <string>

// The file into out: 1; 0 when there is no such file; -1 when it cannot be read or is larger
// than 512 MiB.
int accessories_read_file(const char *path, std::string &out);
