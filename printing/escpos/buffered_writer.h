#pragma once
// A fixed-size write buffer in front of a byte sink, as the network printer uses it: bytes leave
// on Flush or when the buffer is full. After a failed sink write every later Write and Flush
// returns that error.

#include <cstddef>
#include <string>
#include <string_view>

#include "common/error.h"

namespace escpos {

// Where buffered bytes go. Write sends all the bytes or fails.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual verolin::Error Write(std::string_view bytes) = 0;
};

class BufferedWriter {
 public:
  // REQUIRES: sink outlives the writer; size > 0.
  BufferedWriter(Sink* sink, size_t size);
  BufferedWriter(const BufferedWriter&) = delete;
  BufferedWriter& operator=(const BufferedWriter&) = delete;

  // Buffers the bytes, sending full buffers on; a write larger than an empty buffer goes straight
  // to the sink. Returns the number of bytes taken and the error.
  verolin::Result<size_t> Write(std::string_view bytes);
  // Sends what is buffered.
  verolin::Error Flush();
  size_t Buffered() const { return buf_.size(); }

 private:
  Sink* sink_;
  size_t size_;
  std::string buf_;
  verolin::Error err_;
};

}  // namespace escpos
