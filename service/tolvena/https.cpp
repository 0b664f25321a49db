#include "service/tolvena/https.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "common/errno_text.h"
#include "common/header_text.h"
#include "service/tolvena/ca_store.h"

namespace verolin::tolvena {
namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
  std::string body;
  bool overflow = false;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  if (sink->body.size() + n > kMaxReplyBody) {
    sink->overflow = true;
    return 0;  // makes curl stop with a write error
  }
  sink->body.append(data, n);
  return n;
}

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  bool Add(const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (!next) return false;
    list = next;
    return true;
  }
};

// Hands the kept store to the connection in place of one curl would parse anew.
CURLcode UseStore(CURL*, void* ssl_ctx, void* store) {
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), static_cast<X509_STORE*>(store));
  return CURLE_OK;
}

std::string SchemeOf(const std::string& url) {
  size_t colon = url.find("://");
  return colon == std::string::npos ? std::string() : url.substr(0, colon);
}

struct CaPaths {
  std::string file, dir;
};

// The bundle and folder curl trusts when told nothing: its built-in defaults.
const CaPaths& DefaultCaPaths() {
  static const CaPaths paths = [] {
    CaPaths p;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> h(curl_easy_init(), curl_easy_cleanup);
    char* file = nullptr;
    char* dir = nullptr;
    if (h) {
      curl_easy_getinfo(h.get(), CURLINFO_CAINFO, &file);
      curl_easy_getinfo(h.get(), CURLINFO_CAPATH, &dir);
    }
    if (file) p.file = file;
    if (dir) p.dir = dir;
    return p;
  }();
  return paths;
}

// How often one call may put its request on a connection; curl itself sends it again on a new
// connection when a reused one died before the reply, and this keeps that to the one resend.
struct Sends {
  int made = 0;
  int allowed = 1;
};

int CountSend(void* user, char*, char*, int, int) {
  auto* sends = static_cast<Sends*>(user);
  return ++sends->made <= sends->allowed ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

// Out of descriptors, curl names what it could not open: the CA file ("error setting certificate
// file: ...") or the socket ("Failed to connect ..."). For those failures this asks the system
// whether a descriptor can be had now; the errno text when not ("too many open files"), else "".
std::string NoDescriptorText(CURLcode rc) {
  if (rc != CURLE_SSL_CACERT_BADFILE && rc != CURLE_COULDNT_CONNECT && rc != CURLE_COULDNT_RESOLVE_HOST) return "";
  int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return "";
  }
  return errno == EMFILE || errno == ENFILE ? ErrnoText(errno) : "";
}

}  // namespace

// The kept curl handle with the trust its connection was verified against. Connections live in
// the handle; closing it closes them.
struct HttpsConnection::Handle {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl{curl_easy_init(), curl_easy_cleanup};
  std::string ca_file, ca_dir;
  // The parsed bundle handed to each connection; one reference held here. Null: curl reads
  // `ca_file` itself.
  X509_STORE* store = nullptr;

  ~Handle() {
    curl.reset();  // the connections go before the store they verified with
    X509_STORE_free(store);
  }
};

void KeepTlsStateUntilExit() { OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr); }

HttpsConnection::HttpsConnection(bool keep) : keep_(keep) {}

HttpsConnection::~HttpsConnection() = default;

void HttpsConnection::Close() { handle_.reset(); }

HttpExchange HttpsConnection::Send(const HttpRequest& request, const HttpTimeouts& timeouts) {
  HttpExchange out;
  std::string scheme = SchemeOf(request.url);
  if (scheme != "https") {
    out.error = Error::New("unsupported protocol scheme \"" + scheme + "\"");
    return out;
  }
  GlobalInit();
  std::string ca_file = DefaultCaPaths().file, ca_dir = DefaultCaPaths().dir;
  bool ca_from_env = false;
  if (const char* ca = std::getenv("VEROLIN_CA_FILE"); ca && *ca) {
    ca_file = ca;
    ca_dir.clear();
    ca_from_env = true;
  }
  // The same trust, parsed once; when the bundle cannot be read curl loads it and reports why.
  X509_STORE* store = ca_file.empty() ? nullptr : SharedCaStore(ca_file, ca_dir);
  // Another bundle, or the same one with other content, is another trust: nothing made under
  // the old one is used again.
  if (!keep_ || !handle_ || handle_->ca_file != ca_file || handle_->ca_dir != ca_dir || handle_->store != store) {
    handle_.reset();
    handle_ = std::make_unique<Handle>();
    handle_->ca_file = ca_file;
    handle_->ca_dir = ca_dir;
    handle_->store = store;
  } else {
    X509_STORE_free(store);  // the handle holds its own reference to this very store
  }
  CURL* h = handle_->curl.get();
  if (!h) {
    handle_.reset();
    out.error = Error::New("cannot start an HTTPS request");
    return out;
  }

  HeaderList headers;
  for (const auto& [name, value] : request.headers) {
    if (!IsHeaderSafe(name) || !IsHeaderSafe(value) || name.find(':') != std::string::npos) {
      out.error = Error::New("header " + name + " holds a line break or NUL");
      return out;
    }
    // "Name;" is curl's way to send a header with an empty value.
    if (!headers.Add(value.empty() ? name + ";" : name + ": " + value)) {
      out.error = Error::New("cannot build the request headers");
      return out;
    }
  }
  // A body goes out at once; no waiting for "100 Continue".
  if (!headers.Add("Expect:")) {
    out.error = Error::New("cannot build the request headers");
    return out;
  }

  Sink sink;
  Sends sends{.made = 0, .allowed = request.resendable ? 2 : 1};
  char detail[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_PROXY, "");  // ignore *_proxy variables
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // Every new connection verifies the certificate in a full handshake.
  curl_easy_setopt(h, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  if (handle_->store) {
    curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, UseStore);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, handle_->store);
  } else if (ca_from_env) {
    curl_easy_setopt(h, CURLOPT_CAINFO, ca_file.c_str());
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  }
  curl_easy_setopt(h, CURLOPT_MAXCONNECTS, 1L);
  curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, static_cast<long>(timeouts.idle.count()));
  curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, request.resendable ? 0L : 1L);
  curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, CountSend);
  curl_easy_setopt(h, CURLOPT_PREREQDATA, &sends);
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts.request.count()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
  if (request.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    if (request.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.c_str());
  }

  CURLcode rc = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // The options point into this call's buffers; the connection stays, they go.
  curl_easy_reset(h);
  out.status = static_cast<int>(status);
  if (rc != CURLE_OK) {
    std::string no_descriptor = NoDescriptorText(rc);
    std::string text = sink.overflow ? "reply body is larger than " + std::to_string(kMaxReplyBody) + " bytes"
                       : !no_descriptor.empty() ? no_descriptor
                       : detail[0]              ? std::string(detail)
                                                : std::string(curl_easy_strerror(rc));
    out.error = Error::New(text);
    return out;
  }
  out.body = std::move(sink.body);
  return out;
}

}  // namespace verolin::tolvena
