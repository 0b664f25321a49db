/*
 * Sets two glibc malloc tunables once: at most four arenas and a 256 KiB mmap threshold.
 */
#include "service/main/allocator.h"

#include <malloc.h>

namespace verolin::service {

void BoundAllocatorRetention() {
  mallopt(M_ARENA_MAX, 4);
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
}

}  // namespace verolin::service
