/*
 * Tests the cloud JSON reader and writer through the CashRegister and System records. They cover
 * case-folded key matching, wrong kinds that fail while other fields still fill, trailing NUL
 * bytes, over-deep nesting, RFC 3339 times, key order on writing back, and the value texts. Each
 * test reads a literal reply with ReadCloudRecord or ParseBody, then compares fields or the exact
 * error text. So any change of wording in cloud_json.cpp must be mirrored here.
 */
#include "service/tolvena/cloud_json.h"

#include <gtest/gtest.h>

#include "service/tolvena/cloud_records.h"

namespace verolin::tolvena {
namespace {

TEST(CloudJson, KeysMatchWithoutCaseAndUnknownOnesAreIgnored) {
  CashRegister r;
  Error err = ReadCloudRecord(
      R"({"ID":7,"SerialNumber":"123456789012","shiftopen":true,"extra":{"x":1},"shiftNumber":null,
          "shiftOpenTime":"2026-12-15T08:00:00","shift":[1,"a"],"data":{"PREFERENCES":{"buyMode":true,
          "paymentTypes":{"card":true}}}})",
      "CashRegister", &r);
  ASSERT_TRUE(err.ok()) << err.text();
  EXPECT_EQ(r.id, 7);
  EXPECT_EQ(r.serial_number, "123456789012");
  EXPECT_TRUE(r.shift_open);
  // A null member leaves the field at its zero value instead of failing the read.
  EXPECT_EQ(r.shift_number, 0);
  // shiftOpenTime is a Json member, so a time without an offset is kept as text and never checked
  // as RFC 3339.
  EXPECT_EQ(r.shift_open_time, Json("2026-12-15T08:00:00"));
  EXPECT_EQ(r.shift, Json::parse(R"([1,"a"])"));
  // "PREFERENCES" matched the key preferences, and each nested object present in the body created
  // its optional.
  ASSERT_TRUE(r.data && r.data->preferences && r.data->preferences->payment_types);
  EXPECT_TRUE(r.data->preferences->buy_mode);
  EXPECT_TRUE(r.data->preferences->payment_types->card);
  // configuration is absent from the body, so its optional stays empty.
  EXPECT_FALSE(r.data->configuration.has_value());
  EXPECT_FALSE(r.pos.has_value());

  // Letter case folds as Unicode simple case folding does: ſ is an s, the Kelvin sign a k.
  CashRegister folded;
  ASSERT_TRUE(ReadCloudRecord("{\"\u017FhiftNumber\":4,\"data\":{\"service\":{\"tic\u212AetAds\":[{\"text\":\"t\"}]}}}",
                              "CashRegister", &folded)
                  .ok());
  EXPECT_EQ(folded.shift_number, 4);
  // The one-element ticketAds array yields a vector holding one TicketAds.
  ASSERT_TRUE(folded.data && folded.data->service && folded.data->service->ticket_ads);
  EXPECT_EQ(folded.data->service->ticket_ads->size(), 1u);
}

TEST(CloudJson, WrongKindsFailButTheRestIsRead) {
  // Rows cover text for an int32, a fraction, and 2147483648 (read unsigned, one past 2147483647).
  // They also cover a number for a bool, a nested path, an array for a record, a time with a space
  // for T, and a number for a time. The bad-form time row has no field path because its text comes
  // from CloudTime::Parse itself.
  struct Case {
    const char* body;
    const char* error;
  } cases[] = {
      {R"({"id":"7","name":"n"})", "json: cannot unmarshal string into Go struct field CashRegister.id of type int32"},
      {R"({"id":1.5,"name":"n"})", "json: cannot unmarshal number 1.5 into Go struct field CashRegister.id of type int32"},
      {R"({"id":2147483648,"name":"n"})",
       "json: cannot unmarshal number 2147483648 into Go struct field CashRegister.id of type int32"},
      {R"({"shiftOpen":1,"name":"n"})", "json: cannot unmarshal number 1 into Go struct field CashRegister.shiftOpen of type bool"},
      {R"({"data":{"preferences":{"operationTotalLimit":"5"}},"name":"n"})",
       "json: cannot unmarshal string into Go struct field CashRegister.data.preferences.operationTotalLimit of type int32"},
      {R"({"data":[],"name":"n"})", "json: cannot unmarshal array into Go struct field CashRegister.data of type object"},
      {R"({"createDate":"2026-12-15 08:00:00","name":"n"})",
       "parsing time \"2026-12-15 08:00:00\" as RFC 3339: bad form"},
      {R"({"createDate":5,"name":"n"})", "json: cannot unmarshal number 5 into Go struct field CashRegister.createDate of type time.Time"},
  };
  for (const auto& c : cases) {
    CashRegister r;
    Error err = ReadCloudRecord(c.body, "CashRegister", &r);
    EXPECT_EQ(err.text(), c.error) << c.body;
    // Every body carries a valid name, so each row also checks that a wrong member does not stop
    // the other fields being read.
    EXPECT_EQ(r.name, "n") << c.body;
  }
  CashRegister r;
  // A top-level number is not an object, so the error names the record type and the JSON kind
  // instead of a field path.
  EXPECT_EQ(ReadCloudRecord("-2147483648", "CashRegister", &r).text(),
            "json: cannot unmarshal number into Go value of type CashRegister");
  // An empty body is refused by ParseBody's own blank check before nlohmann sees it.
  EXPECT_EQ(ReadCloudRecord("", "CashRegister", &r).text(), "unexpected end of JSON input");
  EXPECT_FALSE(ReadCloudRecord("{\"id\":", "CashRegister", &r).ok());
  // A null body is accepted and leaves r unchanged.
  EXPECT_TRUE(ReadCloudRecord("null", "CashRegister", &r).ok());
  // INT32_MIN is read as a signed integer and passes the lower bound check exactly.
  EXPECT_TRUE(ReadCloudRecord(R"({"id":-2147483648})", "CashRegister", &r).ok());
  EXPECT_EQ(r.id, -2147483648);
}

