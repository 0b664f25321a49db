// The lenient notice reader of cloud errors: any text, never a failure, never a crash.

#include "fuzz/fuzz_check.h"
#include "protocol/v125/common.pb.h"
#include "protocol/v125/protocol.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  verolin::fuzz::Require(!verolin::protocol::RegisterSchema(), "the schema does not register");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view json = verolin::fuzz::AsText(data, size);
  kkm::proto::TicketAd notice;
  verolin::protocol::ReadNotice(json, &notice);
  notice.ShortDebugString();
  verolin::fuzz::Require(verolin::protocol::NoticeText(json) == notice.text(),
                         "NoticeText differs from the text ReadNotice read");
  return 0;
}
