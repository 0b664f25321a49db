#include "service/server/head_reader.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace verolin::server {
namespace {

using namespace std::chrono_literals;

// A head fed in pieces, as they would come from the socket; what the reader makes of it.
TEST(HeadReader, WholeRefusedOrStillToCome) {
  const std::string big_field(70 << 10, 'a');
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    Parsed want;
    int status;  // of the refusal
    bool close_after = false;
  } cases[] = {
      {"whole at once", {"GET / HTTP/1.1\r\nHost: a\r\n\r\n"}, Parsed::kHead, 0},
      {"in pieces", {"GET / HT", "TP/1.1\r\nHo", "st: a\r\n", "\r\n"}, Parsed::kHead, 0},
      {"not whole yet", {"GET / HTTP/1.1\r\nHost: a\r\n"}, Parsed::kMore, 0},
      {"nothing yet", {}, Parsed::kMore, 0},
      {"not HTTP", {"hello there\r\n\r\n"}, Parsed::kRefused, 400},
      {"a field over 64 KiB", {"GET / HTTP/1.1\r\nHost: a\r\nX-Big: " + big_field + "\r\n\r\n"}, Parsed::kRefused, 431},
      {"no Host", {"GET / HTTP/1.1\r\n\r\n"}, Parsed::kRefused, 400},
      {"an unknown coding", {"POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: xchunked\r\n\r\n"}, Parsed::kRefused, 501},
      {"HTTP/1.0 with a coding: served, then closed",
       {"POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n"}, Parsed::kHead, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeadReader reader;
    reader.Begin(Clock::now());
    Parsed got = reader.Parse();
    for (const std::string& piece : c.pieces) {
      reader.Take(piece, Clock::now());
      got = reader.Parse();
      if (got != Parsed::kMore) break;
    }
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(reader.refusal.status, c.status);
    EXPECT_EQ(reader.close_after, c.close_after);
    // A refusal stays, whatever comes after it.
    if (got == Parsed::kRefused) {
      reader.Take("GET / HTTP/1.1\r\nHost: a\r\n\r\n", Clock::now());
      EXPECT_EQ(reader.Parse(), Parsed::kRefused);
    }
  }
}

// The head's clock starts at its first byte: after the wait began, or at once for bytes that
// came with the last request.
TEST(HeadReader, TheHeadsClockStartsAtItsFirstByte) {
  const Clock::time_point t0 = Clock::now();
  HeadReader reader;
  reader.Begin(t0);
  EXPECT_EQ(reader.waiting_since, t0);
  EXPECT_FALSE(reader.head_started);
  reader.Take("GET / HTTP/1.1\r\n", t0 + 5s);
  reader.Take("Host: a\r\n", t0 + 9s);
  EXPECT_EQ(reader.head_started, t0 + 5s);
  reader.Take("\r\nGET /next HTTP/1.1\r\n", t0 + 9s);
  ASSERT_EQ(reader.Parse(), Parsed::kHead);
  EXPECT_EQ(reader.parser->get().target(), "/");

  reader.Begin(t0 + 10s);  // the next head began with the last one
  EXPECT_EQ(reader.head_started, t0 + 10s);
  reader.Take("Host: a\r\n\r\n", t0 + 11s);
  ASSERT_EQ(reader.Parse(), Parsed::kHead);
  EXPECT_EQ(reader.parser->get().target(), "/next");
}

}  // namespace
}  // namespace verolin::server
