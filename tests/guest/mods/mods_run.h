/* The mods_run guest program, its VBlank plug-in (tests/mods/plugins/zorvek_vblank.c) and their
   test agree on these. */
#ifndef MODS_RUN_H
#define MODS_RUN_H

#define MODS_RUN_STOCK        0x5A5A0001   /* the word a main_exe patch replaces */
#define MODS_RUN_VBLANK_SLOT  0x801F0000   /* the plug-in writes its VBlank count here */
#define MODS_RUN_FILE_MARK    "MODSRUN-A"  /* DATA/A.BIN begins with it; an overlay covers bytes 9..11 */
#define MODS_RUN_WAIT_VBLANKS 5

/* The result block. */
#define MODS_RUN_R_WORD    0   /* the patched word as the program reads it after its entry */
#define MODS_RUN_R_FOUND   1   /* DATA/A.BIN found on the disc */
#define MODS_RUN_R_BYTES   2   /* its bytes 8..11 */
#define MODS_RUN_R_VBLANKS 3   /* the plug-in's count after MODS_RUN_WAIT_VBLANKS VBlanks */
#define MODS_RUN_RESULTS   4

#endif
