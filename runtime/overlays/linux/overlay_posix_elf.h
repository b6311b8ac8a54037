// The check of a shared object's layout against its file, before it is mapped.
#pragma once
#include <cstdint>

// Null when the object at fd (file_size bytes) is an x86-64 shared object whose header, program
// headers and loaded segments all lie inside the file; else why not.
const char *overlay_posix_elf_refusal(int fd, uint64_t file_size);
