#include "service/handler/cross_site.h"

#include "common/ascii.h"
#include "common/log_text.h"
#include "logging/applog.h"
#include "service/router/envelope.h"

namespace verolin::handler {
namespace {

// "http://host:port" -> "host:port"; empty for anything that is not an http(s) origin.
std::string_view OriginAuthority(std::string_view origin) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (origin.size() > scheme.size() && EqualFoldAscii(origin.substr(0, scheme.size()), scheme)) {
      origin.remove_prefix(scheme.size());
      return origin.substr(0, origin.find('/'));
    }
  }
  return {};
}

}  // namespace

bool IsCrossSiteRequest(const router::Request& r) {
  std::string fetch_site = r.headers.Get("Sec-Fetch-Site");
  if (EqualFoldAscii(fetch_site, "cross-site") || EqualFoldAscii(fetch_site, "same-site")) return true;
  std::string origin = r.headers.Get("Origin");
  if (origin.empty()) return false;
  std::string_view authority = OriginAuthority(origin);
  return authority.empty() || !EqualFoldAscii(authority, r.headers.Get("Host"));
}

router::Middleware RefuseCrossSite(std::string allowed_origin) {
  return [allowed_origin = std::move(allowed_origin)](router::Handler next) -> router::Handler {
    return [allowed_origin, next = std::move(next)](router::ResponseWriter& w, router::Request& r) {
      if (IsCrossSiteRequest(r)) {
        std::string origin = r.headers.Get("Origin");
        if (origin.empty() || origin != allowed_origin) {
          logging::Warn("{http-access} cross-site request refused: %s %s from origin %q",
                       r.method, LogText(r.path), origin);
          router::ResError refused;
          refused.Code = 403;
          refused.Message = "Forbidden";
          refused.Error = "requests from pages of other sites are refused; allow the page's "
                          "origin in Server.Cors.AllowedOrigin";
          router::ResponseWrite(w, 403, refused.ToJson());
          return;
        }
      }
      next(w, r);
    };
  };
}

}  // namespace verolin::handler
