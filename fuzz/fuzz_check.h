#pragma once
// Shared pieces of the fuzzers: stopping on a broken promise, and the input as text.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace verolin::fuzz {

// Stops the run with `what` when `ok` is false, so libFuzzer keeps the input as a crash.
inline void Require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

inline std::string_view AsText(const uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

}  // namespace verolin::fuzz
