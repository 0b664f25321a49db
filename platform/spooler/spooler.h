#pragma once
// The print spooler as the printers see it: named queues that take raw documents, a list of the
// installed queues and the default one. SystemSpooler() is the process's real spooler; tests hand
// the printers a FakeSpooler instead.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace platform {

// An open queue. 0 is never a valid handle.
using PrinterHandle = uint64_t;

class Spooler {
 public:
  Spooler() = default;
  Spooler(const Spooler&) = delete;
  Spooler& operator=(const Spooler&) = delete;
  virtual ~Spooler() = default;

  // Opens the queue `name`. The caller must release the handle with ClosePrinter.
  virtual verolin::Result<PrinterHandle> OpenPrinter(const std::string& name) = 0;
  // Starts a raw document; the spooler picks the data type that passes bytes through unchanged.
  // REQUIRES: no document is started on the handle.
  virtual verolin::Error StartDocument(PrinterHandle printer, const std::string& doc_name) = 0;
  virtual verolin::Error StartPage(PrinterHandle printer) = 0;
  // Appends bytes to the started document.
  virtual verolin::Error Write(PrinterHandle printer, std::string_view bytes) = 0;
  virtual verolin::Error EndPage(PrinterHandle printer) = 0;
  // Ends the document and hands it to the queue.
  virtual verolin::Error EndDocument(PrinterHandle printer) = 0;
  // Releases the handle; a document that was not ended is dropped.
  virtual verolin::Error ClosePrinter(PrinterHandle printer) = 0;
  // Names of the installed queues in the spooler's order.
  virtual verolin::Result<std::vector<std::string>> EnumeratePrinters() = 0;
  // Name of the default queue.
  virtual verolin::Result<std::string> DefaultPrinter() = 0;
};

// The process-wide spooler: the folder spooler rooted at VEROLIN_SPOOL_DIR. Safe across threads.
Spooler& SystemSpooler();

}  // namespace platform
