#pragma once
// Starting a program that outlives its caller, shared by the service's viewer launcher and the
// add-ins' browser launcher. POSIX only and free of other project code, so the add-ins may link it.

namespace platform {

// Starts `program` with `argv` (argv[0] first, null-terminated) detached from the caller: a double
// fork, so init adopts the program and it never becomes the caller's zombie; stdin from /dev/null,
// no descriptor above 2 inherited, default signal mask and SIGPIPE. Returns 0 once the program runs,
// else the errno of the failed pipe, fork or exec. `argv` must be built before the call: the
// children do not allocate.
int SpawnDetached(const char* program, char* const argv[]);

}  // namespace platform
