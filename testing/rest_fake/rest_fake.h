#pragma once
// A stand-in of the driver service's REST API on loopback for the add-in tests: it records
// every request and answers each route with a scripted reply.
//
//   testkit::RestFake fake;                       // listens on 127.0.0.1, a free port
//   fake.Set("GET", "/api/v1/version", testkit::RestFake::Ok("1.2.5"));
//   ... point the add-in at 127.0.0.1 and fake.port() ...
//   fake.requests()[0].body
//
// Routes without a reply answer 404 with an empty body. Connections are served one at a time
// on a thread of the fake; every request is recorded before it is answered.

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testkit {

struct RecordedRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // as sent, in order
  std::string body;

  // The value of the first header of that name (ignoring case); empty when absent.
  std::string Header(const std::string& name) const;
};

class RestFake {
 public:
  // How a route answers.
  struct Reply {
    Reply() = default;
    Reply(int status, std::string body) : status(status), body(std::move(body)) {}

    int status = 200;
    std::string body;
    enum class Framing { kLength, kChunked, kUntilClose } framing = Framing::kLength;
    // When set, these bytes are sent as they stand instead of a reply built from the above.
    std::string raw;
    // Holds the connection this long without answering (then closes it).
    int stall_ms = 0;
  };

  RestFake();  // aborts the test binary when no loopback port can be had
  ~RestFake();
  RestFake(const RestFake&) = delete;
  RestFake& operator=(const RestFake&) = delete;

  int port() const { return port_; }
  std::string port_text() const { return std::to_string(port_); }

  // Every later request of `method` and `path` gets `reply`.
  void Set(const std::string& method, const std::string& path, Reply reply);
  // The next requests of the route get these replies in turn, before the one set by Set.
  void Queue(const std::string& method, const std::string& path, Reply reply);

  // The requests so far, in arrival order.
  std::vector<RecordedRequest> requests() const;
  // "METHOD target" of every request so far.
  std::vector<std::string> Lines() const;
  void ClearRequests();

  // The service's envelopes: a success with "data", and a refusal with status 400.
  static Reply Ok(const std::string& data_json);
  static Reply Refused(const std::string& error_text);

 private:
  void Serve();
  void Handle(int fd);
  Reply ReplyFor(const std::string& method, const std::string& path);

  int listen_fd_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  mutable std::mutex mu_;
  std::map<std::string, Reply> replies_;
  std::map<std::string, std::deque<Reply>> queued_;
  std::vector<RecordedRequest> requests_;
  std::thread thread_;
};

}  // namespace testkit
