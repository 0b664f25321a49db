#pragma once
// Refusing requests that a browser sends on behalf of a page of another site.

#include <string>
#include <string_view>

#include "service/router/http.h"

namespace verolin::handler {

// True when a browser sent the request for a page of another origin: "Sec-Fetch-Site" says
// cross-site or same-site, or an "Origin" names another host than the request's "Host". Requests
// without these headers (the add-ins, point-of-sale programs, the address bar) are never cross-site.
bool IsCrossSiteRequest(const router::Request& r);

// Answers cross-site browser requests with the 403 envelope, unless their Origin is exactly
// `allowed_origin` (Server.Cors.AllowedOrigin as copied at start). Some GET routes change state
// (closing the shift, the drawer) and GET settings holds the register's password: a page the
// till's browser opens must not reach them. "*" names no origin, so by default no other site gets
// through.
router::Middleware RefuseCrossSite(std::string allowed_origin);

}  // namespace verolin::handler
