#pragma once
// The head reader: a connection's bytes, taken from its socket into its buffer, fed to the
// parser until a head is whole, refused (400, 431, or what CheckHead refuses) or still to come,
// and the moments the head's deadline runs from. It knows nothing of sockets but the descriptor
// it reads, nor of threads: the connection's loop uses it.

#include <sys/types.h>

#include <optional>
#include <string_view>

#include "service/server/head_check.h"
#include "service/server/net_types.h"

namespace verolin::server {

// What feeding the buffered bytes to the head parser gave.
enum class Parsed { kMore, kHead, kRefused };

// What is read at once from a socket while a request head comes.
constexpr size_t kHeadReadSize = 16 << 10;

class HeadReader {
 public:
  // A fresh parser for the next request's head, waiting from `now`; bytes already buffered (sent
  // with the last request) start the head's clock at once.
  void Begin(Clock::time_point now);
  // Feeds the buffered bytes to the parser; a refusal is kept in `refusal`, and whatever the
  // parser throws becomes one. A whole head that passes sets close_after as it asks.
  Parsed Parse();
  // Takes what `fd` holds, without waiting, into the buffer, and starts the head's clock at its
  // first byte; what recv returned (errno set when negative).
  ssize_t Receive(int fd);
  // The same for bytes in hand (`arrived` the moment they came): what tests feed.
  void Take(std::string_view bytes, Clock::time_point arrived);

  beast::flat_buffer buffer;
  std::optional<http::request_parser<http::buffer_body>> parser;
  HeadCheck refusal;  // status 0: none
  // Since when the connection waits for a head, and when the head's first byte came.
  Clock::time_point waiting_since;
  std::optional<Clock::time_point> head_started;
  bool close_after = false;  // the head asked for the connection to end after this request

 private:
  Parsed Refuse(int status, std::string text);
  // The checks of a parsed head beyond the parser's own.
  HeadCheck CheckParsedHead();
};

}  // namespace verolin::server