TEST(CloudJson, NothingMayFollowTheValueNotEvenANul) {
  const std::string nul(1, '\0');
  // NUL right after the value, after a space plus more text, and before a second value. nlohmann
  // ends the input at the NUL, so only ParseBody's later search rejects these.
  const std::string after[] = {R"({"id":1})" + nul, R"({"id":1} )" + nul + "x", R"({"id":1})" + nul + R"({"id":2})"};
  for (const std::string& body : after) {
    CashRegister r;
    EXPECT_EQ(ReadCloudRecord(body, "CashRegister", &r).text(), "invalid character '\\x00' after top-level value")
        << body.size();
  }
  // A NUL inside a string or before the closing brace breaks nlohmann's own parse, so only the
  // failure is checked, not its text.
  const std::string inside[] = {R"({"name":"a)" + nul + R"(b"})", R"({"id":1)" + nul + "}"};
  for (const std::string& body : inside) {
    CashRegister r;
    EXPECT_FALSE(ReadCloudRecord(body, "CashRegister", &r).ok()) << body.size();
  }
}

TEST(CloudJson, Rfc3339Times) {
  struct Case {
    // Accepted rows show Text's rewrites: .120 loses its trailing zero, +00:00 prints as Z, and
    // twelve fraction digits keep their first nine. Refused rows cover a non-leap 29 February,
    // hour 24, no offset, a lowercase t, a dot without digits, an offset without a colon, a
    // trailing space and empty input.
    const char* in;
    const char* out;  // nullptr: refused
  } cases[] = {
      {"2024-01-15T09:00:00Z", "2024-01-15T09:00:00Z"},
      {"2024-01-15T09:00:00.120+05:00", "2024-01-15T09:00:00.12+05:00"},
      {"2024-01-15T09:00:00+00:00", "2024-01-15T09:00:00Z"},
      {"2024-02-29T23:59:59-03:30", "2024-02-29T23:59:59-03:30"},
      {"2024-01-15T09:00:00.123456789123Z", "2024-01-15T09:00:00.123456789Z"},
      {"2023-02-29T09:00:00Z", nullptr},
      {"2024-01-15T24:00:00Z", nullptr},
      {"2024-01-15T09:00:00", nullptr},
      {"2024-01-15t09:00:00Z", nullptr},
      {"2024-01-15T09:00:00.Z", nullptr},
      {"2024-01-15T09:00:00+0500", nullptr},
      {"2024-01-15T09:00:00Z ", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto t = CloudTime::Parse(c.in);
    if (!c.out) {
      EXPECT_FALSE(t.ok()) << c.in;
      continue;
    }
    ASSERT_TRUE(t.ok()) << c.in << ": " << t.error().text();
    EXPECT_EQ(t->Text(), c.out);
  }
  // A default CloudTime is year 1 at midnight UTC and prints that way.
  EXPECT_EQ(CloudTime().Text(), "0001-01-01T00:00:00Z");
  EXPECT_TRUE(CloudTime().IsZero());
}

TEST(CloudJson, WrittenBackWithEveryKeyInOrder) {
  CashRegister r;
  ASSERT_TRUE(ReadCloudRecord(R"({"shiftNumber":3,"createDate":"2024-01-15T09:00:00.500+00:00",
                                  "shiftOpenTime":{"a":1},"data":{"service":{"ticketAds":[{"text":"t"}]}}})",
                              "CashRegister", &r)
                  .ok());
  // The writer walks CashRegister::Visit, so the key order below is the Visit order and not the
  // body's.
  Json out = CloudRecordJson(r);
  std::vector<std::string> keys;
  for (auto it = out.begin(); it != out.end(); ++it) keys.push_back(it.key());
  // Every member is written, also those absent from the body, with their zero values.
  std::vector<std::string> want = {
      "id", "name", "model", "serialNumber", "year", "status", "createDate", "registrationDate",
      "registrationNumber", "fdo", "fdoId", "fdoMode", "shiftNumber", "shiftOpen", "shiftOpenTime",
      "shiftCloseTime", "shiftExpireTime", "shiftExpired", "shiftDocumentNumber", "shiftMessageNumber", "data",
      "pos", "offlineStartTime", "offlineExpireTime", "blockStartTime", "shift", "deregistrationDate"};
  EXPECT_EQ(keys, want);
  EXPECT_EQ(out["shiftNumber"], 3);
  // The .500 fraction loses its zeros and the zero offset becomes Z.
  EXPECT_EQ(out["createDate"], "2024-01-15T09:00:00.5Z");
  // An absent time member is written as the zero time, not as null.
  EXPECT_EQ(out["registrationDate"], "0001-01-01T00:00:00Z");
  EXPECT_EQ(out["shiftOpenTime"], Json::parse(R"({"a":1})"));
  // Absent Json members are written as null.
  EXPECT_TRUE(out["shiftCloseTime"].is_null());
  EXPECT_TRUE(out["pos"].is_null());
  // Absent nested records are null, and the list element writes every member, including its absent
  // info as null.
  EXPECT_EQ(out["data"].dump(),
            R"({"service":{"regInfo":null,"ticketAds":[{"info":null,"text":"t"}]},"preferences":null,"configuration":null})");
}

