// Reading a file named by a texture pack: the one reader of both pack kinds. A pack is outside
// input, so a name may turn into a FIFO, a device or a huge file between listing and reading:
// the file is opened without blocking, checked on its descriptor, and read only when it is a
// regular file of 1 to max_bytes bytes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// True with the whole file in *out; false with the reason in *error and *out empty.
bool hd_texture_read_file(const std::string &path, uint64_t max_bytes, std::vector<uint8_t> *out, std::string *error);
