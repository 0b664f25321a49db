#pragma once
// The service's limit on open descriptors. Each connection holds one, and systemd starts a
// service with a soft limit of 1,024 while the hard limit allows far more.

#include <cstdint>

#include "common/error.h"

namespace verolin::service {

struct OpenFilesLimit {
  uint64_t before = 0;  // the soft limit found
  uint64_t after = 0;   // the soft limit now: the hard limit
};

// Raises the soft RLIMIT_NOFILE of the process to its hard limit.
Result<OpenFilesLimit> RaiseOpenFilesLimit();

}  // namespace verolin::service