TEST(CloudJson, GoValueText) {
  EXPECT_EQ(GoValueText(Json()), "<nil>");
  // Map keys come out sorted, so b follows a; 2.5 goes through FormatFloat and null prints as
  // <nil>.
  EXPECT_EQ(GoValueText(Json::parse(R"({"b":"x","a":[1,2.5,true,null]})")), "map[a:[1 2.5 true <nil>] b:x]");
  EXPECT_EQ(AnyText(Json("sign")), "sign");
  EXPECT_EQ(AnyText(Json(123456)), "123456");
  EXPECT_EQ(AnyText(Json()), "");
  // An object has no text form here, so AnyText gives an empty string.
  EXPECT_EQ(AnyText(Json::parse(R"({"a":1})")), "");
}

// A long literal in a reply is quoted by its first 64 characters wherever an error text names it.
TEST(CloudJson, ErrorTextsQuoteTheStartOfALongLiteral) {
  // 100000 characters, far past the 64 that ShortLiteral keeps before the ellipsis.
  const std::string x(100000, 'x'), shown = std::string(64, 'x') + "…";
  CashRegister r;
  EXPECT_EQ(ReadCloudRecord(R"({"createDate":")" + x + R"(","name":"n"})", "CashRegister", &r).message(),
            "parsing time \"" + shown + "\" as RFC 3339: bad form");
  // The raw 0x01 character ends the string with an error. nlohmann's quoted token starts with the
  // opening quote, so 63 x's fill the 64 kept characters.
  EXPECT_EQ(cloud_json_detail::ParseBody("[\"" + x + "\x01\"]").error().message(),
            "parse error at line 1, column 100003: syntax error while parsing value - invalid string: control "
            "character U+0001 (SOH) must be escaped to "
            "\\u0001; last read: '\"" + std::string(63, 'x') + "…'");
  // 400 nines overflow a number, and the quoted token is cut the same way.
  EXPECT_EQ(cloud_json_detail::ParseBody("[" + std::string(400, '9') + "]").error().message(),
            "number overflow parsing '" + std::string(64, '9') + "…'");
  // A short token is quoted whole.
  EXPECT_EQ(cloud_json_detail::ParseBody("[tru]").error().message(),
            "parse error at line 1, column 5: syntax error while parsing value - invalid literal; last read: '[tru]'");
}

// A reply nested without end is refused before any recursive copy or print can overflow the stack;
// the deepest accepted one still reads and prints.
TEST(CloudJson, DeepRepliesAreRefused) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  System record;
  // 200000 levels are refused by the bracket scan before nlohmann parses anything.
  Error err = ReadCloudRecord(std::string("{\"meta\":") + nested(200000) + "}", "System", &record);
  EXPECT_EQ(err.message(), "invalid character '[' exceeded max depth");
  // 1001 levels is one past kMaxDepth.
  EXPECT_EQ(cloud_json_detail::ParseBody(nested(1001)).error().message(), "invalid character '[' exceeded max depth");
  // The object inside 1000 arrays is level 1001, so its brace is the one named.
  EXPECT_EQ(cloud_json_detail::ParseBody(std::string(1000, '[') + "{}" + std::string(1000, ']')).error().message(),
            "invalid character '{' exceeded max depth");
  Result<Json> deepest = cloud_json_detail::ParseBody(nested(1000));
  ASSERT_TRUE(deepest.ok()) << deepest.error().message();
  // Each of the 1000 levels prints as one bracket pair, 2000 characters in all.
  EXPECT_EQ(GoValueText(*deepest).size(), 2000u);
  // Brackets inside texts are not levels.
  EXPECT_TRUE(cloud_json_detail::ParseBody("\"" + std::string(2000, '[') + "\\\"\"").ok());
}

}  // namespace
}  // namespace verolin::tolvena
