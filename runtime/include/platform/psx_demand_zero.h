// Clearing big tables without touching them. A large zero-initialised static array, or memory
// mapped anonymous, takes no host memory until its pages are first touched; a memset at every
// boot would touch them all. This clear hands the whole pages back to the kernel instead (they
// read as zero and are mapped again, zero-filled, on the next touch) and clears the partial
// pages at either end by hand.
#pragma once
#include <cstddef>
#include <type_traits>

// Makes [p, p + size) read as zero. The range must lie in zero-initialised static storage or in
// anonymous memory (a large heap block counts): never in initialised data, a file mapping or on
// the stack, where a handed-back page would read as its original contents.
void psx_demand_zero(void *p, size_t size);

// Maps size bytes of anonymous memory that read as zero, for a table that lives as long as the
// program. Nothing is touched until used, as for a static array; unlike one, the table is not in
// the program's data, which the leak check of the sanitized build reads whole at every exit (a
// test program carries every library's rings, over 500 MB, and reading them took most of each
// sanitized test's time). Ends the program when the memory cannot be mapped.
void *psx_zero_pages(size_t size);

// A table of type T (an array of records) in such memory, for `T &name = psx_zero_table<T>();`:
// the reference keeps the array's type, so sizeof and the element count read as for the array.
// The records must be ones whose all-zero bytes are their initial value (no constructor runs).
template <typename T>
T &psx_zero_table() {
    static_assert(std::is_trivially_default_constructible_v<std::remove_all_extents_t<T>> &&
                      std::is_trivially_destructible_v<std::remove_all_extents_t<T>>,
                  "the table's records start as zero bytes: no constructor or destructor");
    return *static_cast<T *>(psx_zero_pages(sizeof(T)));
}
