/*
 * Tests PrinterSink from the client side over real loopback sockets. The tests cover jobs
 * collected in order, connects refused in kRefuse, and reading that stops at close_after in
 * kCloseEarly.
 */
#include "testing/printer_sink/printer_sink.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace verolin::testkit {
namespace {

// Connects to the sink; returns the socket or -1 with errno set.
int Connect(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // close may overwrite errno, so the connect error is saved and restored for callers that check
    // ECONNREFUSED.
    int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

TEST(PrinterSink, CollectsEachConnectionToItsEnd) {
  PrinterSink sink;
  EXPECT_EQ(sink.Address(), "127.0.0.1:" + std::to_string(sink.Port()));
  // The second body holds an embedded NUL (10 bytes in all), which checks that jobs keep raw bytes
  // rather than C strings.
  for (std::string body : std::vector<std::string>{"first job", std::string("second\0job", 10)}) {
    int fd = Connect(sink.Port());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, body.data(), body.size(), 0), static_cast<ssize_t>(body.size()));
    ::close(fd);
    auto job = sink.WaitForJob(std::chrono::seconds(5));
    ASSERT_TRUE(job.has_value());
    EXPECT_EQ(*job, body);
  }
  EXPECT_EQ(sink.Connections(), 2);
  // A third wait finds nothing: each connection gave exactly one job.
  EXPECT_FALSE(sink.WaitForJob(std::chrono::milliseconds(10)).has_value());
}

TEST(PrinterSink, RefusesConnections) {
  PrinterSink sink({PrinterSink::Mode::kRefuse});
  EXPECT_EQ(Connect(sink.Port()), -1);
  EXPECT_EQ(errno, ECONNREFUSED);
}

TEST(PrinterSink, ClosesEarly) {
  PrinterSink sink({PrinterSink::Mode::kCloseEarly, 3});
  int fd = Connect(sink.Port());
  ASSERT_GE(fd, 0);
  // Six bytes are sent but the sink reads only three before closing, so the job is "abc" even
  // though this socket is still open.
  ASSERT_EQ(::send(fd, "abcdef", 6, 0), 6);
  auto job = sink.WaitForJob(std::chrono::seconds(5));
  ASSERT_TRUE(job.has_value());
  EXPECT_EQ(*job, "abc");
  ::close(fd);
}

}  // namespace
}  // namespace verolin::testkit
