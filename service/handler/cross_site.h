#pragma once
// Telling the service's own pages and programs from pages of other sites, and keeping the latter
// from changing anything.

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

// Who sent a request, as far as its headers tell.
enum class Caller {
  // Nothing of a browser: the add-ins (no User-Agent), curl, 1C's HTTP client, Python, Node's fetch.
  kProgram,
  // A call of this service's own page: a fetch (Sec-Fetch-Mode cors, same-origin or no-cors) with
  // Sec-Fetch-Site same-origin or an own Origin (IsOwnOrigin, or exactly the allowed origin); or,
  // where the browser sends no fetch metadata, a request with an own Origin or a Referer whose
  // origin is the very host and port the request was sent to. Never a navigation or a prefetch.
  kOwnPage,
  // A browser that says the page is another site's: any other Origin ("null" too), or
  // Sec-Fetch-Site cross-site or same-site.
  kOtherSite,
  // A browser's request that is no call of this service's own page. A navigation of any kind:
  // typed, bookmarked, a link opened from another program, a redirect (Sec-Fetch-Mode navigate,
  // Sec-Fetch-Site none, Upgrade-Insecure-Requests, an Accept of a page). A prefetch or prerender
  // that another page's speculation rules asked for (Sec-Purpose or Purpose naming either), which
  // the browser sends as Sec-Fetch-Site none with that page's Referer. Or a request that shows a
  // browser (a "Mozilla/..." User-Agent, an Accept of an image, a Referer, a Sec-Fetch- header
  // other than a lone Sec-Fetch-Mode, which Node's fetch sends) and no sign of an own page:
  // browsers send no fetch metadata to names they do not count as local (0.0.0.0,
  // [::ffff:127.0.0.1], the computer's name, its network addresses), and a page can leave out its
  // Referer, so an image or a link of any page looks so there.
  kNoOwnCall,
};
Caller CallerOf(const router::Request& r, const SiteSettings& site);

// Answers requests of kOtherSite callers with the 403 envelope, on every route below it. An own
// Origin passes whatever Sec-Fetch-Site says (the interface opened at localhost calling 127.0.0.1
// is cross-site to the browser). GET settings holds the register's password, and a WebSocket
// handshake is a GET with the page's Origin that no CORS rule guards in the browser: no page of
// another site may reach them. "*" names no origin, so by default no other site gets through.
router::Middleware RefuseCrossSite(SiteSettings settings);

// For callers that are pages of other sites or no call of the own page (kOtherSite, kNoOwnCall),
// runs the rest of the chain with the last message left as it is (router::LastMessageKept): what
// such a request sends, a not-found or not-allowed reply included, leaves nothing for the add-ins
// to read back. Installed on the root, before every route.
router::Middleware KeepLastMessageFromOtherPages(SiteSettings settings);

// `handler`, for a route that acts (closes the shift, prints, opens the drawer, changes a
// setting, reads-and-clears the last message), refused with the 403 envelope for kNoOwnCall
// callers; other callers reach it as RefuseCrossSite judged them.
router::Handler ActsOnlyForOwnPages(router::Handler handler, SiteSettings settings);

}  // namespace verolin::handler
