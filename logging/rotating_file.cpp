#include "logging/rotating_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "common/fs.h"
#include "common/gofmt.h"

namespace verolin::logging {
namespace {

constexpr int64_t kDefaultMaxSize = int64_t{100} * 1024 * 1024;
constexpr std::string_view kCompressSuffix = ".gz";
constexpr size_t kTimeTextLength = 23;  // 2023-10-02T18-37-05.123

int64_t NowMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The file name split around the place where the time goes: "verolin" and ".log".
struct NameParts {
  std::string dir, prefix, ext;
};

NameParts SplitName(const std::string& filename) {
  std::string base = BaseName(filename);
  size_t dot = base.rfind('.');
  std::string ext = dot == std::string::npos || dot == 0 ? "" : base.substr(dot);
  return {DirName(filename), base.substr(0, base.size() - ext.size()) + "-", ext};
}

std::string FormatBackupTime(int64_t ms, bool local) {
  time_t secs = static_cast<time_t>(ms / 1000);
  struct tm tm {};
  if (local) {
    localtime_r(&secs, &tm);
  } else {
    gmtime_r(&secs, &tm);
  }
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H-%M-%S", &tm);
  return Sprintf("%s.%03d", buf, static_cast<int>(ms % 1000));
}

// Reads the time back from a backup name's time text; false when it is not one.
bool ParseBackupTime(std::string_view text, bool local, int64_t* ms) {
  if (text.size() != kTimeTextLength) return false;
  struct tm tm {};
  int milli = 0;
  char tail = 0;
  std::string s(text);
  if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d-%2d-%2d.%3d%c", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                  &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &milli, &tail) != 7) {
    return false;
  }
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  tm.tm_isdst = -1;
  time_t secs = local ? std::mktime(&tm) : timegm(&tm);
  *ms = static_cast<int64_t>(secs) * 1000 + milli;
  return true;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Writes `src` gzip-compressed to `dst` (mode 0600), then removes `src`.
verolin::Error CompressFile(const std::string& src, const std::string& dst) {
  int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return SysError("open", src, errno);
  int out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) {
    int err = errno;
    ::close(in);
    return SysError("open", dst, err);
  }
  gzFile gz = gzdopen(out, "wb");
  if (gz == nullptr) {
    ::close(out);
    ::close(in);
    ::unlink(dst.c_str());
    return Error::New("gzip " + dst + ": out of memory");
  }
  std::vector<char> buf(64 * 1024);
  verolin::Error failure;
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failure = SysError("read", src, errno);
      break;
    }
    if (n == 0) break;
    if (gzwrite(gz, buf.data(), static_cast<unsigned>(n)) != n) {
      failure = Error::New("gzip " + dst + ": write failed");
      break;
    }
  }
  ::close(in);
  if (gzclose(gz) != Z_OK && !failure) failure = Error::New("gzip " + dst + ": close failed");
  if (failure) {
    ::unlink(dst.c_str());
    return failure;
  }
  if (::unlink(src.c_str()) != 0) return SysError("remove", src, errno);
  return {};
}

struct Backup {
  std::string path;  // full path, ".gz" included when compressed
  int64_t ms = 0;
  bool compressed = false;
};

// Rotated files of `parts`, newest first.
std::vector<Backup> ListBackups(const NameParts& parts, bool local) {
  std::vector<Backup> found;
  DIR* dir = ::opendir(parts.dir.c_str());
  if (dir == nullptr) return found;
  while (struct dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (!name.starts_with(parts.prefix)) continue;
    std::string_view rest = name.substr(parts.prefix.size());
    bool compressed = false;
    if (rest.ends_with(kCompressSuffix)) {
      rest.remove_suffix(kCompressSuffix.size());
      compressed = true;
    }
    if (!rest.ends_with(parts.ext)) continue;
    rest.remove_suffix(parts.ext.size());
    Backup b{parts.dir + "/" + std::string(name), 0, compressed};
    if (ParseBackupTime(rest, local, &b.ms)) found.push_back(std::move(b));
  }
  ::closedir(dir);
  std::sort(found.begin(), found.end(), [](const Backup& a, const Backup& b) {
    return a.ms != b.ms ? a.ms > b.ms : a.path > b.path;
  });
  return found;
}

}  // namespace

RotatingFile::RotatingFile(RotationSettings settings)
    : settings_(std::move(settings)),
      max_size_(settings_.max_size_bytes > 0 ? settings_.max_size_bytes : kDefaultMaxSize) {}

RotatingFile::~RotatingFile() { Close(); }

verolin::Error RotatingFile::Write(std::string_view data) {
  const auto length = static_cast<int64_t>(data.size());
  if (length > max_size_) {
    return Error::New(
        Sprintf("write length %d exceeds maximum file size %d", data.size(), max_size_));
  }
  for (;;) {
    uint64_t seen = 0;
    {
      std::shared_lock lock(mu_);
      // A reservation that crosses the maximum stays counted: the file is full for every writer
      // after it too, until the rotation.
      if (fd_ >= 0 && size_.fetch_add(length) + length <= max_size_) return Append(data);
      seen = generation_;
    }
    std::lock_guard lock(mu_);
    if (generation_ != seen) continue;  // another writer opened or rotated the file meanwhile
    ++generation_;
    if (verolin::Error e = fd_ < 0 ? OpenExistingOrNew(data.size()) : OpenNew(); e) return e;
    size_ += length;
    return Append(data);
  }
}

