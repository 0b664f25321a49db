/*
 * Tests HttpClient::Exchange against a local REST fake: the three body framings, the headers and
 * body sent, truncated replies, the bound on each wait and a port nobody listens on, plus the host
 * and port checks. Every test uses a wait of a second or less, so a hang shows up quickly.
 */
#include "addins/driver/http_client.h"

#include <chrono>

#include <gtest/gtest.h>

#include "testing/loopback_port.h"
#include "testing/rest_fake/rest_fake.h"

namespace driver {
namespace {

using testkit::RestFake;
using Framing = RestFake::Reply::Framing;

TEST(HttpClientTest, ReadsRepliesByLengthChunkedAndUntilClose) {
  RestFake fake;
  // Non-ASCII UTF-8 makes the byte length differ from the character count, which every framing
  // must carry whole.
  std::string body = R"({"status":true,"text":"Сәлем, мир"})";
  for (Framing framing : {Framing::kLength, Framing::kChunked, Framing::kUntilClose}) {
    RestFake::Reply reply{200, body};
    reply.framing = framing;
    // Each pass sets a new reply for the same method and target before exchanging.
    fake.Set("GET", "/x", reply);
    HttpOutcome out = HttpClient(std::chrono::seconds(1))
                          .Exchange("127.0.0.1", fake.port_text(), "GET", "/x", "");
    EXPECT_EQ(out.status, 200);
    EXPECT_TRUE(out.body_complete) << out.error;
    EXPECT_EQ(out.body, body);
  }
}

TEST(HttpClientTest, SendsHeadersAndBody) {
  RestFake fake;
  fake.Set("POST", "/api/v1/settings", RestFake::Ok("null"));
  HttpOutcome out = HttpClient(std::chrono::seconds(1))
                        .Exchange("localhost", fake.port_text(), "POST", "/api/v1/settings",
                                  "{\n  \"a\": \"б\"\n}");
  ASSERT_TRUE(out.body_complete) << out.error;
  auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/api/v1/settings");
  EXPECT_EQ(r.Header("Host"), "localhost:" + fake.port_text());
  EXPECT_EQ(r.Header("Charset"), "utf-8");
  EXPECT_EQ(r.Header("Content-Type"), "application/json");
  EXPECT_EQ(r.Header("Accept"), "application/json");
  EXPECT_EQ(r.body, "{\n  \"a\": \"б\"\n}");
}

TEST(HttpClientTest, TruncatedBodiesAreIncomplete) {
  RestFake fake;
  // Length promised but not delivered, and a chunked body cut off.
  for (std::string raw : {std::string("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{\"status\":true}"),
                          std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                      "5\r\n{\"sta")}) {
    RestFake::Reply reply;
    reply.raw = raw;
    fake.Set("GET", "/x", reply);
    HttpOutcome out = HttpClient(std::chrono::seconds(1))
                          .Exchange("127.0.0.1", fake.port_text(), "GET", "/x", "");
    EXPECT_EQ(out.status, 200);
    EXPECT_FALSE(out.body_complete);
    EXPECT_FALSE(out.error.empty());
  }
}

TEST(HttpClientTest, EveryWaitIsBounded) {
  RestFake fake;
  RestFake::Reply stall;
  // The stall is far longer than the 300 ms wait, so finishing under three seconds shows the read
  // gave up on its own bound; status 0 shows no head arrived.
  stall.stall_ms = 5000;
  fake.Set("GET", "/slow", stall);
  auto start = std::chrono::steady_clock::now();
  HttpOutcome out = HttpClient(std::chrono::milliseconds(300))
                        .Exchange("127.0.0.1", fake.port_text(), "GET", "/slow", "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(out.status, 0);
  EXPECT_FALSE(out.body_complete);
}

TEST(HttpClientTest, NoListenerIsAFailure) {
  verolin::testkit::LoopbackPort nobody;  // held, so nobody listens there
  HttpOutcome out = HttpClient(std::chrono::seconds(1))
                        .Exchange("127.0.0.1", nobody.text(), "GET", "/x", "");
  EXPECT_EQ(out.status, 0);
  EXPECT_FALSE(out.body_complete);
  // The address is a literal, so resolving succeeds and the failure must come from connecting.
  EXPECT_NE(out.error.find("cannot connect"), std::string::npos) << out.error;
}

TEST(HttpClientTest, HostAndPortChecks) {
  for (const char* host : {"127.0.0.1", "localhost", "kkm-1.shop.example", "[::1]", "[fe80::1]",
                           "10.0.0.255"}) {
    EXPECT_TRUE(IsValidHost(host)) << host;
  }
  // Rejected: IPv6 without brackets, a port suffix, blanks, a slash, CR LF, a hyphen at a label's
  // edge, an empty label, '@', and IPv4 in brackets, which must parse as IPv6.
  for (const char* host : {"", "::1", "[::1", "127.0.0.1:80", "a b", "host/path", "host\r\nX: y",
                           "-lead.example", "trail-.example", "two..dots", "user@host",
                           "[127.0.0.1]"}) {
    EXPECT_FALSE(IsValidHost(host)) << host;
  }
  for (const char* port : {"1", "8900", "65535"}) EXPECT_TRUE(IsValidPort(port)) << port;
  // "+80", "-1", "80 ", "8o" and "0x50" fail on a non-digit, "123456" on length before summing,
  // "0" and "65536" on range.
  for (const char* port : {"", "0", "65536", "+80", "-1", "80 ", "8o", "123456", "0x50"}) {
    EXPECT_FALSE(IsValidPort(port)) << port;
  }
}

}  // namespace
}  // namespace driver
