#pragma once
// Replacing a file's content in one step.

#include <string>
#include <string_view>

#include "common/error.h"

namespace verolin::config {

// Writes `data` to a temporary file beside `path` and renames it over `path`, so a reader sees
// the old or the new content, never a part. Creates the folder (0755) when missing; the file
// gets `mode`. Fails with the file system's error text and leaves `path` as it was.
Error ReplaceFile(const std::string& path, std::string_view data, unsigned mode);

}  // namespace verolin::config
