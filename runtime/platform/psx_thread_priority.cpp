#include "psx_thread_priority.h"

#include <sys/resource.h>
#include <unistd.h>

int psx_thread_priority_below_normal(void) {
    return setpriority(PRIO_PROCESS, (id_t)gettid(), kPsxBelowNormalNice) == 0;
}
