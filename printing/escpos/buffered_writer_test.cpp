/*
 * Tests BufferedWriter against a sink that records each write as one chunk and fails once its
 * fail_after count reaches zero. The tests cover when chunks are sent and that a failure persists.
 */
#include "printing/escpos/buffered_writer.h"

#include <gtest/gtest.h>

namespace escpos {
namespace {

class ChunkSink : public Sink {
 public:
  verolin::Error Write(std::string_view bytes) override {
    if (fail_after == 0) return verolin::Error::New("connection reset by peer");
    --fail_after;
    chunks.emplace_back(bytes);
    return {};
  }
  std::vector<std::string> chunks;
  // Large enough that the sink never fails unless a test lowers it.
  int fail_after = 1 << 30;
};

TEST(BufferedWriter, SendsOnFlushOrWhenFull) {
  ChunkSink sink;
  BufferedWriter w(&sink, 4);
  ASSERT_TRUE(w.Write("ab").ok());
  EXPECT_TRUE(sink.chunks.empty());
  auto n = w.Write("cdef");
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, 4u);
  EXPECT_EQ(sink.chunks, std::vector<std::string>{"abcd"});
  // "ef" + "01" fills the buffer; the rest is larger than the empty buffer and goes straight out.
  ASSERT_TRUE(w.Write("0123456789").ok());
  EXPECT_EQ(sink.chunks, (std::vector<std::string>{"abcd", "ef01", "23456789"}));
  ASSERT_TRUE(w.Write("xy").ok());
  ASSERT_TRUE(w.Flush().ok());
  EXPECT_EQ(sink.chunks.back(), "xy");
}

TEST(BufferedWriter, ErrorSticks) {
  ChunkSink sink;
  sink.fail_after = 0;
  BufferedWriter w(&sink, 4);
  // The 2 bytes fit the buffer, so the failing sink is not touched until Flush.
  ASSERT_TRUE(w.Write("ab").ok());
  EXPECT_EQ(w.Flush().text(), "connection reset by peer");
  // The sink would now accept writes, yet the writer keeps returning the stored error.
  sink.fail_after = 100;
  EXPECT_EQ(w.Write("x").error().text(), "connection reset by peer");
  EXPECT_EQ(w.Flush().text(), "connection reset by peer");
}

}  // namespace
}  // namespace escpos
