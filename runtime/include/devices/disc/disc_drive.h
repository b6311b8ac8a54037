// The flat disc-image interface of the CD-ROM controller: iso_ functions on an opaque reader
// handle, with the mod runtime's appended extents, sector patches and replacement CD-audio
// layout merged in. A null handle is accepted everywhere. Results are 1 or 0; nothing logs.
#pragma once
#include <cstdint>

namespace PS1 {
class ISOReader;
}
typedef PS1::ISOReader IsoHandle;

IsoHandle *iso_open(const char *path);  // null when the image does not open
void iso_close(IsoHandle *h);
// Hands an image already open on `path` to the next iso_open of that same path (the drive's mount
// at machine start), so that a disc checked before the start is not opened again. One image is
// held at a time: a later offer closes one not taken, and a null handle only does that.
void iso_offer(IsoHandle *h, const char *path);

int iso_read_sector(IsoHandle *h, int lba, char *dst, int len);      // 2048 bytes of user data
int iso_read_raw_sector(IsoHandle *h, int lba, char *dst, int len);  // 2352 bytes
// The 12-byte Q record in the disc-image layer's layout (cd_subq.h); cd_subq_to_console gives
// the order the console's drive reports.
int iso_read_subq(IsoHandle *h, uint32_t lba, uint8_t q[12], int len, int *generated);

// Why the last failed read of a stored sector failed; empty when none has (or no handle).
const char *iso_read_error(IsoHandle *h);

int iso_sector_count(IsoHandle *h);
int iso_track_count(IsoHandle *h);
int iso_track_start_lba(IsoHandle *h, int n);
int iso_track_pregap_lba(IsoHandle *h, int n);
int iso_track_is_audio(IsoHandle *h, int n);

// The CD-audio view: as above, unless mods supply a replacement track layout.
int iso_cdda_track_count(IsoHandle *h);
int iso_cdda_track_start_lba(IsoHandle *h, int n);
int iso_cdda_track_pregap_lba(IsoHandle *h, int n);
int iso_cdda_track_is_audio(IsoHandle *h, int n);
int iso_cdda_sector_count(IsoHandle *h);
int iso_read_cdda_sector(IsoHandle *h, int lba, char *dst, int len);
