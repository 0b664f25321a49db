#pragma once
// A small HTTPS/1.1 server on 127.0.0.1 for the fake cloud. One thread serves every connection;
// the handler runs on it and must not block (delays are given in the reply instead).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "testing/fake_cloud/certs.h"

namespace verolin::fake_cloud {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct ServerRequest {
  std::string method;
  std::string target;   // path and query as sent
  HeaderList headers;   // in the order sent, names as sent
  std::string body;
};

struct ServerReply {
  enum class Action {
    kSend,  // the whole reply
    kCut,   // the head announcing the whole body, half the body, then the connection is closed
    kDrop,  // no reply at all: the connection is closed
    kSendThenClose,  // the whole reply, then the connection is closed without a word
  };
  Action action = Action::kSend;
  int status = 200;
  HeaderList headers;
  std::string body;
  // Wait this long before acting (other connections are served meanwhile).
  std::chrono::milliseconds delay{0};
};

using Handler = std::function<ServerReply(const ServerRequest&)>;

class HttpsServer {
 public:
  // Listens on 127.0.0.1:port (0 picks a free port) with the given certificate and serves on a
  // thread of its own until destroyed.
  static Result<std::unique_ptr<HttpsServer>> Start(const KeyAndCert& cert, uint16_t port,
                                                    Handler handler);
  // Stops serving and joins the thread; open connections are closed.
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  uint16_t port() const;
  // TLS connections accepted so far (handshakes completed).
  int connections() const;

 private:
  struct Impl;
  explicit HttpsServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace verolin::fake_cloud