verolin::Error RotatingFile::Append(std::string_view data) {
  size_t written = 0;
  // Read first: the exchange would take the cache line from the other writers on every line.
  if (line_cut_.load(std::memory_order_relaxed) && line_cut_.exchange(false)) {
    // The line a failed write left unfinished ends here, so that this one is on a line of its own.
    if (verolin::Error e = WriteAll("\n", written); e) {
      line_cut_ = true;
      size_ -= static_cast<int64_t>(data.size());
      return e;
    }
    ++size_;
  }
  verolin::Error e = WriteAll(data, written);
  if (e) {
    size_ -= static_cast<int64_t>(data.size() - written);  // what did not reach the file takes no room
    if (written > 0) line_cut_ = true;
  }
  return e;
}

// On the O_APPEND descriptor one write(2) puts the whole of `data` at the end; the loop only goes
// on with a write the kernel cut short (a disk or a file size limit nearly reached).
verolin::Error RotatingFile::WriteAll(std::string_view data, size_t& written) {
  written = 0;
  while (written < data.size()) {
    ssize_t n = ::write(fd_, data.data() + written, data.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SysError("write", settings_.filename, errno);
    written += static_cast<size_t>(n);
  }
  return {};
}

void RotatingFile::Close() {
  {
    std::lock_guard lock(mu_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  {
    std::lock_guard lock(mill_mu_);
    mill_stop_ = true;
  }
  mill_cv_.notify_all();
  if (mill_.joinable()) mill_.join();
  std::lock_guard lock(mill_mu_);
  mill_stop_ = false;
}

verolin::Error RotatingFile::OpenExistingOrNew(size_t incoming) {
  RequestMill();
  struct stat st {};
  if (::stat(settings_.filename.c_str(), &st) != 0) return OpenNew();
  if (st.st_size + static_cast<int64_t>(incoming) > max_size_) return OpenNew();
  int fd = ::open(settings_.filename.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return OpenNew();  // not writable as it stands: start a fresh file
  fd_ = fd;
  size_ = st.st_size;
  return {};
}

verolin::Error RotatingFile::OpenNew() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  const std::string& name = settings_.filename;
  if (verolin::Error e = MakeFolders(DirName(name)); e) return e;
  if (Exists(name)) {
    std::string backup = NextBackupName();
    if (::rename(name.c_str(), backup.c_str()) != 0) return SysError("rename", name, errno);
    RequestMill();
  }
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return SysError("open", name, errno);
  fd_ = fd;
  size_ = 0;
  line_cut_ = false;
  return {};
}

// A backup name not used before: two rotations in one millisecond get consecutive times.
std::string RotatingFile::NextBackupName() {
  NameParts parts = SplitName(settings_.filename);
  int64_t ms = std::max(NowMillis(), last_backup_ms_ + 1);
  for (;; ++ms) {
    std::string path =
        parts.dir + "/" + parts.prefix + FormatBackupTime(ms, settings_.local_time) + parts.ext;
    if (!Exists(path) && !Exists(path + std::string(kCompressSuffix))) {
      last_backup_ms_ = ms;
      return path;
    }
  }
}

void RotatingFile::RequestMill() {
  if (settings_.max_backups <= 0 && settings_.max_age_days <= 0 && !settings_.compress) return;
  std::lock_guard lock(mill_mu_);
  mill_pending_ = true;
  if (!mill_.joinable()) mill_ = std::thread([this] { MillLoop(); });
  mill_cv_.notify_all();
}

void RotatingFile::MillLoop() {
  std::unique_lock lock(mill_mu_);
  for (;;) {
    mill_cv_.wait(lock, [this] { return mill_pending_ || mill_stop_; });
    if (mill_pending_) {
      mill_pending_ = false;
      lock.unlock();
      MillOnce();
      lock.lock();
      continue;
    }
    return;  // stop requested and nothing pending
  }
}

// Deletes rotated files beyond the count and the age, then compresses the ones kept.
void RotatingFile::MillOnce() {
  std::vector<Backup> backups = ListBackups(SplitName(settings_.filename), settings_.local_time);
  const int64_t cutoff =
      NowMillis() - int64_t{settings_.max_age_days} * 24 * 60 * 60 * 1000;
  int kept = 0;
  for (const Backup& b : backups) {
    bool too_many = settings_.max_backups > 0 && kept >= settings_.max_backups;
    bool too_old = settings_.max_age_days > 0 && b.ms < cutoff;
    if (too_many || too_old) {
      ::unlink(b.path.c_str());
      continue;
    }
    ++kept;
    if (settings_.compress && !b.compressed) {
      // A failure leaves the plain file in place; the next rotation tries again.
      (void)CompressFile(b.path, b.path + std::string(kCompressSuffix));
    }
  }
}

}  // namespace verolin::logging
