/*
 * Watches a file by watching its folder with inotify and matching events against the file's name,
 * so the watch survives the file being replaced by a rename. A background thread polls the inotify
 * descriptor together with an eventfd. Stop writes to the eventfd to wake that thread, joins it,
 * and only then closes both descriptors.
 */
#include "service/config/watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "common/fs.h"

namespace verolin::config {
namespace {

// IN_MOVED_FROM and IN_ATTRIB are watched, but an event carrying only one of them never reaches
// the callback. Run reports writes, creations, moves onto the name and removal.
constexpr uint32_t kMask = IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                           IN_ATTRIB;

std::string Kinds(uint32_t mask) {
  std::string kinds;
  auto add = [&](uint32_t bits, const char* name) {
    if ((mask & bits) == 0) return;
    if (!kinds.empty()) kinds += "|";
    kinds += name;
  };
  add(IN_CREATE | IN_MOVED_TO, "CREATE");
  add(IN_CLOSE_WRITE, "WRITE");
  add(IN_DELETE, "REMOVE");
  add(IN_MOVED_FROM, "RENAME");
  add(IN_ATTRIB, "CHMOD");
  return kinds;
}

}  // namespace

Result<std::unique_ptr<FileWatcher>> FileWatcher::Start(std::string path, OnChange on_change) {
  int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return SysError("inotify_init", path, errno);
  std::string dir = DirName(path);
  if (::inotify_add_watch(fd, dir.c_str(), kMask) < 0) {
    Error e = SysError("watch", dir, errno);
    ::close(fd);
    return e;
  }
  int stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop < 0) {
    Error e = SysError("eventfd", dir, errno);
    ::close(fd);
    return e;
  }
  std::unique_ptr<FileWatcher> w(new FileWatcher(BaseName(path), std::move(on_change), fd, stop));
  // The thread holds a raw pointer. The destructor calls Stop, which joins the thread before the
  // object goes away.
  w->thread_ = std::thread([raw = w.get()] { raw->Run(); });
  return w;
}

FileWatcher::FileWatcher(std::string name, OnChange on_change, int inotify_fd, int stop_fd)
    : name_(std::move(name)), on_change_(std::move(on_change)), inotify_fd_(inotify_fd),
      stop_fd_(stop_fd) {}

FileWatcher::~FileWatcher() { Stop(); }

void FileWatcher::Stop() {
  if (thread_.joinable()) {
    uint64_t one = 1;
    (void)!::write(stop_fd_, &one, sizeof one);
    thread_.join();
  }
  if (inotify_fd_ >= 0) ::close(inotify_fd_);
  if (stop_fd_ >= 0) ::close(stop_fd_);
  inotify_fd_ = stop_fd_ = -1;
}

void FileWatcher::Run() {
  alignas(struct inotify_event) char buf[8192];
  for (;;) {
    struct pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // A stop request wins over any pending file events.
    if (fds[1].revents != 0) return;
    ssize_t n = ::read(inotify_fd_, buf, sizeof buf);
    // The descriptor is non-blocking, so a wake-up with no data just goes back to poll.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(buf + at);
      // Each record is the fixed header followed by `len` bytes of padded name.
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
      if (event->mask & (IN_IGNORED | IN_Q_OVERFLOW)) {
        if (event->mask & IN_IGNORED) return;  // the folder itself went away
        continue;
      }
      // An event without a name concerns the folder itself, not a file in it.
      if (event->len == 0 || name_ != event->name) continue;
      if (event->mask & IN_DELETE) {
        on_change_("REMOVE");
        return;
      }
      if (event->mask & (IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO)) on_change_(Kinds(event->mask));
    }
  }
}

}  // namespace verolin::config
