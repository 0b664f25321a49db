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

bool IsFromOtherSite(const router::Request& r) {
  std::string fetch_site = r.headers.Get("Sec-Fetch-Site");
  return EqualFoldAscii(fetch_site, "cross-site") || EqualFoldAscii(fetch_site, "same-site");
}

}  // namespace

bool IsOwnOrigin(std::string_view origin, const router::ServedNames& served, std::string_view port) {
  constexpr std::string_view kScheme = "http://";
  if (origin.size() <= kScheme.size() || !EqualFoldAscii(origin.substr(0, kScheme.size()), kScheme)) return false;
  std::optional<router::HostPort> parts = router::SplitHostPort(origin.substr(kScheme.size()));
  if (!parts || !served.Serves(parts->host)) return false;
  unsigned own = PortNumber(port);
  return own != 0 && (parts->port.empty() ? 80u : PortNumber(parts->port)) == own;
}

router::Middleware RefuseCrossSite(SiteSettings settings) {
  return [settings = std::move(settings)](router::Handler next) -> router::Handler {
    return [settings, next = std::move(next)](router::ResponseWriter& w, router::Request& r) {
      std::string origin = r.headers.Get("Origin");
      bool refused = origin.empty() ? IsFromOtherSite(r)
                                    : origin != settings.allowed_origin &&
                                          !IsOwnOrigin(origin, settings.served, settings.port);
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
