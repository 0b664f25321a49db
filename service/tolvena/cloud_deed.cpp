/*
 * Turns a failure that came after the cloud already acted into text naming that deed, so nobody
 * repeats it.
 */
#include "service/tolvena/cloud_deed.h"

#include "common/gofmt.h"

namespace verolin::tolvena {

Error DoneButFailed(const CloudDeed* deed, AfterDeed step, const Error& cause) {
  if (!deed) return cause;
  const std::string_view undone = step == AfterDeed::kPrinting ? deed->not_printed : "ответ не удалось прочитать";
  return Error::New(Sprintf("%s в Tolvena, но %s: %v", deed->done, undone, cause));
}

}  // namespace verolin::tolvena
