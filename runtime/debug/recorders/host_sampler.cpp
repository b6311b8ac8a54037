// The host PC sampler, offered empty: nothing samples, so its counter stays 0 and, by the ring
// rule (a sequence number must be below the total), no entry is ever returned.
#include "starvation_ring.h"

void host_sampler_start(void) {}
int host_sampler_supported(void) { return 0; }
uint64_t host_sampler_seq(void) { return 0; }
const void *host_sampler_image_base(void) { return nullptr; }
int host_sampler_get(uint64_t, HostPcSample *) { return 0; }
