#pragma once
// Small file-system helpers with Go-style error texts ("mkdir /x/y: permission denied").

#include <string>
#include <string_view>

#include "common/error.h"

namespace verolin {

// "<op> <path>: <system error text>" for the errno value `err`.
Error SysError(std::string_view op, std::string_view path, int err);

// Creates `dir` and any missing parents with `mode` (less the umask). Succeeds when it exists.
Error MakeFolders(const std::string& dir, unsigned mode = 0755);

// The folder part of `path`: "a/b" for "a/b/c", "." for "c", "/" for "/c".
std::string DirName(const std::string& path);
// The last element of `path`: "c" for "a/b/c".
std::string BaseName(const std::string& path);

}  // namespace verolin
