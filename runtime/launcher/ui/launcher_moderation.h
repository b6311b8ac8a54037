// The player's list of other players to ignore (chat hidden) or block (hidden everywhere, and
// the lobby server's matchmaker asked not to pair them), keyed by the lobby server's opaque
// account id, kept in "moderation.ini" in the launcher's folder and published whole on every
// change. Launcher (user-interface) thread only.
#pragma once
#include <cstddef>

enum { ZORVEK_MODERATION_IGNORED = 1, ZORVEK_MODERATION_BLOCKED = 2, ZORVEK_MODERATION_MAX = 512 };

// Sets the file to "<directory>/moderation.ini" (null or "" means "."), empties the list and
// reads the file; 0 (a missing file is an empty list).
int zorvek_moderation_load(const char *directory);
// Writes the file from scratch; -1 before any load or when it cannot be written (the old file
// and the list are kept), else 0.
int zorvek_moderation_save(void);
int zorvek_moderation_level(const char *account_id);
bool zorvek_moderation_is_ignored(const char *account_id);
bool zorvek_moderation_is_blocked(const char *account_id);
// Level 0 removes the entry; name may be null. Saves after a change.
void zorvek_moderation_set(const char *account_id, const char *name, int level);
int zorvek_moderation_count(void);
// One entry (each output optional); 1, or 0 for an index out of range.
int zorvek_moderation_get(int index, char *id, size_t id_size, char *name, size_t name_size, int *level);
// The blocked ids joined by ";" into buf as far as whole ids fit; the length of the whole list.
size_t zorvek_moderation_blocked_list(char *buf, size_t size);
