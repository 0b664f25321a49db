#pragma once
// Decodes a compressed HTTP body in tests: gzip or zlib ("deflate") data, told apart by header.

#include <zlib.h>

#include <string>

namespace verolin::testing {

// The inflated bytes, or "inflate failed" when the data is not a whole gzip or zlib stream.
inline std::string Inflate(const std::string& data) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 32) != Z_OK) return "inflate failed";  // +32: detect gzip or zlib
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buf[4096];
  int rc;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  } while (rc == Z_OK);
  inflateEnd(&z);
  return rc == Z_STREAM_END ? out : "inflate failed";
}

}  // namespace verolin::testing
