/* The mods_disc guest program and its test agree on the slots of the result block. */
#ifndef MODS_DISC_H
#define MODS_DISC_H

#define MODS_DISC_R_A_FOUND     0   /* DATA/A.BIN found in the ISO 9660 directories */
#define MODS_DISC_R_A_BYTES     1   /* its bytes 3, 5, 6, 7 (a disc_user write, a disc_raw overlay) */
#define MODS_DISC_R_C_LBA       2   /* DATA/C.TXT's extent (redirected by its replacement) */
#define MODS_DISC_R_C_SIZE      3
#define MODS_DISC_R_C_SUM       4   /* djb2 of its bytes */
#define MODS_DISC_R_TRACKS      5   /* GetTN's last track */
#define MODS_DISC_R_EXTRA_LBA   6   /* the start of that track (the appended extents) */
#define MODS_DISC_R_EXTRA_HEAD  7   /* its raw header bytes 0..3 */
#define MODS_DISC_R_EXTRA_WORD  8   /* its first user word: a file that is only in the extent */
#define MODS_DISC_RESULTS       9

#endif
