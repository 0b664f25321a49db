#pragma once
// The checks of a request head that decide whether its body can be framed as the client framed
// it (Transfer-Encoding) and whether it names one host. A request that fails them is answered
// and its connection closed, so that no byte of its body is ever read as a request of its own.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace verolin::server {

struct HeadCheck {
  int status = 0;      // 400 or 501: answer with `reply` and close; 0: serve the request
  std::string reply;   // the plain-text body of that answer
  bool close = false;  // serve it, then close the connection (HTTP/1.0 with Transfer-Encoding)
};

// `version` as the parser gives it (10, 11); `hosts` the number of Host fields;
// `transfer_encodings` the values of the Transfer-Encoding fields in their order; `chunked`
// whether the parser is reading the body as chunked.
HeadCheck CheckHead(unsigned version, size_t hosts, const std::vector<std::string_view>& transfer_encodings,
                    bool chunked);

}  // namespace verolin::server
