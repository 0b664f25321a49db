#pragma once
// Refusing requests that a browser sends on behalf of a page of another site.

#include <string>
#include <string_view>

#include "service/router/http.h"
#include "service/router/served_names.h"

namespace verolin::handler {

// What the check takes from the settings at start.
struct SiteSettings {
  std::string allowed_origin = "*";  // Server.Cors.AllowedOrigin, as the CORS header sends it
  router::ServedNames served{};      // the names and addresses the service answers to
  std::string port = "8900";         // Server.Port, the port the service listens on
};

// True when `origin` is a page of this service: scheme http, and either the host and port
// `request_host` (the request's Host) names, or this computer itself (ServedNames::IsThisComputer:
// loopback, its interface addresses, localhost, its names) at the service's port. A page at any
// other IP literal may be anyone's: a Host check that serves every address says nothing of it.
bool IsOwnOrigin(std::string_view origin, std::string_view request_host, const SiteSettings& site);

// Answers browser requests for pages of other origins with the 403 envelope: an "Origin" that is
// not the service's own (IsOwnOrigin) nor exactly `allowed_origin`, or no "Origin" with
// "Sec-Fetch-Site" cross-site or same-site. An own Origin passes whatever Sec-Fetch-Site says (the
// interface opened at localhost calling 127.0.0.1 is cross-site to the browser). Requests without
// these headers (the add-ins, point-of-sale programs, the address bar) pass. Some GET routes change
// state (closing the shift, the drawer) and GET settings holds the register's password: a page the
// till's browser opens must not reach them. A WebSocket handshake is such a GET with the page's
// Origin, which no CORS rule guards in the browser: it is judged the same way. "*" names no
// origin, so by default no other site gets through.
router::Middleware RefuseCrossSite(SiteSettings settings);

}  // namespace verolin::handler
