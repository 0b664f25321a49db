#pragma once
// A TCP connection to a network printer with bounded waits: connecting gives up after the
// connect time-out, sending after the send time-out passes without progress.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "common/error.h"
#include "printing/escpos/buffered_writer.h"

namespace uniprint {

class TcpConn : public escpos::Sink {
 public:
  // Connects to "host:port" ("[v6 address]:port" for IPv6).
  static verolin::Result<std::unique_ptr<TcpConn>> Dial(const std::string& address,
                                                        std::chrono::milliseconds connect_timeout,
                                                        std::chrono::milliseconds send_timeout);
  TcpConn(const TcpConn&) = delete;
  TcpConn& operator=(const TcpConn&) = delete;
  ~TcpConn() override;

  // Sends all the bytes. Fails once the connection failed or was closed.
  verolin::Error Write(std::string_view bytes) override;
  // Closes the connection; later calls do nothing.
  verolin::Error Close();

 private:
  TcpConn(int fd, std::string address, std::chrono::milliseconds send_timeout);

  int fd_;
  std::string address_;  // as the texts show it (ShortLiteral)
  std::chrono::milliseconds send_timeout_;
};

}  // namespace uniprint
