// Reply compression with zlib: gzip or deflate (zlib format) for the listed content types.

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>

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

// One zlib stream in gzip or zlib ("deflate") format.
class Deflater {
 public:
  Deflater() = default;
  ~Deflater() { End(); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // False when zlib refused to start.
  bool Start(const std::string& encoding, int level) {
    int window = encoding == "gzip" ? 15 + 16 : 15;
    started_ = deflateInit2(&z_, level, Z_DEFLATED, window, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    return started_;
  }

  // Compresses `data` and hands the output to `out` piece by piece; Z_FINISH ends the stream.
  template <typename Out>
  void Feed(std::string_view data, int flush, Out&& out) {
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z_.avail_in = static_cast<uInt>(data.size());
    char piece[16384];
    do {
      z_.next_out = reinterpret_cast<Bytef*>(piece);
      z_.avail_out = sizeof piece;
      deflate(&z_, flush);
      size_t n = sizeof piece - z_.avail_out;
      if (n) out(std::string_view(piece, n));
    } while (z_.avail_out == 0);
  }

  void End() {
    if (started_) deflateEnd(&z_);
    started_ = false;
  }

 private:
  z_stream z_{};
  bool started_ = false;
};

// The compressed form of lasting bytes, made on first use and kept for the program's life: the
// embedded files are few and fixed, and every reply of one then shares a single copy. Null when
// zlib refused.
const std::string* CompressedOnce(std::string_view bytes, const std::string& encoding, int level) {
  using Key = std::tuple<const char*, size_t, std::string, int>;
  static std::mutex mu;
  static auto* forms = new std::map<Key, std::optional<std::string>>;  // never freed: replies refer to it
  std::lock_guard lock(mu);
  auto [it, made] = forms->try_emplace(Key{bytes.data(), bytes.size(), encoding, level});
  if (made) {
    Deflater deflater;
    if (deflater.Start(encoding, level)) {
      std::string form;
      deflater.Feed(bytes, Z_FINISH, [&](std::string_view piece) { form.append(piece); });
      it->second = std::move(form);
    }
  }
  return it->second ? &*it->second : nullptr;
}

class CompressWriter : public ResponseWriter {
 public:
  CompressWriter(ResponseWriter& inner, std::string encoding, int level, const std::vector<std::string>& types)
      : inner_(inner), encoding_(std::move(encoding)), level_(level), types_(types) {}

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
    FeedPending();
    Feed(data, Z_NO_FLUSH);
  }

  // Lasting bytes that make the whole body go out in their compressed form made once; so the
  // stream waits to learn whether more comes.
  void WriteLasting(std::string_view bytes) override {
    if (!wrote_header_) WriteHeader(200);
    if (!compressing_) return inner_.WriteLasting(bytes);
    if (!fed_ && !pending_) {
      pending_ = bytes;
      return;
    }
    Write(bytes);
  }

  // Ends the compressed stream (after the handler returns).
  void Finish() {
    if (!compressing_) return;
    compressing_ = false;
    if (pending_ && !fed_) {
      if (const std::string* form = CompressedOnce(*pending_, encoding_, level_)) return inner_.WriteLasting(*form);
      FeedPending();
    }
    Feed({}, Z_FINISH);
    deflater_.End();
  }

 private:
  void StartIfCompressible() {
    if (encoding_.empty() || !inner_.Header().Get("Content-Encoding").empty()) return;
    std::string type = inner_.Header().Get("Content-Type");
    type = type.substr(0, type.find(';'));
    if (std::find(types_.begin(), types_.end(), type) == types_.end()) return;
    if (!deflater_.Start(encoding_, level_)) return;
    compressing_ = true;
    inner_.Header().Set("Content-Encoding", encoding_);
    inner_.Header().Add("Vary", "Accept-Encoding");
    inner_.Header().Del("Content-Length");
  }

  void FeedPending() {
    if (!pending_) return;
    std::string_view bytes = *pending_;
    pending_.reset();
    Feed(bytes, Z_NO_FLUSH);
  }

  void Feed(std::string_view data, int flush) {
    fed_ = true;
    deflater_.Feed(data, flush, [this](std::string_view piece) { inner_.Write(piece); });
  }

  ResponseWriter& inner_;
  std::string encoding_;
  int level_;
  const std::vector<std::string>& types_;
  bool wrote_header_ = false;
  bool compressing_ = false;
  Deflater deflater_;
  bool fed_ = false;                         // bytes went into the stream
  std::optional<std::string_view> pending_;  // lasting bytes not yet in the stream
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
