#pragma once
// Threads with a stack of a size chosen here rather than the process default, which glibc takes
// from RLIMIT_STACK when the process starts (2 MiB when it is unlimited, 1 MiB under
// `ulimit -s 1024`), so that a thread's depth of recursion does not hang on how it was started.

#include <cstddef>
#include <functional>

namespace verolin {

// The stack of a thread that decodes outside input. The JSON reader recurses once per level of
// nesting, up to its limit of 10,000 levels: a body at the limit takes 2.3 MiB of stack through
// the routes (6.9 MiB in the Debug build with AddressSanitizer), so this leaves more than twice
// that. Only the pages a thread touches become resident.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr size_t kDecodingThreadStack = size_t{16} << 20;
#else
inline constexpr size_t kDecodingThreadStack = size_t{8} << 20;
#endif

// Starts a detached thread running `body` (which must not throw) on a stack of `stack_bytes`.
// Throws std::system_error, as std::thread does, when the thread cannot start.
void StartDetachedThread(size_t stack_bytes, std::function<void()> body);

}  // namespace verolin
