// The lenient reading of a cloud error's notice.

#include <gtest/gtest.h>

#include <string>

#include "protocol/v125/common.pb.h"
#include "protocol/v125/protocol.h"

namespace verolin::protocol {
namespace {

// Each case is read into a notice that already holds stale text, so a result without text also
// shows that ReadNotice clears first.
TEST(Notice, ReadsWhatItCanAndNeverFails) {
  struct Case {
    std::string json;
    std::string want;  // the notice read, in the protobuf text form
  };
  // The cases cover names matched without regard to case, "type" given as the number 1 or as a
  // name, and a string "1" refused as a type. They also show reading stopping at an unknown type:
  // text read before it stays, later members are lost, and the emptied info stays set.
  const Case cases[] = {
      {R"({"info":{"type":"TICKET_AD_KKM","version":3},"text":"Касса"})",
       R"(info { type: TICKET_AD_KKM version: 3 } text: "\320\232\320\260\321\201\321\201\320\260")"},
      {R"({"INFO":{"Type":1,"VERSION":2},"Text":"A"})", R"(info { type: TICKET_AD_ORG version: 2 } text: "A")"},
      {"{\"info\":{\"ver\u017Fion\":5},\"text\":\"A\"}", R"(info { version: 5 } text: "A")"},  // ſ is an s
      {R"({"text":"A","info":{"type":"TICKET_AD_NONE"},"extra":[1]})", R"(info { } text: "A")"},
      {R"({"info":{"version":4,"type":"TICKET_AD_NONE"},"text":"A"})", "info { version: 4 }"},
      {R"({"info":{"type":9},"text":"A"})", "info { }"},
      {R"({"info":{"type":"1"},"text":"A"})", "info { }"},
      {R"({"info":{"version":"3","type":"TICKET_AD_ORG"},"text":"A"})", R"(info { type: TICKET_AD_ORG } text: "A")"},
      {R"({"info":{"version":-1},"text":"A"})", R"(info { } text: "A")"},
      {R"({"info":{"version":1.5,"type":null},"text":"A"})", R"(info { } text: "A")"},
      {R"({"info":"x","text":"A","other":{"text":"B"}})", R"(text: "A")"},
      {R"({"info":null,"text":null})", ""},
      {R"({"info":{}})", "info { }"},
      {R"({"text":5})", ""},
      {R"([{"text":"A"}])", ""},
      {R"("text")", ""},
      {"not json", ""},
      {R"({"text":"A")", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    kkm::proto::TicketAd notice;
    // Stale text that every case must remove.
    notice.set_text("stale");
    ReadNotice(c.json, &notice);
    EXPECT_EQ(notice.ShortDebugString(), c.want) << c.json;
  }
}

// NoticeText yields "" both when the text member is absent and when the input is not JSON.
TEST(Notice, TextIsEmptyWhenNothingCouldBeRead) {
  EXPECT_EQ(NoticeText(R"({"info":{"type":"TICKET_AD_INFO","version":1},"text":"Оплатите"})"), "Оплатите");
  EXPECT_EQ(NoticeText(R"({"info":{"type":"TICKET_AD_INFO"}})"), "");
  EXPECT_EQ(NoticeText("<html>"), "");
}

}  // namespace
}  // namespace verolin::protocol
