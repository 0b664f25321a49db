#include "service/handler/cross_site.h"

#include <charconv>

#include "common/ascii.h"
#include "common/log_text.h"
#include "logging/applog.h"
#include "service/router/envelope.h"

namespace verolin::handler {
namespace {

// The port as a number; 0 for anything that is not one.
unsigned PortNumber(std::string_view port) {
  unsigned n = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), n);
  return ec == std::errc() && end == port.data() + port.size() && n <= 65535 ? n : 0;
}

// The port of a host[:port]: 80 when it gives none.
unsigned PortOf(const router::HostPort& authority) {
  return authority.port.empty() ? 80u : PortNumber(authority.port);
}

bool IsFromOtherSite(const router::Request& r) {
  std::string fetch_site = r.headers.Get("Sec-Fetch-Site");
  return EqualFoldAscii(fetch_site, "cross-site") || EqualFoldAscii(fetch_site, "same-site");
}

}  // namespace

bool IsOwnOrigin(std::string_view origin, std::string_view request_host, const SiteSettings& site) {
  constexpr std::string_view kScheme = "http://";
  if (origin.size() <= kScheme.size() || !EqualFoldAscii(origin.substr(0, kScheme.size()), kScheme)) return false;
  std::optional<router::HostPort> page = router::SplitHostPort(origin.substr(kScheme.size()));
  if (!page) return false;
  unsigned page_port = PortOf(*page);
  if (page_port == 0) return false;
  // A page calling its own host and port: whoever serves that address served the page too (a
  // served name only, so that the check holds without the Host check before it).
  if (std::optional<router::HostPort> asked = router::SplitHostPort(request_host);
      asked && router::SameHostName(page->host, asked->host) && PortOf(*asked) == page_port &&
      site.served.Serves(page->host)) {
    return true;
  }
  return page_port == PortNumber(site.port) && site.served.IsThisComputer(page->host);
}

router::Middleware RefuseCrossSite(SiteSettings settings) {
  return [settings = std::move(settings)](router::Handler next) -> router::Handler {
    return [settings, next = std::move(next)](router::ResponseWriter& w, router::Request& r) {
      std::string origin = r.headers.Get("Origin");
      bool refused = origin.empty() ? IsFromOtherSite(r)
                                    : origin != settings.allowed_origin &&
                                          !IsOwnOrigin(origin, r.headers.Get("Host"), settings);
      if (refused) {
        logging::Warn("{http-access} cross-site request refused: %s %s from origin %q", r.method, LogText(r.path),
                      origin);
        router::ResponseForbidden(w, "requests from pages of other sites are refused; allow the page's "
                                     "origin in Server.Cors.AllowedOrigin");
        return;
      }
      next(w, r);
    };
  };
}

}  // namespace verolin::handler
