// Thread priority: background work (texture decoding) runs below the threads that draw and
// play sound. Linux keeps a nice value per thread; setting it on the thread id lowers only
// the calling thread, not the process.
#pragma once

// The nice value that stands for "below normal" (child processes and background threads).
constexpr int kPsxBelowNormalNice = 10;

#include <pthread.h>

// Lowers the calling thread to kPsxBelowNormalNice; 1 on success, 0 when the system refused.
int psx_thread_priority_below_normal(void);
// Raises thread to the lowest real-time round-robin priority, above every normal thread; 1 on
// success, 0 when the system refused (an unprivileged process: the thread stays as it was).
int psx_thread_priority_above_normal(pthread_t thread);
