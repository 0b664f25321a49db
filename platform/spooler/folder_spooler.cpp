/*
 * Implements the spooler over a root folder in which each sub-folder is one queue. OpenPrinter
 * checks the root and the name, then only records the folder under a new handle. StartDocument
 * creates an empty hidden .part file, Write reopens and appends to it, and EndDocument renames it
 * to a .prn name that sorts by end time. Page state is tracked only to refuse calls out of order.
 * Handle state sits in open_ under mu_; the root and queue checks read the filesystem before
 * taking the lock.
 */
#include "platform/spooler/folder_spooler.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "common/errno_text.h"
#include "common/gofmt.h"
#include "common/utf8.h"

namespace platform {
namespace fs = std::filesystem;
using verolin::Error;
using verolin::Result;
using verolin::Sprintf;

namespace {

// A queue name becomes a folder name, so it must be one plain path component.
bool ValidQueueName(const std::string& name) {
  // Refuses "", "." and ".." and every hidden name by the leading dot, plus any name with a slash
  // or NUL. So "../POS-80" and ".default" never reach the filesystem as a queue.
  if (name.empty() || name[0] == '.') return false;
  return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// UTC time with nanoseconds: sorts in the order documents were ended.
std::string TimeStamp() {
  auto now = std::chrono::system_clock::now();
  // For example, 1.5 s after the epoch gives "19700101T000001.500000000Z": the whole seconds go
  // through strftime and the remainder becomes nine zero-padded digits.
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ns / 1000000000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%S", &tm);
  return Sprintf("%s.%09dZ", buf, static_cast<long long>(ns % 1000000000));
}

Error AppendFile(const std::string& path, std::string_view bytes) {
  // Opened without O_CREAT, so this fails if the .part file was removed after StartDocument.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return Error::New("write to printer queue: " + verolin::ErrnoText(errno));
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // An interrupted write is retried, and a partial one advances by the count written, until
    // every byte is out.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return Error::New("write to printer queue: " + verolin::ErrnoText(err));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  // An error from close is reported too, since buffered data may only fail at that point.
  if (::close(fd) != 0) return Error::New("write to printer queue: " + verolin::ErrnoText(errno));
  return {};
}

}  // namespace

Spooler& SystemSpooler() {
  // Built once on the first call and never deleted, so it stays valid for the life of the process.
  // An unset variable gives an empty root, and every call on it then fails in RootError.
  static FolderSpooler* spooler = [] {
    const char* root = std::getenv("VEROLIN_SPOOL_DIR");
    return new FolderSpooler(root ? root : "");
  }();
  return *spooler;
}

FolderSpooler::FolderSpooler(std::string root) : root_(std::move(root)) {}

// Removes the .part files of documents still open, so none outlives the spooler.
FolderSpooler::~FolderSpooler() {
  for (auto& [handle, queue] : open_) {
    std::error_code ec;
    if (!queue.part_file.empty()) fs::remove(queue.part_file, ec);
  }
}

Error FolderSpooler::RootError() const {
  if (root_.empty()) return Error::New("print spooler: VEROLIN_SPOOL_DIR is not set");
  std::error_code ec;
  if (!fs::is_directory(root_, ec))
    return Error::New(Sprintf("print spooler: %q is not a folder", root_));
  return {};
}

// op becomes the prefix of the error text, as in "start page: invalid printer handle".
Result<FolderSpooler::Queue*> FolderSpooler::Find(PrinterHandle printer, const char* op) {
  auto it = open_.find(printer);
  if (it == open_.end()) return Error::New(Sprintf("%s: invalid printer handle", op));
  return &it->second;
}

Result<PrinterHandle> FolderSpooler::OpenPrinter(const std::string& name) {
  // The root is checked on every call, so a folder created after construction is picked up.
  if (Error err = RootError()) return err;
  // The name comes from the settings call: its texts show it cut, as texts of a request are.
  if (!ValidQueueName(name)) {
    return Error::New(Sprintf("open printer %q: invalid printer name", verolin::ShortLiteral(name)));
  }
  std::string folder = root_ + "/" + name;
  std::error_code ec;
  if (!fs::is_directory(folder, ec))
    return Error::New(Sprintf("open printer %q: no such printer", verolin::ShortLiteral(name)));
  // The lock is taken only after the filesystem checks, which read nothing but the const root_.
  std::lock_guard lock(mu_);
  PrinterHandle handle = next_handle_++;
  open_[handle] = Queue{folder, "", false};
  return handle;
}

Error FolderSpooler::StartDocument(PrinterHandle printer, const std::string&) {
  std::lock_guard lock(mu_);
  auto queue = Find(printer, "start document");
  if (!queue) return queue.error();
  Queue& q = **queue;
  if (!q.part_file.empty()) return Error::New("start document: a document is already started");
  // next_doc_ is shared by all queues and all documents. O_EXCL below refuses a name that already
  // exists rather than writing into it.
  std::string part = Sprintf("%s/.%d.part", q.folder, next_doc_++);
  int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return Error::New("start document: " + verolin::ErrnoText(errno));
  ::close(fd);
  q.part_file = part;
  return {};
}

Error FolderSpooler::StartPage(PrinterHandle printer) {
  std::lock_guard lock(mu_);
  auto queue = Find(printer, "start page");
  if (!queue) return queue.error();
  Queue& q = **queue;
  if (q.part_file.empty()) return Error::New("start page: no document started");
  if (q.page_open) return Error::New("start page: a page is already started");
  q.page_open = true;
  return {};
}

Error FolderSpooler::Write(PrinterHandle printer, std::string_view bytes) {
  std::lock_guard lock(mu_);
  auto queue = Find(printer, "write to printer queue");
  if (!queue) return queue.error();
  // Write needs a started document but not a started page.
  if ((*queue)->part_file.empty()) return Error::New("write to printer queue: no document started");
  return AppendFile((*queue)->part_file, bytes);
}

Error FolderSpooler::EndPage(PrinterHandle printer) {
  std::lock_guard lock(mu_);
  auto queue = Find(printer, "end page");
  if (!queue) return queue.error();
  if (!(*queue)->page_open) return Error::New("end page: no page started");
  (*queue)->page_open = false;
  return {};
}

Error FolderSpooler::EndDocument(PrinterHandle printer) {
  std::lock_guard lock(mu_);
  auto queue = Find(printer, "end document");
  if (!queue) return queue.error();
  Queue& q = **queue;
  if (q.part_file.empty()) return Error::New("end document: no document started");
  // The pid and a fresh next_doc_ value keep names apart when two documents end in the same
  // nanosecond or two processes share a folder.
  std::string done = Sprintf("%s/%s-%d-%d.prn", q.folder, TimeStamp(), static_cast<int>(::getpid()),
                             next_doc_++);
  std::string part = q.part_file;
  // State is cleared before the rename, so even when the rename fails the handle can start a new
  // document.
  q.part_file.clear();
  q.page_open = false;
  std::error_code ec;
  // The rename stays within one folder, so the .prn name appears only once the whole document is
  // in place.
  fs::rename(part, done, ec);
  if (ec) {
    // On failure the .part file is removed, so the document is lost rather than left hidden in the
    // folder.
    fs::remove(part, ec);
    return Error::New("end document: " + ec.message());
  }
  return {};
}

Error FolderSpooler::ClosePrinter(PrinterHandle printer) {
  std::lock_guard lock(mu_);
  auto it = open_.find(printer);
  if (it == open_.end()) return Error::New("close printer: invalid printer handle");
  std::error_code ec;
  if (!it->second.part_file.empty()) fs::remove(it->second.part_file, ec);
  open_.erase(it);
  return {};
}

Result<std::vector<std::string>> FolderSpooler::EnumeratePrinters() {
  if (Error err = RootError()) return err;
  std::vector<std::string> names;
  std::error_code ec;
  // Iteration stops at the first error, which is reported after the loop. An entry whose type
  // cannot be read is skipped.
  for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    std::error_code type_ec;
    if (ValidQueueName(name) && it->is_directory(type_ec)) names.push_back(name);
  }
  if (ec) return Error::New("enumerate printers: " + ec.message());
  // Sorted by name, so the order does not depend on how the filesystem lists entries.
  std::sort(names.begin(), names.end());
  return names;
}

Result<std::string> FolderSpooler::DefaultPrinter() {
  if (Error err = RootError()) return err;
  std::ifstream in(root_ + "/.default");
  std::string name;
  // Only the first line is read; a missing or unreadable file means there is no default.
  if (!in || !std::getline(in, name)) return Error::New("print spooler: no default printer");
  // Drops the CR of a CRLF file: "POS-80\r\n" gives "POS-80".
  if (!name.empty() && name.back() == '\r') name.pop_back();
  if (name.empty()) return Error::New("print spooler: no default printer");
  return name;
}

}  // namespace platform
