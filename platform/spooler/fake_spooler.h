#pragma once
// An in-memory spooler for tests. It records every call as one text line, keeps the documents
// that were ended, and can fail the Nth call. Safe across threads.
//
// Recorded lines: "OpenPrinter <name>", "StartDocument <h> <doc name>", "StartPage <h>",
// "Write <h> <bytes in lower-case hex>", "EndPage <h>", "EndDocument <h>", "ClosePrinter <h>",
// "EnumeratePrinters", "DefaultPrinter". A failed call is recorded too and changes nothing.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/spooler/spooler.h"

namespace platform {

class FakeSpooler : public Spooler {
 public:
  // Installs a queue; EnumeratePrinters lists queues in the order they were added.
  void AddPrinter(const std::string& name);
  // Names the default queue (need not be installed).
  void SetDefault(const std::string& name);
  // Makes call number `n` fail with `message`, counting every call from 1 since construction.
  void FailCall(int n, const std::string& message);

  std::vector<std::string> Calls() const;
  // Number of handles opened and not yet closed.
  int OpenHandles() const;
  // Ended documents of a queue, oldest first.
  std::vector<std::string> Documents(const std::string& name) const;

  verolin::Result<PrinterHandle> OpenPrinter(const std::string& name) override;
  verolin::Error StartDocument(PrinterHandle printer, const std::string& doc_name) override;
  verolin::Error StartPage(PrinterHandle printer) override;
  verolin::Error Write(PrinterHandle printer, std::string_view bytes) override;
  verolin::Error EndPage(PrinterHandle printer) override;
  verolin::Error EndDocument(PrinterHandle printer) override;
  verolin::Error ClosePrinter(PrinterHandle printer) override;
  verolin::Result<std::vector<std::string>> EnumeratePrinters() override;
  verolin::Result<std::string> DefaultPrinter() override;

 private:
  struct Open {
    std::string name;
    bool doc_started = false;
    std::string doc;
  };
  // Records the call; returns the injected failure for it, if any. REQUIRES: mu_ held.
  verolin::Error Record(const std::string& line);
  // REQUIRES: mu_ held.
  verolin::Error CheckHandle(PrinterHandle printer) const;

  mutable std::mutex mu_;
  std::vector<std::string> printers_;
  std::string default_;
  std::map<int, std::string> failures_;
  std::vector<std::string> calls_;
  std::map<PrinterHandle, Open> open_;
  std::map<std::string, std::vector<std::string>> documents_;
  PrinterHandle next_handle_ = 1;
};

}  // namespace platform
