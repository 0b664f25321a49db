/*
 * Implements the in-memory test spooler. Every spooler call takes mu_ and records its line through
 * Record first. If that call number was set to fail, it returns at once, so a failed call changes
 * no state. Open handles live in open_, each holding its queue name and document buffer.
 * EndDocument moves the buffer into documents_ under that queue name.
 */
#include "platform/spooler/fake_spooler.h"

#include <algorithm>

#include "common/gofmt.h"

namespace platform {
using verolin::Error;
using verolin::Result;
using verolin::Sprintf;

namespace {
// Writes two lower-case hex digits per byte, high nibble first: bytes 0x1b 0x74 0x06 give
// "1b7406". An empty view gives an empty string.
std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}
}  // namespace

void FakeSpooler::AddPrinter(const std::string& name) {
  std::lock_guard lock(mu_);
  printers_.push_back(name);
}

void FakeSpooler::SetDefault(const std::string& name) {
  std::lock_guard lock(mu_);
  default_ = name;
}

void FakeSpooler::FailCall(int n, const std::string& message) {
  std::lock_guard lock(mu_);
  // A second FailCall for the same n replaces the message.
  failures_[n] = message;
}

std::vector<std::string> FakeSpooler::Calls() const {
  std::lock_guard lock(mu_);
  // Returns a copy taken under the lock, so the caller can read it while other threads keep
  // calling.
  return calls_;
}

int FakeSpooler::OpenHandles() const {
  std::lock_guard lock(mu_);
  return static_cast<int>(open_.size());
}

std::vector<std::string> FakeSpooler::Documents(const std::string& name) const {
  std::lock_guard lock(mu_);
  auto it = documents_.find(name);
  return it == documents_.end() ? std::vector<std::string>{} : it->second;
}

// The call number is the size of calls_ after the push, so the first call is number 1. The line is
// kept whether or not the call then fails.
Error FakeSpooler::Record(const std::string& line) {
  calls_.push_back(line);
  auto it = failures_.find(static_cast<int>(calls_.size()));
  return it == failures_.end() ? Error() : Error::New(it->second);
}

Error FakeSpooler::CheckHandle(PrinterHandle printer) const {
  if (!open_.count(printer)) return Error::New("fake spooler: invalid printer handle");
  return {};
}

Result<PrinterHandle> FakeSpooler::OpenPrinter(const std::string& name) {
  std::lock_guard lock(mu_);
  // Recording comes before the name check, so an open of a missing printer still counts as a call.
  if (Error err = Record("OpenPrinter " + name)) return err;
  if (std::find(printers_.begin(), printers_.end(), name) == printers_.end())
    return Error::New(Sprintf("open printer %q: no such printer", name));
  // Handles start at 1 and only grow, so 0 is never handed out and a closed handle's number is not
  // reused.
  PrinterHandle handle = next_handle_++;
  open_[handle] = Open{name, false, ""};
  return handle;
}

Error FakeSpooler::StartDocument(PrinterHandle printer, const std::string& doc_name) {
  std::lock_guard lock(mu_);
  if (Error err = Record(Sprintf("StartDocument %d %s", printer, doc_name))) return err;
  if (Error err = CheckHandle(printer)) return err;
  // A second StartDocument on the same handle is accepted and drops the bytes written so far.
  open_[printer].doc_started = true;
  open_[printer].doc.clear();
  return {};
}

Error FakeSpooler::StartPage(PrinterHandle printer) {
  std::lock_guard lock(mu_);
  if (Error err = Record(Sprintf("StartPage %d", printer))) return err;
  // StartPage and EndPage only check the handle; page state is not tracked.
  return CheckHandle(printer);
}

Error FakeSpooler::Write(PrinterHandle printer, std::string_view bytes) {
  std::lock_guard lock(mu_);
  if (Error err = Record(Sprintf("Write %d %s", printer, Hex(bytes)))) return err;
  if (Error err = CheckHandle(printer)) return err;
  if (!open_[printer].doc_started) return Error::New("fake spooler: no document started");
  open_[printer].doc.append(bytes);
  return {};
}

Error FakeSpooler::EndPage(PrinterHandle printer) {
  std::lock_guard lock(mu_);
  if (Error err = Record(Sprintf("EndPage %d", printer))) return err;
  return CheckHandle(printer);
}

Error FakeSpooler::EndDocument(PrinterHandle printer) {
  std::lock_guard lock(mu_);
  if (Error err = Record(Sprintf("EndDocument %d", printer))) return err;
  if (Error err = CheckHandle(printer)) return err;
  Open& open = open_[printer];
  if (!open.doc_started) return Error::New("fake spooler: no document started");
  // A document ended with no Write is kept as an empty string.
  documents_[open.name].push_back(open.doc);
  open.doc_started = false;
  open.doc.clear();
  return {};
}

Error FakeSpooler::ClosePrinter(PrinterHandle printer) {
  std::lock_guard lock(mu_);
  if (Error err = Record(Sprintf("ClosePrinter %d", printer))) return err;
  if (Error err = CheckHandle(printer)) return err;
  // Erasing the entry drops the bytes of a document that was not ended.
  open_.erase(printer);
  return {};
}

Result<std::vector<std::string>> FakeSpooler::EnumeratePrinters() {
  std::lock_guard lock(mu_);
  if (Error err = Record("EnumeratePrinters")) return err;
  // Names come back in the order AddPrinter added them, duplicates included.
  return printers_;
}

Result<std::string> FakeSpooler::DefaultPrinter() {
  std::lock_guard lock(mu_);
  if (Error err = Record("DefaultPrinter")) return err;
  // An empty name, whether never set or set to "", means there is no default.
  if (default_.empty()) return Error::New("fake spooler: no default printer");
  return default_;
}

}  // namespace platform
