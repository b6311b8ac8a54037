/* The mods' guest programs read the disc in the drive as the mods present it. */
#ifndef MODS_ISO_H
#define MODS_ISO_H
#include "../cdrom/cdrom_guest.h"

u32 mods_le32(const u8 *p);
/* One sector into dst: 2048 user bytes, or with raw the 2340 bytes after the sync. */
int mods_read_sector(int lba, int raw, u8 *dst);
/* The file DIR/FILE of the disc: its first sector and size. */
int mods_find_path(const char *dir, const char *file, u32 *lba, u32 *size);

#endif
