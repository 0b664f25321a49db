#pragma once
// System error texts in the form the service's messages use.

#include <string>
#include <system_error>

#include "common/ascii.h"

namespace verolin {

// The C library's text for `err` with a lower-case first letter ("no such file or directory").
// Safe across threads.
inline std::string ErrnoText(int err) {
  std::string text = std::generic_category().message(err);
  if (!text.empty()) text[0] = ToLowerAscii(text[0]);
  return text;
}

}  // namespace verolin
