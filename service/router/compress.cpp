// Reply compression with zlib: gzip or deflate (zlib format) for the listed content types.

#include <zlib.h>

#include <algorithm>
#include <cstdlib>

#include "common/ascii.h"
#include "service/router/middleware.h"

namespace verolin::router {
namespace {

std::string Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  return b == std::string_view::npos ? "" : std::string(s.substr(b, e - b + 1));
}

// True when Accept-Encoding lists `coding` without refusing it by q=0.
bool Accepts(const std::string& accept_encoding, std::string_view coding) {
  std::string header = ToLowerAscii(accept_encoding);
  size_t pos = 0;
  while (pos <= header.size()) {
    size_t end = std::min(header.find(',', pos), header.size());
    std::string item = Trim(std::string_view(header).substr(pos, end - pos));
    pos = end + 1;
    size_t semi = item.find(';');
    if (Trim(item.substr(0, semi)) != coding) continue;
    if (semi == std::string::npos) return true;
    std::string params = item.substr(semi + 1);
    params.erase(std::remove(params.begin(), params.end(), ' '), params.end());
    if (params.rfind("q=", 0) == 0 && std::strtod(params.c_str() + 2, nullptr) <= 0) continue;
    return true;
  }
  return false;
}

class CompressWriter : public ResponseWriter {
 public:
  CompressWriter(ResponseWriter& inner, std::string encoding, int level, const std::vector<std::string>& types)
      : inner_(inner), encoding_(std::move(encoding)), level_(level), types_(types) {}
  ~CompressWriter() override {
    if (compressing_) deflateEnd(&z_);
  }
  CompressWriter(const CompressWriter&) = delete;
  CompressWriter& operator=(const CompressWriter&) = delete;

  Headers& Header() override { return inner_.Header(); }

  void WriteHeader(int status) override {
    if (!wrote_header_) {
      wrote_header_ = true;
      StartIfCompressible();
    }
    inner_.WriteHeader(status);
  }

  void Write(std::string_view data) override {
    if (!wrote_header_) WriteHeader(200);
    if (!compressing_) return inner_.Write(data);
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z_.avail_in = static_cast<uInt>(data.size());
    Pump(Z_NO_FLUSH);
  }

  // Ends the compressed stream (after the handler returns).
  void Finish() {
    if (!compressing_) return;
    z_.next_in = nullptr;
    z_.avail_in = 0;
    Pump(Z_FINISH);
    deflateEnd(&z_);
    compressing_ = false;
  }

 private:
  void StartIfCompressible() {
    if (encoding_.empty() || !inner_.Header().Get("Content-Encoding").empty()) return;
    std::string type = inner_.Header().Get("Content-Type");
    type = type.substr(0, type.find(';'));
    if (std::find(types_.begin(), types_.end(), type) == types_.end()) return;
    int window = encoding_ == "gzip" ? 15 + 16 : 15;
    if (deflateInit2(&z_, level_, Z_DEFLATED, window, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
    compressing_ = true;
    inner_.Header().Set("Content-Encoding", encoding_);
    inner_.Header().Add("Vary", "Accept-Encoding");
    inner_.Header().Del("Content-Length");
  }

  void Pump(int flush) {
    char out[16384];
    do {
      z_.next_out = reinterpret_cast<Bytef*>(out);
      z_.avail_out = sizeof out;
      deflate(&z_, flush);
      size_t n = sizeof out - z_.avail_out;
      if (n) inner_.Write(std::string_view(out, n));
    } while (z_.avail_out == 0);
  }

  ResponseWriter& inner_;
  std::string encoding_;
  int level_;
  const std::vector<std::string>& types_;
  bool wrote_header_ = false;
  bool compressing_ = false;
  z_stream z_{};
};

}  // namespace

const std::vector<std::string>& CompressibleTypes() {
  static const std::vector<std::string> types = {
      "text/html",           "text/css",          "text/plain",          "text/javascript",
      "application/javascript", "application/x-javascript", "application/json", "application/atom+xml",
      "application/rss+xml", "image/svg+xml"};
  return types;
}

Middleware Compress(int level, std::vector<std::string> types) {
  auto shared_types = std::make_shared<const std::vector<std::string>>(std::move(types));
  return [level, shared_types](Handler next) -> Handler {
    return [level, shared_types, next = std::move(next)](ResponseWriter& w, Request& r) {
      std::string accept = r.headers.Get("Accept-Encoding");
      std::string encoding = Accepts(accept, "gzip") ? "gzip" : Accepts(accept, "deflate") ? "deflate" : "";
      CompressWriter cw(w, encoding, level, *shared_types);
      next(cw, r);
      cw.Finish();
    };
  };
}

}  // namespace verolin::router
