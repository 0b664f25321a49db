/*
 * Drives one raw spooler document through its lifetime. Open acquires a handle, starts a document
 * and a page, and writes the code-page command. Write passes bytes straight through. Finish
 * unwinds only what the two started flags record and then closes the handle. The handle and the
 * flags are the shared state, and the destructor closes a handle that Finish never released.
 */
#include "printing/uniprint/queue_job.h"

#include "printing/uniprint/esc_common.h"

namespace uniprint {
using verolin::Error;

QueueJob::QueueJob(platform::Spooler& spooler) : spooler_(spooler) {}

QueueJob::~QueueJob() {
  if (handle_) spooler_.ClosePrinter(*handle_);
}

Error QueueJob::Open(const Printer& settings) {
  auto handle = spooler_.OpenPrinter(settings.WinPrint.Name);
  if (!handle) return handle.error();
  handle_ = *handle;
  Error err = spooler_.StartDocument(*handle_, "ECR document");
  if (err.ok()) {
    doc_started_ = true;
    err = spooler_.StartPage(*handle_);
  }
  if (err.ok()) {
    page_started_ = true;
    err = spooler_.Write(*handle_, CodePageCommand(settings));
  }
  if (err) return Finish(err);
  return {};
}

Error QueueJob::Write(std::string_view bytes) {
  if (!handle_) return Error::New("printer queue is not open");
  return spooler_.Write(*handle_, bytes);
}

Error QueueJob::Finish(Error first) {
  if (!handle_) return first ? first : Error::New("printer queue is not open");
  // Only the first failure is kept, so a later EndDocument or ClosePrinter error never hides the
  // error passed in or an earlier step's error.
  auto keep = [&](Error err) {
    if (first.ok() && err) first = err;
  };
  if (page_started_) keep(spooler_.EndPage(*handle_));
  if (doc_started_) keep(spooler_.EndDocument(*handle_));
  keep(spooler_.ClosePrinter(*handle_));
  handle_.reset();
  doc_started_ = page_started_ = false;
  return first;
}

}  // namespace uniprint
