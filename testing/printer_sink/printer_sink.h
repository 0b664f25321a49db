#pragma once
// A loopback TCP listener that stands in for a network receipt printer in tests.
//
//   verolin::testkit::PrinterSink sink;             // listens on 127.0.0.1, a free port
//   settings.NetCon = sink.Address();               // "127.0.0.1:<port>"
//   ... print a job ...
//   std::optional<std::string> bytes = sink.WaitForJob(std::chrono::seconds(5));
//
// Each accepted connection is one job: its bytes are collected until the peer closes.
// Modes: kCollect (default); kRefuse (the port is held but not listening, so a connect is
// refused); kCloseEarly (the sink closes the connection after `close_after` bytes);
// kStall (connections are accepted and never read, so the sender's buffers fill up).
// Safe across threads; the destructor stops the listener and joins its thread.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace verolin::testkit {

class PrinterSink {
 public:
  enum class Mode { kCollect, kRefuse, kCloseEarly, kStall };
  struct Options {
    Mode mode = Mode::kCollect;
    size_t close_after = 0;  // kCloseEarly: bytes read before closing
  };

  PrinterSink();
  explicit PrinterSink(Options options);
  PrinterSink(const PrinterSink&) = delete;
  PrinterSink& operator=(const PrinterSink&) = delete;
  ~PrinterSink();

  uint16_t Port() const { return port_; }
  // "127.0.0.1:<port>", the form of the NetCon setting.
  std::string Address() const;

  // The bytes of the next finished job (peer closed, or the sink closed it early), oldest
  // first; none when no job finishes within `timeout`.
  std::optional<std::string> WaitForJob(std::chrono::milliseconds timeout);
  // Number of connections accepted so far.
  int Connections() const;

 private:
  void Run();
  void Serve(int fd);

  Options options_;
  int listen_fd_ = -1;
  int wake_fd_[2] = {-1, -1};  // a byte on the pipe stops the thread
  uint16_t port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> jobs_;
  int connections_ = 0;
};

}  // namespace verolin::testkit
