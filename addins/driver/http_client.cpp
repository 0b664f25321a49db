// The one translation unit of the add-ins that includes Boost.Beast.
#include "addins/driver/http_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <exception>

namespace driver {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Checks shape only: at most 253 characters, labels of 1 to 63 letters, digits or hyphens that
// neither start nor end with a hyphen; "two..dots" fails on the empty label, "trail-.example" on
// the hyphen before the dot.
bool IsHostName(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  size_t label = 0;
  char previous = '.';
  for (char c : host) {
    if (c == '.') {
      if (label == 0 || previous == '-') return false;
      label = 0;
    } else if (IsLetter(c) || IsDigit(c) || c == '-') {
      if (label == 0 && c == '-') return false;
      if (++label > 63) return false;
    } else {
      return false;
    }
    previous = c;
  }
  // A trailing dot leaves an empty last label, so "example." is rejected like a trailing hyphen.
  return label > 0 && previous != '-';
}

// The host as the resolver wants it: IPv6 literals without their brackets.
std::string ResolverHost(std::string_view host) {
  // Relies on Exchange's precondition: a host starting with '[' passed IsValidHost and so ends
  // with ']', turning "[::1]" into "::1".
  if (host.size() >= 2 && host.front() == '[') return std::string(host.substr(1, host.size() - 2));
  return std::string(host);
}

// Runs the pending operation on `ioc` to its end; the stream's expiry bounds it.
void RunOne(asio::io_context& ioc) {
  // run() leaves the context stopped once its work is done; without restart() every later run()
  // would return at once and the handler would never set `ec`.
  ioc.restart();
  ioc.run();
}

}  // namespace

bool IsValidHost(std::string_view host) {
  error_code ec;
  // Needs more than two characters, so "[]" is rejected rather than parsed as an empty address.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    asio::ip::make_address_v6(std::string(host.substr(1, host.size() - 2)), ec);
    return !ec;
  }
  asio::ip::make_address_v4(std::string(host), ec);
  return !ec || IsHostName(host);
}

bool IsValidPort(std::string_view port) {
  // Five digits at most, checked before summing, keeps `value` within 99999 and away from
  // overflow.
  if (port.empty() || port.size() > 5) return false;
  int value = 0;
  for (char c : port) {
    if (!IsDigit(c)) return false;
    value = value * 10 + (c - '0');
  }
  return value >= 1 && value <= 65535;
}

HttpOutcome HttpClient::Exchange(std::string_view host, std::string_view port,
                                 std::string_view method, std::string_view target,
                                 std::string_view body) const {
  HttpOutcome out;
  try {
    asio::io_context ioc;
    tcp::resolver resolver(ioc);
    error_code ec;
    // numeric_service takes the port only as a number, with no service-name lookup.
    auto endpoints = resolver.resolve(ResolverHost(host), std::string(port),
                                      tcp::resolver::numeric_service, ec);
    if (ec) {
      out.error = "cannot resolve " + std::string(host) + ": " + ec.message();
      return out;
    }
    beast::tcp_stream stream(ioc);
    // The expiry is set anew before each step, so every single wait, not the whole exchange, gets
    // `wait_`; when it passes, the pending operation ends with an error and RunOne returns.
    stream.expires_after(wait_);
    // The handler runs inside RunOne on this thread, so `ec` holds its result when checked just
    // after.
    stream.async_connect(endpoints, [&](error_code e, const tcp::endpoint&) { ec = e; });
    RunOne(ioc);
    if (ec) {
      out.error = "cannot connect to " + std::string(host) + ":" + std::string(port) + ": " +
                  ec.message();
      return out;
    }

    // 11 is HTTP/1.1 in Beast's version numbering.
    http::request<http::string_body> request(http::string_to_verb(method), target, 11);
    request.set(http::field::host, std::string(host) + ":" + std::string(port));
    request.set("Charset", "utf-8");
    request.set(http::field::content_type, "application/json");
    request.set(http::field::accept, "application/json");
    request.body() = std::string(body);
    // Sets Content-Length from the body, 0 for an empty one.
    request.prepare_payload();
    stream.expires_after(wait_);
    http::async_write(stream, request, [&](error_code e, size_t) { ec = e; });
    RunOne(ioc);
    if (ec) {
      out.error = "cannot send the request: " + ec.message();
      return out;
    }

    http::response_parser<http::string_body> parser;
    // A longer body makes a read fail, ending the loop below with an error.
    parser.body_limit(kMaxReplyBody);
    beast::flat_buffer buffer;
    // A close before the message ends is an error; a reply framed until close completes at end of
    // stream.
    while (!parser.is_done()) {
      stream.expires_after(wait_);
      http::async_read_some(stream, buffer, parser, [&](error_code e, size_t) { ec = e; });
      RunOne(ioc);
      if (ec) break;
    }
    // The status is kept even when the body then breaks off, so a cut reply still reports 200.
    if (parser.is_header_done()) out.status = static_cast<int>(parser.get().result_int());
    out.body = parser.get().body();
    if (ec) {
      out.error = "cannot read the reply: " + ec.message();
      return out;
    }
    // Set before shutdown, whose error lands in `ec` but is no longer checked.
    out.body_complete = true;
    stream.socket().shutdown(tcp::socket::shutdown_both, ec);
  } catch (const std::exception& e) {
    out.body_complete = false;
    out.error = e.what();
  }
  return out;
}

}  // namespace driver
