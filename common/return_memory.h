#pragma once
// Giving freed heap memory back to the system. glibc keeps what a thread freed in its arena for
// the next allocation; after a burst of large allocations (a receipt of many megabytes) that
// memory would stay resident until the process ends.

#include <malloc.h>

namespace verolin {

// Returns the free pages of every malloc arena to the system. It walks every arena's free
// chunks under their locks: call it after a large release, not after every one.
inline void ReturnFreedMemory() { malloc_trim(0); }

}  // namespace verolin
