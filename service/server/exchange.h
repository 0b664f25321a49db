#pragma once
// The exchange, without a socket: a parsed head made a router request, the handler run on it with
// its body read from memory (on a worker, or on the loop for a request answered at once), and the
// reply made from what the handler wrote; and the server's own plain replies.

#include <optional>
#include <string>

#include "common/error.h"
#include "service/router/http.h"
#include "service/server/net_types.h"
#include "service/server/reply_body.h"

namespace verolin::server {

// One request as a worker takes it: head and body in memory. The loop fills it, the thread that
// runs the handler fills `recorder` or `failure`, and the loop writes the reply; one thread at a
// time holds it, handed over through the worker pool's lock and the loop's post.
struct Job {
  router::Request request;
  std::string body;
  Error body_error;       // what ended the body early, handed to the handler after its bytes
  size_t body_read = 0;   // how much of `body` the handler has read
  router::ResponseRecorder recorder;   // what the handler wrote
  std::optional<std::string> failure;  // what the handler threw
};

// The router request for a parsed head whose first byte came at `arrived`, its body to come from
// `job.body`; or the reply the server makes itself (a target it does not take: 400; OPTIONS *: 200).
std::optional<http::response<ReplyBody>> MakeRequest(const http::request_parser<http::buffer_body>& parsed,
                                                     const std::string& remote, Clock::time_point arrived,
                                                     Job& job);

// Runs `handler` on the job's request; a throw is kept in `failure`.
void RunHandler(const router::Handler& handler, Job& job);

// The reply to send for what the handler made (500 instead of a header holding CR, LF or NUL).
http::response<ReplyBody> MakeReply(const Job& job, unsigned version);

// A reply of the server's own, after which the connection closes.
http::response<ReplyBody> PlainReply(int status, const std::string& text);

// The reply to a connection beyond the bound, as bytes; small enough for any new socket's buffer.
const std::string& BusyReply();

}  // namespace verolin::server
