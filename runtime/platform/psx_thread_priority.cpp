#include "psx_thread_priority.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

int psx_thread_priority_below_normal(void) {
    return setpriority(PRIO_PROCESS, (id_t)gettid(), kPsxBelowNormalNice) == 0;
}

int psx_thread_priority_above_normal(pthread_t thread) {
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_RR);
    return pthread_setschedparam(thread, SCHED_RR, &param) == 0;
}
