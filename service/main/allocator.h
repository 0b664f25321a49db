#pragma once
// How the C library's allocator keeps freed memory, set at program start.

namespace verolin::service {

// Bounds what the allocator holds after a burst: a few arenas for all threads (not one per
// thread), and blocks from 256 KiB up (a large body, a compressed reply) always taken from and
// given back to the system, where glibc would raise that bound after the first such block and
// keep later ones in its arenas.
void BoundAllocatorRetention();

}  // namespace verolin::service
