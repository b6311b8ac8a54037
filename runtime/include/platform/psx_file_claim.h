// Claiming a file for this process's writes: an exclusive advisory lock (flock) on the file,
// held by an open descriptor, that tells a second process using the same file apart. The lock
// belongs to the file, not its name: every name of it (links, a hard link) meets the same lock,
// and psx_atomic_replace_locked moves it to the replacement before the replacement takes the
// name, so the name is never without it.
#pragma once
#include <cstddef>

enum PsxClaim {
    PSX_CLAIM_HELD = 0,       // read-write descriptor holding the lock
    PSX_CLAIM_BUSY = 1,       // another open of the file holds the lock; read-only descriptor
    PSX_CLAIM_READ_ONLY = 2,  // the file cannot be opened for writing; read-only descriptor
    PSX_CLAIM_UNLOCKED = 3,   // read-write descriptor; the file system offers no lock
};

// Opens the regular file at `path` (following links) with `flags` (O_RDONLY or O_RDWR; a FIFO
// never blocks the open): the descriptor, or -1 with errno set (ENOENT when nothing is there,
// EINVAL for anything but a regular file).
int psx_file_open_regular(const char *path, int flags);

// Opens the regular file at `path` (following links) and claims it. Returns 1 with the open
// descriptor in *fd (the caller closes it, which ends a held claim) and how it went in *how;
// 0 with errno set (ENOENT when nothing is there, EINVAL for anything but a regular file) and
// the reason in err. A file replaced between the open and the lock is opened again.
int psx_file_claim(const char *path, int *fd, PsxClaim *how, char *err, size_t err_size);
