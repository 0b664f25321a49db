#pragma once
// A spooler backed by a folder, for Linux. Layout under the root folder:
//   <root>/<queue>/               one sub-folder per printer queue (names starting with "." are not queues)
//   <root>/<queue>/.<n>.part      a document being written
//   <root>/<queue>/<time>-<pid>-<n>.prn   an ended document: the raw bytes, named so that they sort
//                                 in the order they were ended
//   <root>/.default               a text file whose first line names the default queue
// A document dropped before it was ended leaves no file. Safe across threads.

#include <map>
#include <mutex>
#include <string>

#include "platform/spooler/spooler.h"

namespace platform {

class FolderSpooler : public Spooler {
 public:
  // An empty root makes every operation fail with a clear message.
  explicit FolderSpooler(std::string root);
  ~FolderSpooler() override;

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
  struct Queue {
    std::string folder;
    std::string part_file;  // empty when no document is started
    bool page_open = false;
  };
  verolin::Error RootError() const;
  // REQUIRES: mu_ held.
  verolin::Result<Queue*> Find(PrinterHandle printer, const char* op);

  const std::string root_;
  std::mutex mu_;
  std::map<PrinterHandle, Queue> open_;
  PrinterHandle next_handle_ = 1;
  uint64_t next_doc_ = 1;
};

}  // namespace platform
