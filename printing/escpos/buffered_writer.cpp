/*
 * Write fills the buffer up to its fixed size and flushes each time it is full. Flush sends the
 * buffer and keeps the first sink error in err_, which every later call returns.
 */
#include "printing/escpos/buffered_writer.h"

namespace escpos {

BufferedWriter::BufferedWriter(Sink* sink, size_t size) : sink_(sink), size_(size) {
  buf_.reserve(size);
}

verolin::Result<size_t> BufferedWriter::Write(std::string_view bytes) {
  size_t taken = 0;
  while (bytes.size() > size_ - buf_.size() && err_.ok()) {
    // Only an empty buffer lets a large write go out whole, so bytes buffered earlier always reach
    // the sink first.
    if (buf_.empty()) {
      err_ = sink_->Write(bytes);
      if (err_) break;
      return taken + bytes.size();
    }
    size_t n = size_ - buf_.size();
    buf_.append(bytes.substr(0, n));
    taken += n;
    bytes.remove_prefix(n);
    Flush();
  }
  if (err_) return err_;
  buf_.append(bytes);
  return taken + bytes.size();
}

verolin::Error BufferedWriter::Flush() {
  if (err_) return err_;
  if (buf_.empty()) return {};
  err_ = sink_->Write(buf_);
  if (err_.ok()) buf_.clear();
  return err_;
}

}  // namespace escpos
