#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "testing/descriptors.h"
#include "testing/inflate.h"
#include "testing/temp_dir.h"

#include "logging/applog.h"
#include "service/router/envelope.h"
#include "service/router/middleware.h"
#include "service/server/log_limiter.h"
#include "service/server/server_test_support.h"

namespace verolin::server {
namespace {

using namespace std::chrono_literals;

const char kCorsHeaders[] =
    "Access-Control-Allow-Origin: *\r\n"
    "Access-Control-Allow-Methods: GET, POST, PUT, PATCH, DELETE, OPTIONS\r\n"
    "Access-Control-Allow-Headers: Origin, X-Requested-With, Content-Type, Accept, Authorization\r\n";

TEST_F(ServerTest, NotFoundAndNotAllowedRepliesOnTheWire) {
  StartOn("127.0.0.1");
  struct Case {
    const char* request;
    const char* status;
    const char* body;
  } cases[] = {
      {"GET /api/v1/nothing?x=1 HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", "HTTP/1.1 404 Not Found",
       "{\"status\":false,\"code\":404,\"message\":\"Not Found\","
       "\"error\":\"not found method GET at URI /api/v1/nothing?x=1\"}\n"},
      {"POST /api/v1/version HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 405 Method Not Allowed",
       "{\"status\":false,\"code\":405,\"message\":\"Method Not Allowed\","
       "\"error\":\"not allowed method POST at URI /api/v1/version\"}\n"},
      {"OPTIONS /api/v1/version HTTP/1.1\r\nHost: a\r\nOrigin: http://x\r\n"
       "Access-Control-Request-Method: POST\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 405 Method Not Allowed",
       "{\"status\":false,\"code\":405,\"message\":\"Method Not Allowed\","
       "\"error\":\"not allowed method OPTIONS at URI /api/v1/version\"}\n"},
  };
  for (const auto& c : cases) {
    Reply r = Exchange(c.request);
    EXPECT_EQ(r.status_line, c.status);
    EXPECT_EQ(r.body, c.body);
    EXPECT_NE(r.head.find(kCorsHeaders), std::string::npos) << r.head;
    EXPECT_EQ(r.Header("Content-Type"), "application/json");
    EXPECT_EQ(r.Header("Content-Length"), std::to_string(std::string(c.body).size()));
    EXPECT_EQ(r.Header("Allow"), "");
  }
  // HEAD matches HEAD routes only; its reply has the length but no body.
  Reply head = Exchange("HEAD /api/v1/version HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(head.status_line, "HTTP/1.1 405 Method Not Allowed");
  EXPECT_EQ(head.body, "");
  EXPECT_NE(head.Header("Content-Length"), "");
  Reply star = Exchange("OPTIONS * HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(star.status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(star.Header("Content-Length"), "0");
}

TEST_F(ServerTest, BodyLimitAtNineMebibytes) {
  StartOn("127.0.0.1");
  auto post = [&](size_t size, bool chunked) {
    std::string req = "POST /api/v1/echo HTTP/1.1\r\nHost: a\r\nConnection: close\r\n";
    std::string body(size, 'a');
    if (chunked) {
      char len[32];
      snprintf(len, sizeof len, "%zx", size);
      req += "Transfer-Encoding: chunked\r\n\r\n" + std::string(len) + "\r\n" + body + "\r\n0\r\n\r\n";
    } else {
      req += "Content-Length: " + std::to_string(size) + "\r\n\r\n" + body;
    }
    Client c(host_, port_);
    std::thread sender([&] { c.Send(req); });
    Reply r = Split(c.ReadToClose());
    sender.join();
    return r;
  };
  for (bool chunked : {false, true}) {
    Reply exact = post(9437184, chunked);
    EXPECT_EQ(exact.status_line, "HTTP/1.1 200 OK");
    EXPECT_EQ(exact.body, "{\"status\":true,\"code\":200,\"message\":\"Success\",\"data\":9437184}\n");
    Reply over = post(9437185, chunked);
    EXPECT_EQ(over.status_line, "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(over.body,
              "{\"status\":false,\"code\":400,\"message\":\"Bad Request\","
              "\"error\":\"http: request body too large\"}\n");
  }
}

TEST_F(ServerTest, CompressedRepliesDecode) {
  StartOn("127.0.0.1");
  const std::string version = "{\"status\":true,\"code\":200,\"message\":\"Success\",\"data\":\"1.0.5\"}\n";
  // gzip data starts with 1f 8b, zlib data (deflate) with 78.
  for (auto [accept, encoding, magic] : {std::tuple{"gzip, deflate", "gzip", "\x1f\x8b"}, {"deflate", "deflate", "\x78"}}) {
    Reply r = Exchange(std::string("GET /api/v1/version HTTP/1.1\r\nHost: a\r\nAccept-Encoding: ") + accept +
                       "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(r.status_line, "HTTP/1.1 200 OK");
    EXPECT_EQ(r.Header("Content-Encoding"), encoding);
    EXPECT_EQ(r.Header("Content-Length"), std::to_string(r.body.size()));
    EXPECT_EQ(r.body.rfind(magic, 0), 0u);
    EXPECT_EQ(testing::Inflate(r.body), version);
  }
}

using ServerEitherPath = EitherPath<ServerTest>;
INSTANTIATE_TEST_SUITE_P(, ServerEitherPath, BothPaths(), PathName);

TEST_P(ServerEitherPath, KeepsConnectionsAliveAndForwardsAddresses) {
  StartOn("127.0.0.1");
  Client c(host_, port_);
  ASSERT_TRUE(c.connected());
  c.Send("GET /api/v1/addr HTTP/1.1\r\nHost: a\r\n\r\n");
  Reply first = Split(c.ReadReply());
  EXPECT_NE(first.body.find("\"data\":\"127.0.0.1:"), std::string::npos) << first.body;
  c.Send("GET /api/v1/addr HTTP/1.1\r\nHost: a\r\nX-Forwarded-For: 10.0.0.1, 10.0.0.2\r\n\r\n");
  Reply second = Split(c.ReadReply());
  EXPECT_EQ(second.body, "{\"status\":true,\"code\":200,\"message\":\"Success\",\"data\":\"10.0.0.1\"}\n");
}

// However the next request on a kept connection comes (with the one before it, right after its
// reply, or in pieces that arrive over a while), the requests are answered in order, and a bad
// one is refused as it would be on a connection of its own. Many at once are answered one by one.
TEST_P(ServerEitherPath, EveryRequestOnAKeptConnectionIsAnsweredInOrder) {
  StartOn("127.0.0.1");
  const std::string get = "GET /api/v1/version HTTP/1.1\r\nHost: a\r\n\r\n";
  const std::string post = "POST /api/v1/echo HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\n\r\nabc";
  const std::string last = "GET /api/v1/version HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n";
  const std::string two_hosts = "GET /api/v1/version HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n";
  std::string many;
  for (int i = 0; i < 2000; ++i) many += get;
  struct Case {
    std::vector<std::string> sends;  // sent one after the other, a pause between them
    std::vector<std::string> statuses;
    std::string held;  // a text the replies hold
  } cases[] = {
      {{get + post + last}, {"200 OK", "200 OK", "200 OK"}, "\"data\":3"},
      {{get, get.substr(0, 12), get.substr(12, 20), get.substr(32) + last}, {"200 OK", "200 OK", "200 OK"}, ""},
      {{post.substr(0, post.size() - 1), post.substr(post.size() - 1) + last}, {"200 OK", "200 OK"}, ""},
      {{get + two_hosts + get}, {"200 OK", "400 Bad Request"}, "400 Bad Request: too many Host headers"},
      {{get, two_hosts + get}, {"200 OK", "400 Bad Request"}, "400 Bad Request: too many Host headers"},
      {{many + last}, std::vector<std::string>(2001, "200 OK"), ""},
  };
  for (const auto& c : cases) {
    const std::string name = ::testing::PrintToString(c.sends).substr(0, 200);
    Client client(host_, port_);
    ASSERT_TRUE(client.connected());
    for (size_t i = 0; i < c.sends.size(); ++i) {
      if (i > 0) std::this_thread::sleep_for(30ms);  // the server waits for the rest meanwhile
      client.Send(c.sends[i]);
    }
    const std::string raw = client.ReadToClose();
    EXPECT_TRUE(client.closed()) << name;
    std::vector<std::string> statuses;
    for (size_t at = raw.find("HTTP/1.1 "); at != std::string::npos; at = raw.find("HTTP/1.1 ", at + 1)) {
      statuses.push_back(raw.substr(at + 9, raw.find("\r\n", at) - at - 9));
    }
    EXPECT_EQ(statuses, c.statuses) << name;
    EXPECT_NE(raw.find(c.held), std::string::npos) << name << raw;
  }
}

// A request that comes a moment after its connection or after the last reply, whole or in
// pieces, is answered whether the thread that accepted the connection still waited for it or
// had handed the connection to its loop, also when another client's connection came between.
// Clients that connect, ask and leave, as the add-ins do, leave no connection open.
TEST_P(ServerEitherPath, RequestsThatComeAMomentLaterAreAnswered) {
  StartOn("127.0.0.1");
  const std::string get = "GET /api/v1/version HTTP/1.1\r\nHost: a\r\n\r\n";
  const std::string last = "GET /api/v1/version HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n";
  struct Case {
    std::chrono::microseconds pause;  // before each piece
    size_t pieces;
    bool other_client_between;
  } cases[] = {{0us, 1, false}, {500us, 1, false}, {300us, 3, false}, {1500us, 2, false},
               {5ms, 1, false}, {5ms, 2, false},  {0us, 1, true},     {500us, 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.pause.count() << " us, " << c.pieces << " pieces, other client "
                                      << c.other_client_between);
    Client client(host_, port_);
    ASSERT_TRUE(client.connected());
    auto send = [&](const std::string& request) {
      const size_t piece = request.size() / c.pieces + 1;
      for (size_t at = 0; at < request.size(); at += piece) {
        std::this_thread::sleep_for(c.pause);
        client.Send(request.substr(at, piece));
      }
    };
    send(get);
    EXPECT_EQ(Split(client.ReadReply()).status_line, "HTTP/1.1 200 OK");
    if (c.other_client_between) {
      EXPECT_EQ(Exchange(last).status_line, "HTTP/1.1 200 OK");
    }
    send(last);
    EXPECT_EQ(Split(client.ReadToClose()).status_line, "HTTP/1.1 200 OK");
    EXPECT_TRUE(client.closed());
  }

  const size_t fds = testing::CountEntries("/proc/self/fd");
  for (int i = 0; i < 300; ++i) {
    Client client(host_, port_);
    if (i % 3 == 1) std::this_thread::sleep_for(300us);
    client.Send(get);
    ASSERT_EQ(Split(client.ReadReply()).status_line, "HTTP/1.1 200 OK");
  }
  size_t open = 0;
  for (auto end = std::chrono::steady_clock::now() + 2s; std::chrono::steady_clock::now() < end;) {
    open = testing::CountEntries("/proc/self/fd");
    if (open <= fds) break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_LE(open, fds);
}

// Whatever a route puts into a header, a line break or NUL in it never reaches the wire: the
// reply becomes a 500 and the log says why.
TEST_P(ServerEitherPath, HeadersWithLineBreaksOrNulAreNeverSent) {
  LogToFile();
  const std::pair<std::string, std::string> headers[] = {
      {"Location", "/doc/\r\nSet-Cookie: injected=1/index.html"},
      {"Location", "/a\nSet-Cookie: injected=1"},
      {"Location", "/a\rSet-Cookie: injected=1"},
      {"X-Name", std::string("a\0Set-Cookie: injected=1", 24)},
      {"X-Name\r\nSet-Cookie: injected=1\r\nX", "b"},
  };
  size_t i = 0;
  more_routes_ = [this, &headers, &i](router::Router& router) {
    router.Get("/set", [&headers, &i](router::ResponseWriter& w, router::Request&) {
      w.Header().Set(headers[i].first, headers[i].second);
      w.WriteHeader(301);
    }, waits_);
  };
  StartOn("127.0.0.1");
  for (; i < std::size(headers); ++i) {
    Client c(host_, port_);
    c.Send("GET /set HTTP/1.1\r\nHost: a\r\n\r\n");
    Reply r = Split(c.ReadReply());
    EXPECT_EQ(r.status_line, "HTTP/1.1 500 Internal Server Error") << i;
    EXPECT_EQ(r.head.find("injected"), std::string::npos) << r.head;
    EXPECT_EQ(r.Header("Location"), "");
    EXPECT_EQ(r.body, "500 Internal Server Error\n");
    // The connection stays usable.
    c.Send("GET /api/v1/version HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(Split(c.ReadToClose()).status_line, "HTTP/1.1 200 OK") << i;
  }
  server_->Stop();
  std::string log = Log();
  EXPECT_NE(log.find("\terror\t"), std::string::npos) << log;
  EXPECT_NE(log.find("{server} http: the reply to GET /set has a line break or NUL in its header Location; "
                     "500 sent instead\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("in its header X-Name\\r\\nSet-Cookie: injected=1\\r\\nX; "), std::string::npos) << log;
}

// A handler that throws ends its own connection, unanswered, and the log says so; the server
// goes on serving.
TEST_P(ServerEitherPath, AHandlerThatThrowsEndsItsConnectionOnly) {
  LogToFile();
  more_routes_ = [this](router::Router& router) {
    router.Get("/throw", [](router::ResponseWriter&, router::Request&) { throw std::runtime_error("boom"); }, waits_);
  };
  StartOn("127.0.0.1");
  Client c(host_, port_);
  c.Send("GET /throw HTTP/1.1\r\nHost: a\r\n\r\n");
  EXPECT_EQ(c.ReadToClose(), "");
  EXPECT_TRUE(c.closed());
  EXPECT_EQ(Exchange("GET /api/v1/version HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n").status_line,
            "HTTP/1.1 200 OK");
  server_->Stop();
  std::string log = Log();
  EXPECT_NE(log.find("{server} http: panic serving the connection from 127.0.0.1:"), std::string::npos) << log;
  EXPECT_NE(log.find(": boom\n"), std::string::npos) << log;
}

// A connection whose request finds no worker thread (a thread or process limit) is closed and
// logged; the server goes on serving and Stop still returns. Requests that come a while after
// their connection are read on the loop, which hands them to a worker.
TEST_F(ServerTest, AConnectionWithoutAThreadIsClosedAndServingGoesOn) {
  LogToFile();
  std::atomic<int> starts{0};
  start_thread_ = [&starts](std::function<void()> serve) {
    if (starts++ == 0) throw std::system_error(EAGAIN, std::generic_category(), "Resource temporarily unavailable");
    std::thread(std::move(serve)).detach();
  };
  StartOn("127.0.0.1");
  auto ask_after_a_while = [this](Client& client) {
    std::this_thread::sleep_for(50ms);
    return client.Send("GET /api/v1/version HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
  };
  Client refused(host_, port_);
  ASSERT_TRUE(refused.connected());
  ASSERT_TRUE(ask_after_a_while(refused));
  EXPECT_EQ(refused.ReadToClose(), "");
  EXPECT_TRUE(refused.closed());
  for (int k = 0; k < 2; ++k) {
    Client served(host_, port_);
    ASSERT_TRUE(ask_after_a_while(served));
    EXPECT_EQ(Split(served.ReadToClose()).status_line, "HTTP/1.1 200 OK");
  }
  // A request that comes with its connection is served the same way.
  EXPECT_EQ(Exchange("GET /api/v1/version HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n").status_line,
            "HTTP/1.1 200 OK");
  server_->Stop();  // waits for the worker threads that did start, and only those
  // The second request's worker is reused by the third, unless it is still on its way back.
  EXPECT_GE(starts, 2);
  EXPECT_LE(starts, 3);
  std::string log = Log();
  EXPECT_NE(log.find("{server} http: cannot start a thread for the connection from 127.0.0.1:"), std::string::npos)
      << log;
  EXPECT_NE(log.find(", closing it: Resource temporarily unavailable: "), std::string::npos) << log;
}

TEST(ListenAddress, BracketsIPv6) {
  EXPECT_EQ(ListenAddress("0.0.0.0", "8900"), "0.0.0.0:8900");
  EXPECT_EQ(ListenAddress("::1", "8900"), "[::1]:8900");
  EXPECT_EQ(ListenAddress("", "8900"), ":8900");
}

TEST_F(ServerTest, ListensOnIPv6) {
  StartOn("::1");
  EXPECT_EQ(server_->address(), "[::1]:0");
  EXPECT_EQ(bound_.rfind("[::1]:", 0), 0u) << bound_;
  Reply r = Exchange("GET /api/v1/version HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(r.status_line, "HTTP/1.1 200 OK");
}

TEST(Server, ReportsListenFailures) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(fd, 1), 0);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  std::string port = std::to_string(ntohs(a.sin_port));

  struct Case {
    std::string ip, port, want;
  } cases[] = {
      {"127.0.0.1", port, "listen tcp 127.0.0.1:" + port + ": bind: address already in use"},
      {"127.0.0.1", "70000", "listen tcp: address 70000: invalid port"},
      {"192.0.2.1", "0", "listen tcp 192.0.2.1:0: bind: cannot assign requested address"},
  };
  testing::TempDir dir;
  logging::LogConfig config = logging::NewConfig();
  config.filename = dir / "server.log";
  config.console = false;
  ASSERT_FALSE(logging::NewLoggerWithConfig(config));
  for (const auto& c : cases) {
    Options options;
    options.settings = [c] { return ListenSettings{c.ip, c.port}; };
    options.name = "verolin";
    options.version = "1.0.5";
    options.build_time = "2023-10-02_18:37(60f2257)";
    auto server = NewServer([](router::ResponseWriter&, router::Request&) {}, options);
    Error err = server->Start();
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), c.want);
  }
  close(fd);
  logging::Shutdown();

  std::ifstream in(dir / "server.log");
  std::stringstream text;
  text << in.rdbuf();
  std::string log = text.str();
  for (std::string line : std::vector<std::string>{"\tinfo\t", "{server} service: verolin v.1.0.5 2023-10-02_18:37(60f2257)\n",
                           "{server} server master started at pid ", ", listening on 127.0.0.1:" + port + "\n",
                           "\terror\t", "{server} " + cases[0].want + "\n", "{server} commencing server shutdown...\n",
                           "{server} stopped\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
}

TEST_F(ServerTest, SlowSilentAndBrokenClientsAreCutOff) {
  StartOn("127.0.0.1", Short());
  auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] { return std::chrono::steady_clock::now() - start; };

  Client silent(host_, port_);
  EXPECT_EQ(silent.ReadToClose(5s), "");
  EXPECT_TRUE(silent.closed());

  // A header that trickles in never finishes in time.
  start = std::chrono::steady_clock::now();
  Client slow(host_, port_);
  std::string header = "GET /api/v1/version HTTP/1.1\r\nHost: a\r\nX-Pad: ";
  for (int i = 0; i < 60 && slow.Send(i == 0 ? header : "a"); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(slow.ReadToClose(5s), "");
  EXPECT_TRUE(slow.closed());
  EXPECT_LT(elapsed(), 4s);

  // A body that never completes fails the handler's read with a time-out.
  Client stalled(host_, port_);
  stalled.Send("POST /api/v1/echo HTTP/1.1\r\nHost: a\r\nContent-Length: 100\r\n\r\nabc");
  Reply r = Split(stalled.ReadToClose(5s));
  EXPECT_EQ(r.status_line, "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(r.body, "{\"status\":false,\"code\":400,\"message\":\"Bad Request\",\"error\":\"i/o timeout\"}\n");
  EXPECT_TRUE(stalled.closed());

  Reply garbage = Exchange(std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) + "\r\n\r\n");
  EXPECT_EQ(garbage.status_line, "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(garbage.body, "400 Bad Request");

  Reply flood = Exchange("GET / HTTP/1.1\r\nHost: a\r\nX-Big: " + std::string(2 << 20, 'a') + "\r\n\r\n");
  EXPECT_EQ(flood.status_line, "HTTP/1.1 431 Request Header Fields Too Large");

  Reply bad_uri = Exchange("GET /a%zz HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(bad_uri.status_line, "HTTP/1.1 400 Bad Request");
}

// A client that stops reading its reply holds the connection until the write deadline, and
// nobody else meanwhile.
TEST_P(ServerEitherPath, AReplyNobodyReadsEndsAtTheWriteDeadline) {
  const std::string big(16 << 20, 'a');
  more_routes_ = [this, &big](router::Router& router) {
    router.Get("/big", [&big](router::ResponseWriter& w, router::Request&) {
      w.Header().Set("Content-Type", "application/octet-stream");
      w.Write(big);
    }, waits_);
  };
  StartOn("127.0.0.1", Short());
  Client stalled(host_, port_);
  stalled.Send("GET /big HTTP/1.1\r\nHost: a\r\n\r\n");
  EXPECT_EQ(Exchange("GET /api/v1/version HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n").status_line,
            "HTTP/1.1 200 OK");
  std::this_thread::sleep_for(3s);  // not reading, past the 1 s write deadline
  std::string got = stalled.ReadToClose(10s);
  EXPECT_TRUE(stalled.closed());
  EXPECT_EQ(got.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_LT(got.size(), big.size());
}

TEST_F(ServerTest, StopEndsTheListenerAndOpenConnections) {
  StartOn("127.0.0.1");
  Client idle(host_, port_);
  idle.Send("GET /api/v1/version HTTP/1.1\r\nHost: a\r\n\r\n");
  EXPECT_EQ(Split(idle.ReadReply()).status_line, "HTTP/1.1 200 OK");
  Client silent(host_, port_);
  std::this_thread::sleep_for(100ms);  // let the server take the connection
  auto start = std::chrono::steady_clock::now();
  server_->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(idle.ReadToClose(2s), "");
  EXPECT_TRUE(idle.closed());
  EXPECT_EQ(silent.ReadToClose(2s), "");
  EXPECT_TRUE(silent.closed());
  Client late(host_, port_);
  EXPECT_FALSE(late.connected());
}

// Whatever a head says about its body, the body is read as the client framed it or not at all: a
// body the server cannot frame is refused and the connection closed, so the request hidden in it
// never runs.
TEST_F(ServerTest, BodiesThatCannotBeFramedNeverRunAsRequests) {
  std::atomic<int> cancels{0};
  more_routes_ = [&cancels](router::Router& router) {
    router.Get("/cancel", [&cancels](router::ResponseWriter& w, router::Request&) {
      ++cancels;
      router::ResponseSuccess(w, "");
    });
  };
  StartOn("127.0.0.1");
  const std::string hidden = "GET /cancel HTTP/1.1\r\nHost: a\r\n\r\n";
  const std::string post = "POST /api/v1/echo HTTP/1.1\r\nHost: a\r\n";
  const char kUnsupported[] = "501 Not Implemented: unsupported transfer coding";
  const char kNotFinal[] = "400 Bad Request: chunked is not the final transfer coding";
  struct Case {
    std::string head;
    const char* status;
    const char* body;  // the plain-text refusal; null for a served request
  } cases[] = {
      {post + "Transfer-Encoding: xchunked\r\n", "HTTP/1.1 501 Not Implemented", kUnsupported},
      {post + "Transfer-Encoding: gzip\r\n", "HTTP/1.1 400 Bad Request", kNotFinal},
      {post + "Transfer-Encoding: chunked, gzip\r\n", "HTTP/1.1 400 Bad Request", kNotFinal},
      {post + "Transfer-Encoding: gzip\r\nContent-Length: " + std::to_string(hidden.size()) + "\r\n",
       "HTTP/1.1 400 Bad Request", kNotFinal},
      {post + "Transfer-Encoding: gzip, chunked\r\n", "HTTP/1.1 501 Not Implemented", kUnsupported},
      {post + "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n", "HTTP/1.1 501 Not Implemented",
       kUnsupported},
      {post + "Transfer-Encoding: chunked, chunked\r\n", "HTTP/1.1 400 Bad Request",
       "400 Bad Request: invalid Transfer-Encoding"},
      {post + "Transfer-Encoding: chunked;x=1\r\n", "HTTP/1.1 400 Bad Request",
       "400 Bad Request: invalid Transfer-Encoding"},
      {post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n", "HTTP/1.1 400 Bad Request",
       "400 Bad Request"},
      {"GET /api/v1/version HTTP/1.1\r\n", "HTTP/1.1 400 Bad Request",
       "400 Bad Request: missing required Host header"},
      {"GET /api/v1/version HTTP/1.1\r\nHost: a\r\nHost: b\r\n", "HTTP/1.1 400 Bad Request",
       "400 Bad Request: too many Host headers"},
      {"GET /api/v1/version HTTP/1.0\r\nHost: a\r\nHost: a\r\n", "HTTP/1.1 400 Bad Request",
       "400 Bad Request: too many Host headers"},
      // HTTP/1.0 needs no Host; with Transfer-Encoding it is served and the connection closed.
      {"GET /api/v1/version HTTP/1.0\r\n", "HTTP/1.0 200 OK", nullptr},
      {"POST /api/v1/echo HTTP/1.0\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n"
       "3\r\nabc\r\n0\r\n",
       "HTTP/1.0 200 OK", nullptr},
  };
  for (const auto& c : cases) {
    Client client(host_, port_);
    ASSERT_TRUE(client.connected());
    client.Send(c.head + "\r\n" + hidden);
    std::string raw = client.ReadToClose();
    EXPECT_TRUE(client.closed()) << c.head;
    Reply r = Split(raw);
    EXPECT_EQ(r.status_line, c.status) << c.head;
    EXPECT_EQ(r.body.find("HTTP/1."), std::string::npos) << "a second reply: " << raw;
    if (c.body) {
      EXPECT_EQ(r.body, c.body) << c.head;
      EXPECT_EQ(r.Header("Connection"), "close") << c.head;
    }
  }
  EXPECT_EQ(cancels, 0);
  Reply echoed = Exchange("POST /api/v1/echo HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n");
  EXPECT_EQ(echoed.body, "{\"status\":true,\"code\":200,\"message\":\"Success\",\"data\":3}\n");
  // Asked for in the open, the route runs.
  EXPECT_EQ(Exchange("GET /cancel HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n").status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(cancels, 1);
}

TEST_F(ServerTest, ABodyWaitingForContinueIsAskedFor) {
  StartOn("127.0.0.1");
  Client c(host_, port_);
  c.Send("POST /api/v1/echo HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\nExpect: 100-continue\r\n"
         "Connection: close\r\n\r\n");
  EXPECT_EQ(c.ReadReply(), "HTTP/1.1 100 Continue\r\n\r\n");
  c.Send("abc");
  Reply r = Split(c.ReadToClose());
  EXPECT_EQ(r.status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(r.body, "{\"status\":true,\"code\":200,\"message\":\"Success\",\"data\":3}\n");
}

// A GET /slow route whose handlers wait until released.
struct HeldRoute {
  std::function<void(router::Router&)> Routes() {
    return [this, released = released](router::Router& router) {
      router.Get("/slow", [this, released](router::ResponseWriter& w, router::Request& r) {
        {
          std::lock_guard lock(mu);
          order += r.raw_query + " ";
        }
        ++entered;
        released.wait();
        router::ResponseSuccess(w, "");
      });
    };
  }
  // Waits up to 10 s for `n` handlers to be held; how many are.
  int WaitEntered(int n) {
    for (auto end = std::chrono::steady_clock::now() + 10s; entered < n && std::chrono::steady_clock::now() < end;) {
      std::this_thread::sleep_for(10ms);
    }
    return entered;
  }
  std::atomic<int> entered{0};
  std::mutex mu;
  std::string order;  // guarded by mu: the queries of the requests entered, in order
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
};

// At the bound a new connection takes the place of the one that has waited longest for a
// request; only when every connection is answering one is the new one answered 503 at once.
TEST_F(ServerTest, AtTheBoundTheLongestWaitingMakesRoomElse503) {
  LogToFile();
  HeldRoute slow;
  more_routes_ = slow.Routes();
  max_connections_ = 2;
  StartOn("127.0.0.1");
  const std::string version = "GET /api/v1/version HTTP/1.1\r\nHost: a\r\n\r\n";

  // Idle, and a head half sent: each new connection closes the one that waited longest. (Each
  // loop accepts from a listening socket of its own: the pause lets the server take the idle one
  // first even on a loaded machine.)
  auto idle = std::make_unique<Client>(host_, port_);
  std::this_thread::sleep_for(200ms);
  auto half = std::make_unique<Client>(host_, port_);
  half->Send("GET /api/v1/version HTTP/1.1\r\nHost: a\r\n");
  std::this_thread::sleep_for(50ms);
  Client newer(host_, port_);
  newer.Send(version);
  EXPECT_EQ(Split(newer.ReadReply()).status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(idle->ReadToClose(5s), "");
  EXPECT_TRUE(idle->closed());
  EXPECT_FALSE(idle->reset());
  Client newest(host_, port_);
  newest.Send(version);
  EXPECT_EQ(Split(newest.ReadReply()).status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(half->ReadToClose(5s), "");
  EXPECT_TRUE(half->closed());

  // Both answering a request: no room to make. (A worker that wrote a reply waits a moment for
  // the next request before the connection can make room.)
  std::this_thread::sleep_for(100ms);
  std::vector<std::unique_ptr<Client>> busy;
  for (int i = 0; i < 2; ++i) {
    busy.push_back(std::make_unique<Client>(host_, port_));
    busy.back()->Send("GET /slow HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
  }
  ASSERT_EQ(slow.WaitEntered(2), 2);
  for (int i = 0; i < 3; ++i) {
    Client extra(host_, port_);
    ASSERT_TRUE(extra.connected());
    extra.Send(version);
    Reply r = Split(extra.ReadToClose());
    EXPECT_EQ(r.status_line, "HTTP/1.1 503 Service Unavailable");
    EXPECT_EQ(r.Header("Connection"), "close");
    EXPECT_EQ(r.body, "503 Service Unavailable\n");
    EXPECT_TRUE(extra.closed());
  }
  slow.release.set_value();
  for (auto& b : busy) EXPECT_EQ(Split(b->ReadToClose()).status_line, "HTTP/1.1 200 OK");
  server_->Stop();
  std::string log = Log();
  EXPECT_NE(log.find("\twarn\t"), std::string::npos) << log;
  EXPECT_NE(log.find(", waiting longest for a request, is closed for a new one"), std::string::npos) << log;
  const std::string line = "{server} http: 2 connections open, the most served at once: the connection from 127.0.0.1:";
  size_t lines = 0;
  for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++lines;
  EXPECT_GE(lines, 1u) << log;
  EXPECT_LT(lines, 4u) << "not held back: " << log;
}

// At the bound the connection whose client has kept it waiting longest makes room, whatever it
// waits for: a body that trickles, or room to write a reply nobody reads, as much as a head.
TEST_F(ServerTest, AtTheBoundAClientThatKeepsItsConnectionWaitingMakesRoom) {
  const std::string big(16 << 20, 'a');
  more_routes_ = [&big](router::Router& router) {
    router.Get("/big", [&big](router::ResponseWriter& w, router::Request&) {
      w.Header().Set("Content-Type", "application/octet-stream");
      w.Write(big);
    });
  };
  max_connections_ = 1;
  StartOn("127.0.0.1");
  struct Case {
    const char* name;
    std::string request;
    bool replied;  // the reply is being written
  } cases[] = {
      {"a body trickled", "POST /api/v1/echo HTTP/1.1\r\nHost: a\r\nContent-Length: 1000\r\n\r\nab", false},
      {"a reply not read", "GET /big HTTP/1.1\r\nHost: a\r\n\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Client slow(host_, port_);
    slow.Send(c.request);
    // Its body stalls, or its reply fills the socket.
    if (c.replied) {
      ASSERT_TRUE(slow.WaitReadable(5s));
    }
    std::this_thread::sleep_for(200ms);
    Client newer(host_, port_);
    newer.Send("GET /api/v1/version HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(Split(newer.ReadToClose()).status_line, "HTTP/1.1 200 OK");
    slow.ReadToClose(5s);
    EXPECT_TRUE(slow.closed());
  }
}

// A connection too new to have sent its request keeps its place; the newer one is answered 503.
TEST_F(ServerTest, AtTheBoundAFreshConnectionKeepsItsPlace) {
  max_connections_ = 1;
  Timeouts timeouts;
  timeouts.evictable_after = 10s;
  StartOn("127.0.0.1", timeouts);
  const std::string version = "GET /api/v1/version HTTP/1.1\r\nHost: a\r\n\r\n";
  Client fresh(host_, port_);
  // Each loop accepts from a listening socket of its own: the server takes this one first.
  std::this_thread::sleep_for(100ms);
  Client newer(host_, port_);
  newer.Send(version);
  EXPECT_EQ(Split(newer.ReadToClose()).status_line, "HTTP/1.1 503 Service Unavailable");
  fresh.Send(version);
  EXPECT_EQ(Split(fresh.ReadReply()).status_line, "HTTP/1.1 200 OK");
}

// With several loops, a loop whose connections are all busy passes a new one on to the next,
// which makes room if it can; 503 only when no loop can.
TEST_F(ServerTest, AtTheBoundEveryLoopIsTriedBefore503) {
  for (size_t loops : {1, 2, 3}) {
    SCOPED_TRACE(loops);
    HeldRoute held;
    more_routes_ = held.Routes();
    max_connections_ = 4;
    loops_ = loops;
    StartOn("127.0.0.1");
    const std::string slow = "GET /slow HTTP/1.1\r\nHost: a\r\n\r\n";
    // Three busy connections fill the first loop; the idle fourth lands on another.
    std::vector<std::unique_ptr<Client>> busy;
    for (int i = 0; i < 3; ++i) {
      busy.push_back(std::make_unique<Client>(host_, port_));
      busy.back()->Send(slow);
    }
    ASSERT_EQ(held.WaitEntered(3), 3);
    auto idle = std::make_unique<Client>(host_, port_);
    std::this_thread::sleep_for(50ms);
    auto newer = std::make_unique<Client>(host_, port_);
    newer->Send("GET /api/v1/version HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_EQ(Split(newer->ReadReply()).status_line, "HTTP/1.1 200 OK");
    EXPECT_EQ(idle->ReadToClose(5s), "");
    EXPECT_TRUE(idle->closed());
    // All four busy: every loop is asked, none can make room.
    newer->Send(slow);
    ASSERT_EQ(held.WaitEntered(4), 4);
    Client extra(host_, port_);
    extra.Send("GET /api/v1/version HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_EQ(Split(extra.ReadToClose()).status_line, "HTTP/1.1 503 Service Unavailable");
    held.release.set_value();
    busy.push_back(std::move(newer));
    for (auto& b : busy) EXPECT_EQ(Split(b->ReadReply()).status_line, "HTTP/1.1 200 OK");
    busy.clear();
    TearDown();
    server_.reset();
  }
}

std::string Repeated(const std::string& text, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += text;
  return out;
}

// The bound is on requests answered at once, not on connections: one more waits for a thread,
// first come first served, and is answered 503 only once it has waited past its own deadline.
TEST_F(ServerTest, ARequestPastTheBoundWaitsItsTurnAnd503OnlyPastItsDeadline) {
  for (std::chrono::milliseconds queue : {700ms, 60000ms}) {
    SCOPED_TRACE(queue.count());
    HeldRoute held;
    more_routes_ = held.Routes();
    max_requests_ = 1;
    Timeouts timeouts;
    timeouts.queue = queue;
    StartOn("127.0.0.1", timeouts);
    // Requests held until one waits for a thread: the one worker is busy then.
    std::vector<std::unique_ptr<Client>> answering;
    auto first_sent = std::chrono::steady_clock::now();
    for (int i = 0; i < 40 && held.entered == static_cast<int>(answering.size()); ++i) {
      first_sent = std::chrono::steady_clock::now();
      answering.push_back(std::make_unique<Client>(host_, port_));
      answering.back()->Send("GET /slow?held HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
      for (auto end = std::chrono::steady_clock::now() + 300ms;
           held.entered < static_cast<int>(answering.size()) && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(5ms);
      }
    }
    ASSERT_EQ(held.entered + 1, static_cast<int>(answering.size())) << "no request waited";
    std::unique_ptr<Client> first = std::move(answering.back());
    answering.pop_back();
    Client second(host_, port_);
    second.Send("GET /slow?second HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
    if (queue < 10s) {
      Reply r = Split(first->ReadToClose());
      EXPECT_GE(std::chrono::steady_clock::now() - first_sent, queue - 50ms);
      EXPECT_EQ(r.status_line, "HTTP/1.1 503 Service Unavailable");
      EXPECT_EQ(r.Header("Connection"), "close");
      EXPECT_EQ(r.body, "503 Service Unavailable\n");
      EXPECT_TRUE(first->closed());
      EXPECT_EQ(Split(second.ReadToClose()).status_line, "HTTP/1.1 503 Service Unavailable");
      held.release.set_value();
      for (auto& a : answering) EXPECT_EQ(Split(a->ReadToClose()).status_line, "HTTP/1.1 200 OK");
      std::lock_guard lock(held.mu);
      EXPECT_EQ(held.order, Repeated("held ", answering.size())) << "a request that gave up ran";
    } else {
      std::this_thread::sleep_for(300ms);
      held.release.set_value();
      for (auto& a : answering) EXPECT_EQ(Split(a->ReadToClose()).status_line, "HTTP/1.1 200 OK");
      EXPECT_EQ(Split(first->ReadToClose()).status_line, "HTTP/1.1 200 OK");
      EXPECT_EQ(Split(second.ReadToClose()).status_line, "HTTP/1.1 200 OK");
      std::lock_guard lock(held.mu);
      EXPECT_EQ(held.order, Repeated("held ", answering.size() + 1) + "second ") << "not in the order they came";
    }
    answering.clear();
    TearDown();
    server_.reset();
  }
}

// The stop answers every request still waiting for a thread 503 at once and starts none of them;
// the one being answered runs to its end and its reply is sent.
TEST_F(ServerTest, TheStopAnswersTheWaitingAtOnceAndStartsNone) {
  HeldRoute held;
  more_routes_ = held.Routes();
  max_requests_ = 1;
  StartOn("127.0.0.1");
  Client running(host_, port_);
  running.Send("GET /slow?held HTTP/1.1\r\nHost: a\r\n\r\n");
  ASSERT_EQ(held.WaitEntered(1), 1);
  std::vector<std::unique_ptr<Client>> waiting;
  for (int i = 0; i < 3; ++i) {
    waiting.push_back(std::make_unique<Client>(host_, port_));
    waiting.back()->Send("GET /slow?waiting HTTP/1.1\r\nHost: a\r\n\r\n");
  }
  std::this_thread::sleep_for(200ms);  // all three wait for the one thread
  const auto stop_began = std::chrono::steady_clock::now();
  std::thread stopping([this] { server_->Stop(); });
  for (auto& w : waiting) {
    Reply r = Split(w->ReadToClose(5s));
    EXPECT_EQ(r.status_line, "HTTP/1.1 503 Service Unavailable");
    EXPECT_EQ(r.Header("Connection"), "close");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - stop_began, 2s);
  held.release.set_value();
  stopping.join();
  Reply r = Split(running.ReadToClose(5s));
  EXPECT_EQ(r.status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(r.Header("Connection"), "close");
  std::lock_guard lock(held.mu);
  EXPECT_EQ(held.order, "held ");
}

// A body takes the room it may need under the bound of bodies in memory before it is read; one
// that finds no room waits, costing no thread, until another gives it back, and is answered 503
// only when none came within the queue's deadline.
TEST_F(ServerTest, ABodyWaitsForRoomInMemoryAnd503OnlyPastTheDeadline) {
  bodies_in_memory_ = 1000;
  Timeouts timeouts;
  timeouts.queue = 1s;
  StartOn("127.0.0.1", timeouts);
  const std::string post = "POST /api/v1/echo HTTP/1.1\r\nHost: a\r\nContent-Length: ";
  auto echoed = [](size_t n) {
    return "{\"status\":true,\"code\":200,\"message\":\"Success\",\"data\":" + std::to_string(n) + "}\n";
  };
  for (bool room_comes : {true, false}) {
    SCOPED_TRACE(room_comes);
    Client large(host_, port_);
    large.Send(post + "800\r\n\r\n" + std::string(10, 'a'));
    std::this_thread::sleep_for(100ms);  // its room taken
    Client small(host_, port_);
    const auto sent = std::chrono::steady_clock::now();
    small.Send(post + "500\r\nConnection: close\r\n\r\n" + std::string(500, 'b'));
    if (room_comes) {
      EXPECT_EQ(small.ReadToClose(300ms), "");
      large.Send(std::string(790, 'a'));
      EXPECT_EQ(Split(large.ReadReply()).body, echoed(800));
      EXPECT_EQ(Split(small.ReadToClose()).body, echoed(500));
    } else {
      Reply r = Split(small.ReadToClose(5s));
      EXPECT_EQ(r.status_line, "HTTP/1.1 503 Service Unavailable");
      EXPECT_GE(std::chrono::steady_clock::now() - sent, timeouts.queue - 50ms);
      large.Send(std::string(790, 'a'));
      EXPECT_EQ(Split(large.ReadReply()).body, echoed(800));
    }
  }
}

// First come first served holds for a kept connection too: its next request, sent while a
// request of another connection waits for the one thread, is answered after that one.
TEST_F(ServerTest, AKeptConnectionsNextRequestQueuesBehindOnesThatWait) {
  HeldRoute held;
  more_routes_ = held.Routes();
  max_requests_ = 1;
  StartOn("127.0.0.1");
  // Both connections are open before their requests come, so that the requests reach the pool in
  // the order they are sent.
  Client kept(host_, port_), other(host_, port_);
  std::this_thread::sleep_for(50ms);
  kept.Send("GET /slow?k1 HTTP/1.1\r\nHost: a\r\n\r\n");
  ASSERT_EQ(held.WaitEntered(1), 1);
  other.Send("GET /slow?w HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
  std::this_thread::sleep_for(100ms);  // it waits for the thread
  kept.Send("GET /slow?k2 HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
  std::this_thread::sleep_for(50ms);
  held.release.set_value();
  EXPECT_EQ(Split(other.ReadToClose()).status_line, "HTTP/1.1 200 OK");
  std::string both = kept.ReadToClose();
  EXPECT_EQ(both.find("HTTP/1.1 200 OK"), 0u) << both;
  EXPECT_NE(both.find("HTTP/1.1 200 OK", 1), std::string::npos) << both;
  std::lock_guard lock(held.mu);
  EXPECT_EQ(held.order, "k1 w k2 ");
}

// A request that has come when the idle bound fires is served, never closed unanswered. The
// race made certain: the one loop is held past the bound by a request it answers itself (its
// route never waits, but this handler takes its time), the idle connection's request comes
// meanwhile, and the loop then meets the bound and the request at once.
TEST_F(ServerTest, ARequestThatCameAsTheIdleBoundFiredIsServed) {
  loops_ = 1;
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  more_routes_ = [&entered, released](router::Router& router) {
    router.Get("/hold-loop", [&entered, released](router::ResponseWriter& w, router::Request&) {
      entered.set_value();
      released.wait();
      router::ResponseSuccess(w, "");
    }, router::Waits::kNever);
  };
  Timeouts timeouts;
  timeouts.idle = 300ms;
  StartOn("127.0.0.1", timeouts);
  const std::string version = "GET /api/v1/version HTTP/1.1\r\nHost: a\r\n\r\n";

  Client holder(host_, port_);
  holder.Send(version);
  ASSERT_EQ(Split(holder.ReadReply()).status_line, "HTTP/1.1 200 OK");
  Client idle(host_, port_);
  idle.Send(version);
  ASSERT_EQ(Split(idle.ReadReply()).status_line, "HTTP/1.1 200 OK");
  const auto idle_from = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(50ms);  // both wait on the loop now
  holder.Send("GET /hold-loop HTTP/1.1\r\nHost: a\r\n\r\n");
  ASSERT_EQ(entered.get_future().wait_for(5s), std::future_status::ready);
  std::this_thread::sleep_until(idle_from + timeouts.idle + 100ms);
  idle.Send(version);
  std::this_thread::sleep_for(50ms);
  release.set_value();
  EXPECT_EQ(Split(holder.ReadReply()).status_line, "HTTP/1.1 200 OK");
  Reply r = Split(idle.ReadReply());
  EXPECT_EQ(r.status_line, "HTTP/1.1 200 OK");
  EXPECT_FALSE(idle.closed());
}

// The other moment of that race: the loop has woken for the idle bound and not yet closed the
// connection when the request comes. The loop is held at that very point while it is sent.
TEST_F(ServerTest, ARequestSentWhileTheLoopMeetsTheIdleBoundIsServed) {
  loops_ = 1;
  const std::string version = "GET /api/v1/version HTTP/1.1\r\nHost: a\r\n\r\n";
  std::atomic<Client*> idle{nullptr};
  std::atomic<int> bounds_met{0};
  at_idle_bound_ = [&] {
    Client* client = idle.load();
    if (client == nullptr || bounds_met++ > 0) return;
    client->Send(version);
    std::this_thread::sleep_for(20ms);  // in the server's socket by now, on loopback
  };
  Timeouts timeouts;
  timeouts.idle = 300ms;
  StartOn("127.0.0.1", timeouts);
  Client client(host_, port_);
  idle = &client;
  Reply r = Split(client.ReadReply());
  EXPECT_EQ(r.status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(bounds_met.load(), 1);
  EXPECT_FALSE(client.closed());
  TearDown();  // before the hook's state goes
  server_.reset();
}

// The head deadline runs from a head's first byte, one total, however the bytes trickle in; a
// connection without a byte of a request closes at the idle bound, counted from the accept and
// from each reply, which kept replies announce.
TEST_F(ServerTest, TheHeadDeadlineRunsFromTheFirstByteAndTheIdleBoundFromEachReply) {
  using Clock = std::chrono::steady_clock;
  Timeouts timeouts;
  timeouts.head = 1500ms;
  timeouts.idle = 3s;
  StartOn("127.0.0.1", timeouts);
  const std::string version = "GET /api/v1/version HTTP/1.1\r\nHost: a\r\n\r\n";

  struct Case {
    const char* name;
    std::chrono::milliseconds silent;  // before the first byte
    std::chrono::milliseconds at_least, at_most;  // when the server closes, from the connect
  } cases[] = {
      {"trickled from the accept", 0ms, 1400ms, 4s},
      {"trickled after a silence", 1s, 2400ms, 5s},
  };
  for (const auto& c : cases) {
    auto start = Clock::now();
    Client slow(host_, port_);
    std::this_thread::sleep_for(c.silent);
    slow.Send("GET /api/v1/version HTTP/1.1\r\nHost: a\r\nX-Pad: ");
    while (!slow.PeerClosed() && Clock::now() - start < 8s) {
      slow.Send("a");
      std::this_thread::sleep_for(20ms);
    }
    auto closed_after = Clock::now() - start;
    EXPECT_GE(closed_after, c.at_least) << c.name;
    EXPECT_LT(closed_after, c.at_most) << c.name;
  }

  // Silent from the accept: the idle bound, not the head deadline.
  auto start = Clock::now();
  Client silent(host_, port_);
  EXPECT_EQ(silent.ReadToClose(8s), "");
  EXPECT_TRUE(silent.closed());
  EXPECT_FALSE(silent.reset());
  EXPECT_GE(Clock::now() - start, 2900ms);

  Client kept(host_, port_);
  for (int i = 0; i < 2; ++i) {
    std::this_thread::sleep_for(2s);  // past the head deadline, within the idle bound
    kept.Send(version);
    Reply r = Split(kept.ReadReply());
    EXPECT_EQ(r.status_line, "HTTP/1.1 200 OK") << i;
    EXPECT_EQ(r.Header("Keep-Alive"), "timeout=3") << i;
  }
  auto replied = Clock::now();
  EXPECT_EQ(kept.ReadToClose(8s), "");
  EXPECT_TRUE(kept.closed());
  EXPECT_FALSE(kept.reset());
  EXPECT_GE(Clock::now() - replied, 2900ms);
}

// A connection waiting for a request costs the server its socket and nothing more: no
// descriptor of its own, no thread. Requests on new connections reuse the worker threads.
TEST_F(ServerTest, AWaitingConnectionCostsItsSocketOnly) {
  StartOn("127.0.0.1");
  const size_t fds = testing::CountEntries("/proc/self/fd");
  std::vector<std::unique_ptr<Client>> waiting;
  // 50 more connections; a reply on the last shows that the server has taken them all.
  auto open_50 = [&] {
    for (int i = 0; i < 50; ++i) waiting.push_back(std::make_unique<Client>(host_, port_));
    waiting.back()->Send("GET /api/v1/version HTTP/1.1\r\nHost: a\r\n\r\n");
    return Split(waiting.back()->ReadReply()).status_line;
  };
  // The count once it holds still: a descriptor another thread holds for a moment is not a cost.
  auto settled_fds = [](size_t want) {
    for (auto end = std::chrono::steady_clock::now() + 2s; std::chrono::steady_clock::now() < end;) {
      if (testing::CountEntries("/proc/self/fd") == want) return want;
      std::this_thread::sleep_for(10ms);
    }
    return testing::CountEntries("/proc/self/fd");
  };
  ASSERT_EQ(open_50(), "HTTP/1.1 200 OK");
  // Two descriptors each in this process: the client's end and the server's.
  EXPECT_EQ(settled_fds(fds + 100), fds + 100);
  const size_t threads = testing::CountEntries("/proc/self/task");
  ASSERT_EQ(open_50(), "HTTP/1.1 200 OK");
  EXPECT_EQ(settled_fds(fds + 200), fds + 200);
  EXPECT_LE(testing::CountEntries("/proc/self/task"), threads + 1);
  waiting.clear();
  const std::string version = "GET /api/v1/version HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n";
  for (int i = 0; i < 20; ++i) ASSERT_EQ(Exchange(version).status_line, "HTTP/1.1 200 OK");
  EXPECT_LE(testing::CountEntries("/proc/self/task"), threads + 3);
}

// Handlers that wait delay no other request, with one loop as with one per core: the loops keep
// accepting and hand requests to workers.
TEST_F(ServerTest, SlowHandlersDelayNoOtherRequest) {
  const std::string version = "GET /api/v1/version HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n";
  for (size_t loops : {size_t{1}, Options().loops}) {
    SCOPED_TRACE(loops);
    HeldRoute held;
    more_routes_ = held.Routes();
    loops_ = loops;
    StartOn("127.0.0.1");
    std::vector<std::unique_ptr<Client>> slow;
    for (int i = 0; i < 3; ++i) {
      slow.push_back(std::make_unique<Client>(host_, port_));
      slow.back()->Send("GET /slow HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
    }
    ASSERT_EQ(held.WaitEntered(3), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Exchange(version).status_line, "HTTP/1.1 200 OK");
    held.release.set_value();
    for (auto& c : slow) EXPECT_EQ(Split(c->ReadToClose()).status_line, "HTTP/1.1 200 OK");
    slow.clear();
    TearDown();
    server_.reset();
  }
}

// Out of descriptors, the listener pauses and accepts again; it never ends, and its log line
// comes at most once a second.
TEST_F(ServerTest, AcceptFailuresPauseTheListenerWithoutEndingIt) {
  LogToFile();
  StartOn("127.0.0.1");
  Client waiting(host_, port_, false);
  bool connected;
  {
    testing::OpenFilesSoftLimit none_left(static_cast<rlim_t>(testing::LowestFreeDescriptor()));
    ASSERT_TRUE(none_left.ok());
    connected = waiting.Connect() &&
                waiting.Send("GET /api/v1/version HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
    std::this_thread::sleep_for(300ms);  // the server meets the limit several times meanwhile
  }
  ASSERT_TRUE(connected);
  EXPECT_EQ(Split(waiting.ReadToClose()).status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(Exchange("GET /api/v1/version HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n").status_line,
            "HTTP/1.1 200 OK");
  server_->Stop();
  std::string log = Log();
  EXPECT_NE(log.find("\terror\t"), std::string::npos) << log;
  const std::string line = "{server} http: Accept error: too many open files; retrying in 5ms\n";
  EXPECT_NE(log.find(line), std::string::npos) << log;
  size_t lines = 0;
  for (size_t at = log.find("Accept error"); at != std::string::npos; at = log.find("Accept error", at + 1)) ++lines;
  EXPECT_LT(lines, 3u) << log;
}

TEST(LogLimiter, OneLineAnIntervalThenTheCountOfTheRest) {
  LogLimiter limiter(1s);
  const auto t0 = LogLimiter::Clock::time_point() + 100s;
  long held_back = -1;
  EXPECT_TRUE(limiter.Allow(t0, held_back));
  EXPECT_EQ(held_back, 0);
  EXPECT_FALSE(limiter.Allow(t0 + 1ms, held_back));
  EXPECT_FALSE(limiter.Allow(t0 + 999ms, held_back));
  EXPECT_TRUE(limiter.Allow(t0 + 1s, held_back));
  EXPECT_EQ(held_back, 2);
  EXPECT_TRUE(limiter.Allow(t0 + 5s, held_back));
  EXPECT_EQ(held_back, 0);
  EXPECT_EQ(HeldBackText(0), "");
  EXPECT_EQ(HeldBackText(2), " (and 2 more like it since the last line)");
}

}  // namespace
}  // namespace verolin::server
