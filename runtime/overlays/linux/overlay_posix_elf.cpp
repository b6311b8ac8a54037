// A shared object is checked before it is mapped: the loader maps its segments as its program
// headers say, and a segment that reaches past the end of a cut-off file faults the process on
// first touch instead of failing the load. So the header, the program headers and every loaded
// segment must lie inside the file, for this machine's kind of object.
#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <cstring>

#include "overlay_posix_elf.h"

const char *overlay_posix_elf_refusal(int fd, uint64_t file_size) {
    ElfW(Ehdr) eh;
    if (pread(fd, &eh, sizeof eh, 0) != (ssize_t)sizeof eh || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0)
        return "not an ELF file";
    if (eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_machine != EM_X86_64 ||
        eh.e_type != ET_DYN)
        return "not an x86-64 shared object";
    if (eh.e_phentsize != sizeof(ElfW(Phdr)) || eh.e_phnum == 0 ||
        eh.e_phoff + (uint64_t)eh.e_phnum * sizeof(ElfW(Phdr)) > file_size)
        return "its program headers lie outside the file (truncated)";
    for (int i = 0; i < eh.e_phnum; i++) {
        ElfW(Phdr) ph;
        if (pread(fd, &ph, sizeof ph, (off_t)(eh.e_phoff + (uint64_t)i * sizeof ph)) != (ssize_t)sizeof ph)
            return "its program headers cannot be read";
        if ((ph.p_type == PT_LOAD || ph.p_type == PT_DYNAMIC) &&
            (ph.p_offset > file_size || ph.p_filesz > file_size - ph.p_offset))
            return "a segment lies outside the file (truncated)";
    }
    return nullptr;
}
