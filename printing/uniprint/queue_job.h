#pragma once
// One raw document on a printer queue, shared by the two queue printer kinds. Whatever happens,
// a started document is ended and the queue handle released; the first error is kept.

#include <optional>
#include <string_view>

#include "common/error.h"
#include "platform/spooler/spooler.h"
#include "printing/uniprint/settings.h"

namespace uniprint {

class QueueJob {
 public:
  // REQUIRES: spooler outlives the job.
  explicit QueueJob(platform::Spooler& spooler);
  QueueJob(const QueueJob&) = delete;
  QueueJob& operator=(const QueueJob&) = delete;
  // Releases a handle still held; a document not finished is dropped.
  ~QueueJob();

  // Opens WinPrint.Name, starts the document "ECR document" and a page, and writes the
  // code-page command. On failure everything acquired is released.
  verolin::Error Open(const Printer& settings);
  verolin::Error Write(std::string_view bytes);
  // Ends the page and the document and releases the handle, each step tried; returns `first`
  // when it failed, else the first failing step's error.
  verolin::Error Finish(verolin::Error first);

 private:
  platform::Spooler& spooler_;
  std::optional<platform::PrinterHandle> handle_;
  bool doc_started_ = false;
  bool page_started_ = false;
};

}  // namespace uniprint
