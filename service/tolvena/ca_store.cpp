#include "service/tolvena/ca_store.h"

#include <openssl/pem.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>

namespace verolin::tolvena {
namespace {

X509_STORE* ParseStore(const std::string& pem, const std::string& ca_dir) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (!bio) return nullptr;
  STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!infos) return nullptr;
  X509_STORE* store = X509_STORE_new();
  int certificates = 0;
  for (int i = 0; store && i < sk_X509_INFO_num(infos); ++i) {
    X509_INFO* info = sk_X509_INFO_value(infos, i);
    if (info->x509 && X509_STORE_add_cert(store, info->x509) == 1) ++certificates;
    if (info->crl) X509_STORE_add_crl(store, info->crl);
  }
  sk_X509_INFO_pop_free(infos, X509_INFO_free);
  if (store && !ca_dir.empty()) X509_STORE_load_path(store, ca_dir.c_str());
  if (store && certificates == 0) {
    X509_STORE_free(store);
    store = nullptr;
  }
  return store;
}

// What tells that a file may have changed without reading it.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{}, changed{};

  bool operator==(const FileStamp& o) const {
    return device == o.device && inode == o.inode && size == o.size && Same(modified, o.modified) &&
           Same(changed, o.changed);
  }
  static bool Same(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }
};

// A file changed this recently may change again within the same tick of the file system's clock
// and keep its stamp; its content is read again until it is older.
constexpr time_t kSettledSeconds = 2;

struct Cache {
  std::mutex mu;
  std::string ca_file, ca_dir, content;
  X509_STORE* store = nullptr;  // one reference held here; never freed (lives to process end)
  // The stamp of the file when `content` was read, when it was settled by then.
  std::optional<FileStamp> settled;
};

}  // namespace

X509_STORE* SharedCaStore(const std::string& ca_file, const std::string& ca_dir) {
  struct stat st{};
  if (::stat(ca_file.c_str(), &st) != 0) return nullptr;
  const FileStamp stamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};

  static Cache& cache = *new Cache;  // never destroyed: calls may run during exit
  std::lock_guard lock(cache.mu);
  const bool same_paths = cache.store && cache.ca_file == ca_file && cache.ca_dir == ca_dir;
  // The system's bundle is some 200 KB: it is read again only when its stamp changed.
  if (same_paths && cache.settled == stamp) {
    X509_STORE_up_ref(cache.store);
    return cache.store;
  }
  std::ifstream in(ca_file, std::ios::binary);
  if (!in) return nullptr;
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return nullptr;
  cache.settled.reset();
  if (!same_paths || cache.content != content) {
    X509_STORE* fresh = ParseStore(content, ca_dir);
    if (!fresh) return nullptr;
    if (cache.store) X509_STORE_free(cache.store);
    cache.store = fresh;
    cache.ca_file = ca_file;
    cache.ca_dir = ca_dir;
    cache.content = std::move(content);
  }
  const time_t now = std::time(nullptr);
  if (now - st.st_mtim.tv_sec >= kSettledSeconds && now - st.st_ctim.tv_sec >= kSettledSeconds) cache.settled = stamp;
  X509_STORE_up_ref(cache.store);
  return cache.store;
}

}  // namespace verolin::tolvena
