/*
 * Reads the process's descriptor limits, then lifts the soft limit to the hard one and reports the
 * soft value it found.
 */
#include "service/main/open_files.h"

#include <sys/resource.h>

#include <cerrno>

#include "common/errno_text.h"

namespace verolin::service {

Result<OpenFilesLimit> RaiseOpenFilesLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return Error::New("getrlimit: " + ErrnoText(errno));
  OpenFilesLimit out{limit.rlim_cur, limit.rlim_max};
  // When the two limits are already equal, setrlimit is not called, and before and after hold the
  // same value.
  if (limit.rlim_cur == limit.rlim_max) return out;
  limit.rlim_cur = limit.rlim_max;
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return Error::New("setrlimit: " + ErrnoText(errno));
  return out;
}

}  // namespace verolin::service
