#include "service/handler/cross_site.h"

#include <charconv>

#include "common/ascii.h"
#include "common/gofmt.h"
#include "common/log_text.h"
#include "logging/applog.h"
#include "service/router/envelope.h"

namespace verolin::handler {
namespace {

constexpr std::string_view kScheme = "http://";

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

bool StartsWithFold(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualFoldAscii(text.substr(0, prefix.size()), prefix);
}

// The host[:port] of an http origin ("http://host:port"); nothing for any other scheme.
std::optional<router::HostPort> HttpAuthority(std::string_view origin) {
  if (origin.size() <= kScheme.size() || !StartsWithFold(origin, kScheme)) return std::nullopt;
  std::optional<router::HostPort> page = router::SplitHostPort(origin.substr(kScheme.size()));
  if (!page || PortOf(*page) == 0) return std::nullopt;
  return page;
}

// A page at the very host and port the request was sent to (a served name only, so that the
// check holds without the Host check before it): whoever serves that address served the page.
bool IsPageOfHost(const router::HostPort& page, std::string_view request_host, const SiteSettings& site) {
  std::optional<router::HostPort> asked = router::SplitHostPort(request_host);
  return asked && router::SameHostName(page.host, asked->host) && PortOf(*asked) == PortOf(page) &&
         site.served.Serves(page.host);
}

// A Referer naming a page at the host and port the request was sent to. Browsers leave the
// user name and the fragment out of it, so its origin ends at the first "/", "?" or "#".
bool IsOwnReferer(std::string_view referer, std::string_view request_host, const SiteSettings& site) {
  size_t end = referer.find_first_of("/?#", referer.size() > kScheme.size() ? kScheme.size() : referer.size());
  std::optional<router::HostPort> page = HttpAuthority(referer.substr(0, end));
  return page && IsPageOfHost(*page, request_host, site);
}

bool ContainsFold(std::string_view text, std::string_view word) {
  for (size_t at = 0; at + word.size() <= text.size(); ++at) {
    if (StartsWithFold(text.substr(at), word)) return true;
  }
  return false;
}

// Accept values a browser sends for a page or a frame; programs ask for JSON or */*.
bool AcceptsPage(std::string_view accept) {
  return ContainsFold(accept, "text/html") || ContainsFold(accept, "application/xhtml+xml");
}

// The modes of a fetch or a subresource; navigate and websocket are not among them.
bool IsFetchMode(std::string_view mode) {
  return EqualFoldAscii(mode, "cors") || EqualFoldAscii(mode, "same-origin") || EqualFoldAscii(mode, "no-cors");
}

bool IsCrossSite(std::string_view fetch_site) {
  return EqualFoldAscii(fetch_site, "cross-site") || EqualFoldAscii(fetch_site, "same-site");
}

// What the headers of a request say of its sender, read in one pass.
struct Signs {
  std::string_view origin;
  std::string_view fetch_site;
  std::string_view fetch_mode;
  std::string_view referer;
  std::string_view host;
  bool browser = false;
  bool navigation = false;   // an Accept of a page, Upgrade-Insecure-Requests, Sec-Fetch-Mode navigate
  bool speculative = false;  // Sec-Purpose or Purpose naming prefetch or prerender
};

Signs SignsOf(const router::Request& r) {
  Signs s;
  bool host_seen = false;
  for (const auto& [name, value] : r.headers.fields()) {
    if (EqualFoldAscii(name, "Host")) {
      if (!host_seen) s.host = value;
      host_seen = true;
    } else if (EqualFoldAscii(name, "Origin")) {
      if (s.origin.empty()) s.origin = value;
    } else if (EqualFoldAscii(name, "Referer")) {
      if (s.referer.empty()) s.referer = value;
      s.browser = s.browser || !value.empty();
    } else if (EqualFoldAscii(name, "Sec-Fetch-Site")) {
      if (s.fetch_site.empty()) s.fetch_site = value;
      s.browser = true;
    } else if (EqualFoldAscii(name, "Sec-Fetch-Mode")) {
      // Node's fetch sends a lone "cors": only a navigation tells of a browser.
      if (s.fetch_mode.empty()) s.fetch_mode = value;
      s.navigation = s.navigation || EqualFoldAscii(value, "navigate");
    } else if (StartsWithFold(name, "Sec-Fetch-")) {
      s.browser = true;
    } else if (EqualFoldAscii(name, "Sec-Purpose") || EqualFoldAscii(name, "Purpose")) {
      s.speculative = s.speculative || ContainsFold(value, "prefetch") || ContainsFold(value, "prerender");
    } else if (EqualFoldAscii(name, "Upgrade-Insecure-Requests")) {
      s.navigation = true;
    } else if (EqualFoldAscii(name, "User-Agent")) {
      s.browser = s.browser || StartsWithFold(value, "Mozilla/");
    } else if (EqualFoldAscii(name, "Accept")) {
      s.navigation = s.navigation || AcceptsPage(value);
      s.browser = s.browser || ContainsFold(value, "image/");
    }
  }
  s.browser = s.browser || s.navigation || s.speculative || !s.origin.empty();
  return s;
}

// A call that the service's own page makes (see Caller::kOwnPage); `own_origin` tells whether
// the request's Origin, if any, is the service's.
bool IsOwnPagesCall(const Signs& s, bool own_origin, const SiteSettings& site) {
  if (s.navigation || s.speculative) return false;
  if (!s.fetch_site.empty()) {
    return IsFetchMode(s.fetch_mode) &&
           (EqualFoldAscii(s.fetch_site, "same-origin") || (own_origin && IsCrossSite(s.fetch_site)));
  }
  return own_origin || IsOwnReferer(s.referer, s.host, site);
}

// What kind of browser request a refused one was, for the log.
std::string_view KindOf(const Signs& s) {
  if (s.speculative) return "a prefetch or prerender";
  if (s.navigation || EqualFoldAscii(s.fetch_site, "none")) return "a navigation";
  return "from no page of this service";
}

}  // namespace

bool IsOwnOrigin(std::string_view origin, std::string_view request_host, const SiteSettings& site) {
  std::optional<router::HostPort> page = HttpAuthority(origin);
  if (!page) return false;
  if (IsPageOfHost(*page, request_host, site)) return true;
  return PortOf(*page) == PortNumber(site.port) && site.served.IsThisComputer(page->host);
}

Caller CallerOf(const router::Request& r, const SiteSettings& site) {
  const Signs s = SignsOf(r);
  const bool own_origin =
      !s.origin.empty() && (s.origin == site.allowed_origin || IsOwnOrigin(s.origin, s.host, site));
  if (!s.origin.empty() ? !own_origin : IsCrossSite(s.fetch_site)) return Caller::kOtherSite;
  if (!s.browser) return Caller::kProgram;
  return IsOwnPagesCall(s, own_origin, site) ? Caller::kOwnPage : Caller::kNoOwnCall;
}

router::Middleware RefuseCrossSite(SiteSettings settings) {
  return [settings = std::move(settings)](router::Handler next) -> router::Handler {
    return [settings, next = std::move(next)](router::ResponseWriter& w, router::Request& r) {
      if (CallerOf(r, settings) != Caller::kOtherSite) return next(w, r);
      logging::Warn("{http-access} cross-site request refused: %s %s from origin %q", LogText(r.method), LogText(r.path),
                    r.headers.Get("Origin"));
      router::ResponseForbidden(w, "requests from pages of other sites are refused; allow the page's "
                                   "origin in Server.Cors.AllowedOrigin");
    };
  };
}

router::Middleware KeepLastMessageFromOtherPages(SiteSettings settings) {
  return [settings = std::move(settings)](router::Handler next) -> router::Handler {
    return [settings, next = std::move(next)](router::ResponseWriter& w, router::Request& r) {
      Caller caller = CallerOf(r, settings);
      if (caller != Caller::kOtherSite && caller != Caller::kNoOwnCall) return next(w, r);
      router::LastMessageKept kept;
      next(w, r);
    };
  };
}

router::Handler ActsOnlyForOwnPages(router::Handler handler, SiteSettings settings) {
  return [handler = std::move(handler), settings = std::move(settings)](router::ResponseWriter& w,
                                                                        router::Request& r) {
    if (CallerOf(r, settings) != Caller::kNoOwnCall) return handler(w, r);
    logging::Warn("{http-access} browser request refused, %s: %s %s", KindOf(SignsOf(r)), LogText(r.method),
                  LogText(r.path));
    router::ResponseForbidden(w, Sprintf("a browser changes nothing here unless it comes from the service's own "
                                         "page; open http://127.0.0.1:%s/ on this computer",
                                         settings.port));
  };
}

}  // namespace verolin::handler
