/* Plan writes: two words of the executable's data that a mod plan's writes patch at the entry
   point, read back once the program runs and pushed to the result block (mods_plan.h). */
#include "kit.h"
#include "mods_plan.h"

volatile u32 mods_plan_dense = MODS_PLAN_DENSE_STOCK;
volatile u32 mods_plan_sparse = MODS_PLAN_SPARSE_STOCK;

int main(void) {
    kit_result_begin();
    kit_result_push(mods_plan_dense);
    kit_result_push(mods_plan_sparse);
    kit_puts("mods_plan done\n");
    kit_result_end(1);
    kit_exit(0);
}
