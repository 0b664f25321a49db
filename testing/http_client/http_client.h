#pragma once
// A small blocking HTTP/1.1 client for tests and benchmarks against the service on loopback:
// one keep-alive connection, replies read by Content-Length, every wait bounded by a time-out.

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"

namespace verolin::testkit {

struct HttpReply {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

class HttpClient {
 public:
  HttpClient(std::string host, uint16_t port,
             std::chrono::milliseconds timeout = std::chrono::seconds(30))
      : host_(std::move(host)), port_(port), timeout_(timeout) {}
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  using Fields = std::vector<std::pair<std::string, std::string>>;

  // Sends one request (connecting first when needed) and reads the whole reply. A POST carries
  // `content_type`; `fields` are further header lines, a "Host" among them sent in place of the
  // address. The connection is dropped after any failure; when a kept connection fails before any
  // byte of the reply came (the service closed it while idle), the request goes once more on a
  // new one.
  Result<HttpReply> Send(const std::string& method, const std::string& target,
                         const std::string& body = "",
                         const std::string& content_type = "application/json",
                         const Fields& fields = {});

 private:
  Error Connect();
  void Close();
  // One exchange on the connection; `closed_unanswered` tells whether it failed because the
  // connection was closed before any byte of the reply came.
  Result<HttpReply> Exchange(const std::string& request, bool& closed_unanswered);

  std::string host_;
  uint16_t port_;
  std::chrono::milliseconds timeout_;
  int fd_ = -1;
  std::string buffered_;  // bytes read past the last reply
};

}  // namespace verolin::testkit
