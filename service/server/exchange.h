#pragma once
// The exchange: a parsed head made a router request, the handler run on it with its body read as
// the handler asks, and the reply made (Connection::Respond and MakeReply, on the thread that
// answers: a worker, an accepting thread, or the loop for a request answered at once); and the
// server's own plain replies.

#include <string>

#include "service/server/net_types.h"
#include "service/server/reply_body.h"

namespace verolin::server {

// A reply of the server's own, after which the connection closes.
http::response<ReplyBody> PlainReply(int status, const std::string& text);

// The reply to a connection beyond the bound, as bytes; small enough for any new socket's buffer.
const std::string& BusyReply();

}  // namespace verolin::server
