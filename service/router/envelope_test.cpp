/*
 * Tests the envelope writers by recording each reply in a ResponseRecorder. Each case compares the
 * status, the content type and the exact body bytes, then drains the last message with
 * TakeLastMessage. Further tests check the not-found and not-allowed texts and that Content-Type
 * replaces earlier values. A threaded test checks that the last message is never seen torn under
 * concurrent sets and takes.
 */
#include "service/router/envelope.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

namespace verolin::router {
namespace {

// Status, Content-Type value and body of one recorded reply.
struct Written {
  int status;
  std::string type;
  std::string body;
};

// A fresh recorder per call gives every case its own status and headers; a reused one would keep
// the first status.
Written Capture(const std::function<void(ResponseWriter&)>& write) {
  ResponseRecorder w;
  write(w);
  return {w.response().status, w.response().headers.Get("Content-Type"), std::string(w.response().body.view())};
}

// Rows run in order and share the last message. The Forbidden and ResponseWrite rows expect
// "Success" only because the previous row's TakeLastMessage left it there; neither writer stores a
// message. The NaN row expects "kept" because the message is stored before Line fails.
TEST(Envelope, WritesExactBytesAndStoresTheLastMessage) {
  struct Case {
    std::function<void(ResponseWriter&)> write;
    int status;
    const char* body;
    const char* last;
  } cases[] = {
      {[](ResponseWriter& w) { ResponseSuccess(w, ""); }, 200,
       "{\"status\":true,\"code\":200,\"message\":\"Success\"}\n", "Success"},
      {[](ResponseWriter& w) { ResponseSuccess(w, "done"); }, 200,
       "{\"status\":true,\"code\":200,\"message\":\"done\"}\n", "done"},
      {[](ResponseWriter& w) { ResponseSuccessWithData(w, "", nullptr); }, 200,
       "{\"status\":true,\"code\":200,\"message\":\"Success\",\"data\":null}\n", "Success"},
      {[](ResponseWriter& w) { ResponseSuccessWithData(w, "", {{"document", 5}, {"shift", 2}}); }, 200,
       "{\"status\":true,\"code\":200,\"message\":\"Success\",\"data\":{\"document\":5,\"shift\":2}}\n",
       "Success"},
      {[](ResponseWriter& w) { ResponseSuccessWithData(w, "", "1.0.5"); }, 200,
       "{\"status\":true,\"code\":200,\"message\":\"Success\",\"data\":\"1.0.5\"}\n", "Success"},
      {[](ResponseWriter& w) { ResponseBadRequest(w, "ошибочное значение"); }, 400,
       "{\"status\":false,\"code\":400,\"message\":\"Bad Request\",\"error\":\"ошибочное значение\"}\n",
       "ошибочное значение"},
      {[](ResponseWriter& w) { ResponseBadRequest(w, ""); }, 400,
       "{\"status\":false,\"code\":400,\"message\":\"Bad Request\",\"error\":\"Bad Request\"}\n", "Bad Request"},
      {[](ResponseWriter& w) { ResponseNotFound(w, ""); }, 404,
       "{\"status\":false,\"code\":404,\"message\":\"Not Found\",\"error\":\"Not Found\"}\n", "Not Found"},
      {[](ResponseWriter& w) { ResponseMethodNotAllowed(w, ""); }, 405,
       "{\"status\":false,\"code\":405,\"message\":\"Method Not Allowed\",\"error\":\"Method Not Allowed\"}\n",
       "Method Not Allowed"},
      // A payload JSON cannot hold: the status goes out, the body stays empty.
      {[](ResponseWriter& w) { ResponseSuccessWithData(w, "kept", std::nan("")); }, 200, "", "kept"},
      {[](ResponseWriter& w) { ResponseSuccessWithData(w, "<ok>", {{"a&b", {1.5, true}}}); }, 200,
       "{\"status\":true,\"code\":200,\"message\":\"\\u003cok\\u003e\",\"data\":{\"a\\u0026b\":[1.5,true]}}\n",
       "<ok>"},
      {[](ResponseWriter& w) { ResponseForbidden(w, "no \"page\""); }, 403,
       "{\"status\":false,\"code\":403,\"message\":\"Forbidden\",\"error\":\"no \\\"page\\\"\"}\n", "Success"},
      {[](ResponseWriter& w) { ResponseWrite(w, 201, {{"x", "<"}}); }, 201, "{\"x\":\"\\u003c\"}\n", "Success"},
      {[](ResponseWriter& w) { ResponseBadRequest(w, "a<b> & c"); }, 400,
       "{\"status\":false,\"code\":400,\"message\":\"Bad Request\",\"error\":\"a\\u003cb\\u003e \\u0026 c\"}\n",
       "a<b> & c"},
  };
  for (const auto& c : cases) {
    Written got = Capture(c.write);
    EXPECT_EQ(got.status, c.status) << c.body;
    EXPECT_EQ(got.type, "application/json");
    EXPECT_EQ(got.body, c.body);
    // Draining after every row is what lets the next row's expected value start from "Success".
    EXPECT_EQ(TakeLastMessage(), c.last);
  }
}

// The text uses the target as sent, with its query "?x=1", while path is left out of it.
TEST(Envelope, NotFoundAndNotAllowedNameMethodAndTarget) {
  Request r;
  r.method = "GET";
  r.path = "/api/v1/nothing";
  r.target = "/api/v1/nothing?x=1";
  Written nf = Capture([&](ResponseWriter& w) { HandlerNotFound(w, r); });
  EXPECT_EQ(nf.status, 404);
  EXPECT_EQ(nf.body,
            "{\"status\":false,\"code\":404,\"message\":\"Not Found\","
            "\"error\":\"not found method GET at URI /api/v1/nothing?x=1\"}\n");
  r.method = "POST";
  r.target = "/api/v1/version";
  Written na = Capture([&](ResponseWriter& w) { HandlerMethodNotAllowed(w, r); });
  EXPECT_EQ(na.status, 405);
  EXPECT_EQ(na.body,
            "{\"status\":false,\"code\":405,\"message\":\"Method Not Allowed\","
            "\"error\":\"not allowed method POST at URI /api/v1/version\"}\n");
}

// Starts with two Content-Type values. Exactly one field must remain, and it must be found with a
// lower-case name.
TEST(Envelope, ContentTypeReplacesAnEarlierOne) {
  ResponseRecorder w;
  w.Header().Set("Content-Type", "text/html");
  w.Header().Add("Content-Type", "text/plain");
  ResponseSuccess(w, "");
  auto fields = w.response().headers.fields();
  EXPECT_EQ(std::count_if(fields.begin(), fields.end(), [](auto& f) { return f.first == "Content-Type"; }), 1);
  EXPECT_EQ(w.response().headers.Get("content-type"), "application/json");
}

// The second take returning "Success" shows the reset. In the loop, a take may see another
// thread's a or b, or "Success" when another thread took in between. Anything else means a partial
// copy, which the 1000-byte strings would expose.
TEST(LastMessage, TakeLeavesSuccessAndIsWholeAcrossThreads) {
  SetLastMessage("boom");
  EXPECT_EQ(TakeLastMessage(), "boom");
  EXPECT_EQ(TakeLastMessage(), "Success");
  std::string a(1000, 'a'), b(1000, 'b');
  std::vector<std::thread> writers;
  std::atomic<bool> torn{false};
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        SetLastMessage(t % 2 ? a : b);
        std::string got = TakeLastMessage();
        // Atomic because four threads may set it at once.
        if (got != a && got != b && got != "Success") torn = true;
      }
    });
  }
  for (auto& th : writers) th.join();
  EXPECT_FALSE(torn);
}

}  // namespace
}  // namespace verolin::router
