/* The mods_plan guest program and its test agree on these: the stock values of the two words a
   plan's executable writes patch, as the program links them. */
#ifndef MODS_PLAN_H
#define MODS_PLAN_H

#define MODS_PLAN_DENSE_STOCK  0x11223344   /* replaced whole by a dense write */
#define MODS_PLAN_SPARSE_STOCK 0xA0B0C0D0   /* one byte replaced by a sparse write's field */

/* The result block: the two words as the program reads them after its entry. */
#define MODS_PLAN_R_DENSE  0
#define MODS_PLAN_R_SPARSE 1
#define MODS_PLAN_RESULTS  2

#endif
